"""The solver against a reference written apart from it: the session rules
in plain Python (with the built-in round), the reachable chain found by a
breadth-first search and solved densely with numpy."""

import math

import numpy as np
import pytest

import zedezor_exact

WINS = {"european": 18 / 37, "american": 18 / 38}
SEQUENCES = {
    "flat": [1],
    "martingale": [2**i for i in range(20)],
    "fibonacci": [1, 1],
}
while len(SEQUENCES["fibonacci"]) < 40:
    SEQUENCES["fibonacci"].append(SEQUENCES["fibonacci"][-1] + SEQUENCES["fibonacci"][-2])


def reference(base_unit, initial_balance, goal, max_loss, progression="fibonacci", table_limit=None, wheel="european"):
    """The whole answer: chance per end, spins (mean, second moment), stake,
    final balance (mean and distribution), and the number of states."""
    sequence = SEQUENCES[progression]
    step = 0 if progression == "flat" else 1  # flat betting never moves along its sequence
    P = WINS[wheel]
    Q = 1 - P

    def end(state):
        """Why the session stops here, or None while it plays."""
        balance, _, bet, _ = state
        if not balance < initial_balance + goal:
            return "goal"
        if not balance - bet >= initial_balance - max_loss:
            return "floor"
        if table_limit is not None and not round(bet / 6, 2) <= table_limit:
            return "limit"
        return None

    def spin(state, won):
        balance, last_balance, bet, counter = state
        balance = round(balance - bet, 2)
        if won:
            balance = round(balance + 12 * (bet / 6), 2)
            if balance >= round(last_balance, 2):
                return (balance, round(balance, 2), round(6 * base_unit, 2), 0)
            counter -= step
        else:
            counter += step
        return (balance, last_balance, round(6 * sequence[counter] * base_unit, 2), counter)

    start = (round(initial_balance, 2), round(initial_balance, 2), round(6 * base_unit, 2), 0)
    number = {start: 0}
    states = [start]
    moves = {}
    for state in states:  # grows while it is walked: breadth first
        if end(state) is not None:
            continue
        moves[number[state]] = []
        for won, chance in ((True, P), (False, Q)):
            after = spin(state, won)
            if after not in number:
                number[after] = len(states)
                states.append(after)
            moves[number[state]].append((number[after], chance))

    n = len(states)
    finals = sorted({state[0] for i, state in enumerate(states) if i not in moves})
    ends = ["goal", "floor", "limit"]
    # x = Q x' + r for: the three ends, spins, stake, final balance, and one
    # column per final amount; then the second moment of the spins.
    matrix = np.eye(n)
    rhs = np.zeros((n, 6 + len(finals)))
    for i, state in enumerate(states):
        if i in moves:
            for j, chance in moves[i]:
                matrix[i, j] -= chance
            rhs[i, 3:5] = (1.0, state[2])
        else:
            rhs[i, ends.index(end(state))] = 1.0
            rhs[i, 5] = state[0]
            rhs[i, 6 + finals.index(state[0])] = 1.0
    solution = np.linalg.solve(matrix, rhs)
    spins = solution[:, 3]
    second = np.zeros(n)  # E[T^2] = 1 + sum p (2 E[T'] + E[T'^2]) where a spin is played
    for i, spun in moves.items():
        second[i] = 1 + sum(chance * 2 * spins[j] for j, chance in spun)
    second = np.linalg.solve(matrix, second)
    at_start = solution[0]
    return {
        "chance": at_start[0],
        "chance_loss_floor": at_start[1],
        "chance_table_limit": at_start[2],
        "expected_spins": at_start[3],
        "spins_sd": math.sqrt(max(0.0, second[0] - at_start[3] ** 2)),
        "expected_stake": at_start[4],
        "expected_final_balance": at_start[5],
        "final_balances": [(amount, at_start[6 + k]) for k, amount in enumerate(finals) if at_start[6 + k] > 0],
        "states": n,
    }


CASES = [
    ((1, 100, 10, 30), {}),
    ((1, 100, 10, 30), {"progression": "martingale"}),
    ((0.5, 200, 20, 50), {}),
    ((0.1, 50, 5, 10), {}),
    ((0.25, 100, 7.5, 20), {"progression": "martingale"}),
    ((0.015, 10, 1, 3), {}),  # stakes that round: 0.09, 0.09, 0.18, 0.27, 0.45 ...
    ((0.001, 2, 0.1, 0.5), {}),  # 0.006 x 1, 2 round to the same 0.01 ...
    ((0.07, 33.333, 4.444, 12.5), {}),  # balance rounded at the start, goal and floor not
    ((2.5, 1000, 50, 300), {"table_limit": 10}),
    ((2.5, 1000, 50, 300), {"progression": "martingale", "table_limit": 20}),
    ((3, 10**4, 100, 3000), {"progression": "martingale"}),
    ((1, 1000, 100, 500), {}),
    # Binary half cents: 6 x 0.0625 = 0.375 and balances such as 100.125 are
    # exact ties that round half to even.
    ((0.0625, 20.125, 1.5, 4), {}),
    ((0.0625, 20.125, 2, 6), {"progression": "martingale", "table_limit": 1}),
    ((0.125, 100.125, 5, 12), {}),
    ((0.375, 50.005, 4, 15), {"table_limit": 2.5}),
    # Flat betting and the double-zero wheel.
    ((1, 100, 10, 30), {"progression": "flat"}),
    ((0.015, 10, 1, 3), {"progression": "flat"}),
    ((2.5, 1000, 50, 300), {"progression": "flat", "table_limit": 10}),
    ((1, 100, 10, 30), {"wheel": "american"}),
    ((1, 1000, 100, 500), {"wheel": "american"}),
    ((0.25, 100, 7.5, 20), {"progression": "martingale", "wheel": "american"}),
    ((0.0625, 20.125, 2, 6), {"progression": "martingale", "table_limit": 1, "wheel": "american"}),
    ((0.07, 33.333, 4.444, 12.5), {"progression": "flat", "wheel": "american"}),
]


@pytest.mark.parametrize("amounts, options", CASES, ids=[f"{a}-{o}" for a, o in CASES])
def test_matches_the_plain_python_chain(amounts, options):
    expected = reference(*amounts, **options)
    result = zedezor_exact.session_odds(*amounts, **options)
    assert result.states == expected["states"]
    for name in ("chance", "chance_loss_floor", "chance_table_limit"):
        assert getattr(result, name) == pytest.approx(expected[name], abs=1e-10), name
    for name in ("expected_spins", "spins_sd", "expected_stake", "expected_final_balance"):
        assert getattr(result, name) == pytest.approx(expected[name], rel=1e-9, abs=1e-9), name
    assert [amount for amount, _ in result.final_balances] == [amount for amount, _ in expected["final_balances"]]
    assert [p for _, p in result.final_balances] == pytest.approx([p for _, p in expected["final_balances"]], abs=1e-10)
    assert result.chance + result.chance_loss_floor + result.chance_table_limit == pytest.approx(1, abs=1e-12)
    assert result.residual <= zedezor_exact.TOLERANCE


@pytest.mark.parametrize("wheel, share", [("european", 1 / 37), ("american", 2 / 38)])
@pytest.mark.parametrize(
    "amounts, options",
    [
        ((1, 1000, 100, 500), {}),
        ((1, 10000, 100, 9000), {}),
        ((1, 10000, 100, 9000), {"progression": "martingale"}),
        ((1, 1000, 100, 500), {"progression": "flat"}),
        ((0.2, 5000, 250, 1000), {"table_limit": 50}),
        ((1.37, 777.77, 33.33, 222.22), {}),
    ],
)
def test_house_edge_shows_as_money(amounts, options, wheel, share):
    # Every spin returns on average the house edge of its stake less than it
    # takes (1/37 with one zero, 2/38 with two), and amounts stay whole
    # cents, so the expected loss is the expected total stake times the
    # edge, whatever the session's shape.
    result = zedezor_exact.session_odds(*amounts, wheel=wheel, **options)
    initial = round(amounts[1], 2)
    assert result.house_edge == share
    assert result.expected_loss == pytest.approx(initial - result.expected_final_balance, abs=1e-9)
    assert result.expected_loss == pytest.approx(result.expected_stake * share, abs=1e-6)
    assert result.expected_stake >= round(6 * amounts[0], 2) * result.expected_spins * (1 - 1e-12)
    per_spin = result.expected_loss / result.expected_spins
    assert result.loss_per_spin == pytest.approx(per_spin, rel=1e-12)
    assert result.loss_per_hour(60) == pytest.approx(60 * per_spin, rel=1e-12)


def test_the_cost_of_the_issue_amounts():
    result = zedezor_exact.session_odds(1, 1000, 100, 500)
    assert round(result.expected_loss, 2) == 22.97 and round(result.expected_stake, 2) == 850.01
    assert result.loss_per_hour() == pytest.approx(zedezor_exact.DEFAULT_SPINS_PER_HOUR * result.loss_per_spin)
    assert zedezor_exact.session_odds(1, 100, 0, 30).loss_per_spin == 0  # no spin played


def test_state_counts_of_the_issue_amounts():
    assert zedezor_exact.session_odds(1, 1000, 100, 500).states == 2487
    assert zedezor_exact.session_odds(1, 10000, 100, 9000).states == 46480
