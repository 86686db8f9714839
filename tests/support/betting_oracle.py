"""The strategy's betting model in plain Python, written from its rules and
apart from the engine: the oracle that the tests and the benchmarks hold the
modules, the exact solve and the sandbox to.

A session's state is (balance, last_balance, bet_amount, counter). The
arithmetic is Python's own on whatever numbers the caller passes, with the
built-in round looked up at every use, so that a test may count or replace
it; each step calls round exactly where the rules do."""

import random as random_module

# ---- The table ------------------------------------------------------------------

GROUP_MAP = {
    "A": [1, 2, 3, 13, 14, 15, 25, 26, 27],
    "B": [4, 5, 6, 16, 17, 18, 28, 29, 30],
    "C": [7, 8, 9, 19, 20, 21, 31, 32, 33],
    "D": [10, 11, 12, 22, 23, 24, 34, 35, 36],
}
STREET_MAP = {"A": [1, 5, 9], "B": [2, 6, 10], "C": [3, 7, 11], "D": [4, 8, 12]}
PAIRS = {
    "Groups A and B": ("A", "B"), "Groups A and C": ("A", "C"), "Groups A and D": ("A", "D"),
    "Groups B and C": ("B", "C"), "Groups B and D": ("B", "D"), "Groups C and D": ("C", "D"),
}
CHANGE = "Tarvin change streets"


def pair(first, second):
    """(winning_numbers, winning streets) of a bet on two groups."""
    return GROUP_MAP[first] + GROUP_MAP[second], STREET_MAP[first] + STREET_MAP[second]


# The simulator always bets on groups A and B.
GROUP_A_AND_B = pair("A", "B")[0]

# A spin's chance of winning the bet: 18 numbers of 37, or of 38 with two zeros.
WIN_CHANCE = {"european": 18 / 37, "american": 18 / 38}

# ---- Progressions -----------------------------------------------------------------

MARTINGALE, FIBONACCI = "Tarvin Zedezor Martingale", "Tarvin Zedezor Fibonacci"
PROGRESSIONS = (MARTINGALE, FIBONACCI)
_SHORT = {"martingale": MARTINGALE, "fibonacci": FIBONACCI}


def sequence(progression):
    """A fresh `prog` for a progression option (or its short name); "flat",
    the analysis's baseline, is the opening stake at every spin."""
    progression = _SHORT.get(progression, progression)
    if progression == MARTINGALE:
        return [2 ** i for i in range(20)]
    if progression == FIBONACCI:
        prog = [1, 1]
        while len(prog) < 40:
            prog.append(prog[-1] + prog[-2])
        return prog
    if progression == "flat":
        return [1]
    raise ValueError(f"unknown progression {progression!r}")


def index_step(progression):
    """How far a spin moves the counter: flat betting never moves it."""
    return 0 if progression == "flat" else 1


# ---- One spin ---------------------------------------------------------------------

def opening(base_unit, initial_balance):
    """The state before the first spin."""
    balance = round(initial_balance, 2)
    return balance, balance, round(6 * base_unit, 2), 0


def balance_after_bet(balance, bet_amount):
    """The balance once the bet is on the table."""
    return round(balance - bet_amount, 2)


def settle(prog, base_unit, balance, last_balance, bet_amount, counter, won, step=1):
    """The state after a spin whose bet was placed (`balance` already less
    the bet): the payout of a win, then the progression's move."""
    if won:
        balance = round(balance + 12 * (bet_amount / 6), 2)
        if balance >= round(last_balance, 2):
            return balance, round(balance, 2), round(6 * base_unit, 2), 0
        counter = counter - step
    else:
        counter = counter + step
    return balance, last_balance, round(6 * prog[counter] * base_unit, 2), counter


def spin(prog, base_unit, state, won, step=1):
    """One whole spin: the bet placed, then settled."""
    balance, last_balance, bet_amount, counter = state
    return settle(prog, base_unit, balance_after_bet(balance, bet_amount), last_balance, bet_amount, counter, won, step)


def over_table_limit(bet_amount, per_street):
    """Whether the stake puts more than the table allows on one street."""
    return not round(bet_amount / 6, 2) <= per_street


def stop(balance, bet_amount, initial_balance, goal, max_loss, table_limit=None):
    """The first stop that holds before a spin, in the session's order:
    "goal", "loss floor", "table limit" (only with a limit), or None to play."""
    if not balance < initial_balance + goal:
        return "goal"
    if not balance - bet_amount >= initial_balance - max_loss:
        return "loss floor"
    if table_limit is not None and over_table_limit(bet_amount, table_limit):
        return "table limit"
    return None


def stakes(base_unit, initial_balance, won, progression=FIBONACCI):
    """The stake of every bet and then of the next, for bets that won as `won` says."""
    prog, step = sequence(progression), index_step(progression)
    state = opening(base_unit, initial_balance)
    result = [state[2]]
    for bet_won in won:
        state = spin(prog, base_unit, state, bet_won, step)
        result.append(state[2])
    return result


# ---- The simulator, the estimate and the search ----------------------------------

def final_balance(base_unit, initial_balance, goal, max_loss, random=random_module, *, progression=FIBONACCI,
                  table_limit=None, numbers=GROUP_A_AND_B, pockets=37):
    """The balance one session on `random`'s spins ends with (randint(0, 36),
    or to 37 on a wheel of 38 pockets, 37 standing for its second zero)."""
    prog, step = sequence(progression), index_step(progression)
    balance, last_balance, bet_amount, counter = opening(base_unit, initial_balance)
    first = True
    while stop(balance, bet_amount, initial_balance, goal, max_loss, table_limit) is None:
        if first and bet_amount == 0:
            raise ValueError("zero opening stake")
        first = False
        balance = balance_after_bet(balance, bet_amount)
        won = random.randint(0, pockets - 1) in numbers
        balance, last_balance, bet_amount, counter = settle(prog, base_unit, balance, last_balance, bet_amount,
                                                            counter, won, step)
    return balance


def simulator(base_unit, initial_balance, goal, max_loss, random=random_module):
    balance = final_balance(base_unit, initial_balance, goal, max_loss, random)
    return "yes" if balance >= initial_balance + goal else "no"


def percentage(base_unit, initial_balance, goal, max_loss, username, already_checked, random=random_module):
    if not already_checked:
        print("Please wait while calculating the probability ...")
    result = 0
    repetition = 10000
    for i in range(repetition):
        result += simulator(base_unit, initial_balance, goal, max_loss, random) == "yes"
    return round(result * 100 / repetition, 2)


def optimal_base_unit(base_units, initial_balance, goal, max_loss, username, random=random_module):
    estimates = []
    for base_unit in base_units:
        if base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss:
            estimates.append(percentage(base_unit, initial_balance, goal, max_loss, username, True, random))
        else:
            estimates.append(0.0)
    best = max(estimates)
    return base_units[estimates.index(best)], best
