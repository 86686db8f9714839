"""The solver against a reference written apart from it: the session rules
in plain Python (with the built-in round), the reachable chain found by a
breadth-first search and solved densely with numpy."""

import numpy as np
import pytest

import zedezor_exact

P, Q = 18 / 37, 19 / 37
SEQUENCES = {
    "martingale": [2**i for i in range(20)],
    "fibonacci": [1, 1],
}
while len(SEQUENCES["fibonacci"]) < 40:
    SEQUENCES["fibonacci"].append(SEQUENCES["fibonacci"][-1] + SEQUENCES["fibonacci"][-2])


def reference(base_unit, initial_balance, goal, max_loss, progression="fibonacci", table_limit=None):
    """(chance, spins, stake, final balance) and the number of states."""
    sequence = SEQUENCES[progression]

    def plays(state):
        balance, _, bet, _ = state
        if not balance < initial_balance + goal:
            return False
        if not balance - bet >= initial_balance - max_loss:
            return False
        return table_limit is None or round(bet / 6, 2) <= table_limit

    def spin(state, won):
        balance, last_balance, bet, counter = state
        balance = round(balance - bet, 2)
        if won:
            balance = round(balance + 12 * (bet / 6), 2)
            if balance >= round(last_balance, 2):
                return (balance, round(balance, 2), round(6 * base_unit, 2), 0)
            counter -= 1
        else:
            counter += 1
        return (balance, last_balance, round(6 * sequence[counter] * base_unit, 2), counter)

    start = (round(initial_balance, 2), round(initial_balance, 2), round(6 * base_unit, 2), 0)
    number = {start: 0}
    states = [start]
    moves = {}
    for state in states:  # grows while it is walked: breadth first
        if not plays(state):
            continue
        moves[number[state]] = []
        for won, chance in ((True, P), (False, Q)):
            after = spin(state, won)
            if after not in number:
                number[after] = len(states)
                states.append(after)
            moves[number[state]].append((number[after], chance))

    n = len(states)
    matrix = np.eye(n)
    rhs = np.zeros((n, 4))
    for i, state in enumerate(states):
        if i in moves:
            for j, chance in moves[i]:
                matrix[i, j] -= chance
            rhs[i] = (0.0, 1.0, state[2], 0.0)
        else:
            rhs[i] = (1.0 if state[0] >= initial_balance + goal else 0.0, 0.0, 0.0, state[0])
    solution = np.linalg.solve(matrix, rhs)
    return tuple(solution[0]), n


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
]


@pytest.mark.parametrize("amounts, options", CASES, ids=[f"{a}-{o}" for a, o in CASES])
def test_matches_the_plain_python_chain(amounts, options):
    (chance, spins, stake, final), states = reference(*amounts, **options)
    result = zedezor_exact.session_odds(*amounts, **options)
    assert result.states == states
    assert result.chance == pytest.approx(chance, abs=1e-10)
    assert (result.expected_spins, result.expected_stake, result.expected_final_balance) == pytest.approx(
        (spins, stake, final), rel=1e-10
    )
    assert result.residual <= zedezor_exact.TOLERANCE


@pytest.mark.parametrize(
    "amounts, options",
    [
        ((1, 1000, 100, 500), {}),
        ((1, 10000, 100, 9000), {}),
        ((1, 10000, 100, 9000), {"progression": "martingale"}),
        ((0.2, 5000, 250, 1000), {"table_limit": 50}),
        ((1.37, 777.77, 33.33, 222.22), {}),
    ],
)
def test_house_edge_shows_as_money(amounts, options):
    # Every spin returns on average 1/37 of its stake less than it takes, and
    # amounts stay whole cents, so the expected loss is the expected total
    # stake over 37, whatever the session's shape.
    result = zedezor_exact.session_odds(*amounts, **options)
    initial = round(amounts[1], 2)
    assert result.expected_final_balance == pytest.approx(initial - result.expected_stake / 37, abs=1e-6)
    assert result.expected_stake >= round(6 * amounts[0], 2) * result.expected_spins * (1 - 1e-12)


def test_state_counts_of_the_issue_amounts():
    assert zedezor_exact.session_odds(1, 1000, 100, 500).states == 2487
    assert zedezor_exact.session_odds(1, 10000, 100, 9000).states == 46480
