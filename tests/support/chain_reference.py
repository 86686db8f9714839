"""The session's chain written apart from the solver: the session rules in
plain Python (betting_oracle.py, with the built-in round), the reachable
chain found by a breadth-first search and solved densely with numpy."""

import math

import numpy as np

import betting_oracle


def reference(base_unit, initial_balance, goal, max_loss, progression="fibonacci", table_limit=None, wheel="european"):
    """The whole answer: chance per end, spins (mean, second moment), stake,
    final balance (mean and distribution), and the number of states."""
    sequence = betting_oracle.sequence(progression)
    step = betting_oracle.index_step(progression)
    P = betting_oracle.WIN_CHANCE[wheel]
    Q = 1 - P

    def end(state):
        """Why the session stops here, or None while it plays."""
        balance, _, bet, _ = state
        return betting_oracle.stop(balance, bet, initial_balance, goal, max_loss, table_limit)

    def spin(state, won):
        return betting_oracle.spin(sequence, base_unit, state, won, step)

    start = betting_oracle.opening(base_unit, initial_balance)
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
    ends = ["goal", "loss floor", "table limit"]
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
