"""A session's exact final-balance distribution by walking every sequence
of spins through the plain-Python simulator (tests/strategy_analysis/sim_oracle.py),
independently of the engine: for small sessions only."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "strategy_analysis"))
import sim_oracle  # noqa: E402

WIN = 18 / 37


class _Branch(Exception):
    pass


class _Scripted:
    """randint answering a winning number or a zero as the path says, and
    asking for a branch past its end."""

    def __init__(self, path):
        self.path, self.spins = path, 0

    def randint(self, low, high):
        if self.spins == len(self.path):
            raise _Branch
        won = self.path[self.spins]
        self.spins += 1
        return 1 if won else 0


def final_balances(play, least=1e-16):
    """{final balance: probability} of play(random) over every path of spins
    whose probability is at least `least`, the expected number of spins, and
    the probability of the paths left out (below it)."""
    found, spins, left_out = {}, 0.0, 0.0
    paths = [((), 1.0)]
    while paths:
        path, chance = paths.pop()
        if chance < least:
            left_out += chance
            continue
        scripted = _Scripted(path)
        try:
            balance = play(scripted)
        except _Branch:
            paths += [(path + (True,), chance * WIN), (path + (False,), chance * (1 - WIN))]
            continue
        found[balance] = found.get(balance, 0.0) + chance
        spins += chance * scripted.spins
    return found, spins, left_out


def sessions(found, initial_balance, count):
    """{total result in cents: probability} of `count` sessions each from the
    starting balance, by direct convolution."""
    one = {round(100 * (balance - initial_balance)): chance for balance, chance in found.items()}
    total = {0: 1.0}
    for _ in range(count):
        after = {}
        for result, chance in total.items():
            for step, other in one.items():
                after[result + step] = after.get(result + step, 0.0) + chance * other
        total = after
    return total


def strategy(base_unit, initial_balance, goal, max_loss):
    """The strategy's session, as the simulator plays it."""
    return final_balances(lambda random: sim_oracle.final_balance(base_unit, initial_balance, goal, max_loss, random))


def flat(base_unit, initial_balance, goal, max_loss):
    """Flat betting of the strategy's opening stake, under the same stops."""
    stake = round(6 * base_unit, 2)

    def play(random):
        balance = round(initial_balance, 2)
        while balance < initial_balance + goal and balance - stake >= initial_balance - max_loss:
            balance = round(balance - stake, 2)
            if random.randint(0, 36) in sim_oracle.GROUP_A_AND_B:
                balance = round(balance + 2 * stake, 2)
        return balance

    return final_balances(play)
