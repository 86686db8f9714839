"""Exact analysis of a Tarvin Zedezor session.

A session of the strategy is a finite Markov chain: its state is what the
betting model carries from one spin to the next (balance, balance to win
back, stake, progression index), a spin wins with probability 18/37, and the
session stops at the goal, at the loss floor or, when one is given, at the
table limit. The C++ core builds the chain by stepping the strategy's own
betting model from the start of the session, so settlement, rounding and
stop conditions are those the simulator runs, and solves it directly.

    >>> import zedezor_exact
    >>> odds = zedezor_exact.session_odds(1, 1000, 100, 500)
    >>> round(odds.chance, 4), odds.states
    (0.7463, 2487)

Beside the chance stand what decides whether to play: the cost (a session
loses 22.97 on average, 1/37 of the 850.01 staked, about 17.46 an hour at
40 spins an hour) and the bound, the best chance any way of betting whole
cents has for these amounts (bold play: 81.95 %); flat betting of the
opening stake, the baseline, is a progression of its own:

    >>> round(odds.expected_loss, 2), round(odds.expected_stake * odds.house_edge, 2)
    (22.97, 22.97)
    >>> round(odds.bound, 4), round(zedezor_exact.session_odds(1, 1000, 100, 500, progression="flat").chance, 4)
    (0.8195, 0.3962)

The same is known for the wheel with two zeros (wheel="american": a spin
wins with probability 18/38); the strategy module itself plays one zero.

The chain is solved one last high at a time, so memory grows with one level
of it, not with the whole: a solve needing more than `max_memory` bytes
(DEFAULT_MAX_MEMORY, 1 GiB) is refused with ChainTooLargeError. The
solution's equations and its total probability are checked to hold to
TOLERANCE (1e-12) beyond the rounding of the spins a session plays (Odds
gives the residual and the tolerance it was held to). A Cancel given to a
solve or an estimate stops that work, and no other, when cancelled.

repeated_play() convolves a session's final-balance distribution into the
exact total of N sessions played from the same balance; solve_grid() solves
every base unit at every goal (or loss limit), a refused candidate its own
cell. Each result has a short repr and a flat row() (a list of them is what
pandas.DataFrame takes).

estimate() plays sessions on random spins with the strategy's own C++
simulation, without importing the strategy module or its host;
estimate_all() does so for several candidates at once, each on its own
generator derived from one seed. The command line (`zedezor analyze`, or
python -m zedezor_exact analyze) shows both.
"""

from __future__ import annotations

from . import _core
from ._core import DEFAULT_MAX_MEMORY, LARGEST_AMOUNT, TOLERANCE, Cancel, ChainTooLargeError, CoreShare, interrupt
from .bound import best_chance
from ._results import Estimate, Odds, Ranked
from ._rules import DEFAULT_SPINS_PER_HOUR, PROGRESSIONS, WHEELS, fits, house_edge, thread_count
from ._sampling import SESSIONS, candidate_rng, estimate, estimate_all, wilson_interval
from ._solving import rank_base_units, session_odds, solve_all, solve_sessions

__all__ = [
    "AMOUNT_BOUND",
    "Cancel",
    "Cell",
    "ChainTooLargeError",
    "CoreShare",
    "DEFAULT_MAX_MEMORY",
    "DEFAULT_SPINS_PER_HOUR",
    "Estimate",
    "Grid",
    "LARGEST_AMOUNT",
    "Odds",
    "PROGRESSIONS",
    "Ranked",
    "Repeated",
    "SESSIONS",
    "TOLERANCE",
    "WHEELS",
    "amount_argument",
    "best_chance",
    "candidate_rng",
    "estimate_all",
    "fits",
    "house_edge",
    "interrupt",
    "rank_base_units",
    "estimate",
    "repeated_play",
    "solve_grid",
    "session_odds",
    "solve_all",
    "solve_sessions",
    "thread_count",
    "wilson_interval",
]

# Repeated play and the grid need numpy, and reading an amount's text needs
# argparse: imported when first asked for, so that importing the package
# does not.
_LATER = {"Repeated": "_repeat", "repeated_play": "_repeat", "Cell": "grid", "Grid": "grid", "solve_grid": "grid",
          "AMOUNT_BOUND": "_amounts", "amount_argument": "_amounts"}


def __getattr__(name):
    if name in _LATER:
        import importlib

        return getattr(importlib.import_module(f".{_LATER[name]}", __name__), name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
