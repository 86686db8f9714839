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

The chain is solved one last high at a time, so memory grows with one level
of it, not with the whole: a solve needing more than `max_memory` bytes
(DEFAULT_MAX_MEMORY, 1 GiB) is refused with ChainTooLargeError. The
solution's equations and its total probability are checked to hold to
TOLERANCE (1e-12).

estimate() plays sessions on random spins with the strategy's own C++
simulation, without importing the strategy module or its host; the command
line (`zedezor analyze`, or python -m zedezor_exact analyze) shows both.
"""

from __future__ import annotations

import concurrent.futures
import math
import os
import random
from dataclasses import dataclass

from . import _core
from ._core import DEFAULT_MAX_MEMORY, TOLERANCE, ChainTooLargeError

__all__ = [
    "ChainTooLargeError",
    "DEFAULT_MAX_MEMORY",
    "Estimate",
    "Odds",
    "PROGRESSIONS",
    "Ranked",
    "SESSIONS",
    "TOLERANCE",
    "fits",
    "rank_base_units",
    "estimate",
    "session_odds",
    "solve_all",
    "wilson_interval",
]

# The names a progression may be given by, with the strategy's own option
# values among them.
PROGRESSIONS = {
    "fibonacci": "fibonacci",
    "martingale": "martingale",
    "Tarvin Zedezor Fibonacci": "fibonacci",
    "Tarvin Zedezor Martingale": "martingale",
}

# Sessions behind one estimate of the strategy module.
SESSIONS = 10000

# Two-sided 95 %: the 0.975 quantile of the standard normal distribution.
_Z95 = 1.959963984540054


@dataclass(frozen=True)
class Odds:
    """The exact figures of one session, from its start."""

    base_unit: int | float
    chance: float  # probability of reaching the goal, 0 to 1
    expected_spins: float
    expected_stake: float  # total of all stakes placed
    expected_final_balance: float
    states: int  # reachable states of the chain, stopping states included
    residual: float  # largest error of the solution's equations and total probability
    chance_loss_floor: float = 0.0  # the next stake would pass the loss floor
    chance_table_limit: float = 0.0  # the per-street stake would pass the table limit
    spins_sd: float = 0.0  # standard deviation of the number of spins
    # The final balance's exact distribution: (amount, probability), ascending.
    final_balances: tuple[tuple[float, float], ...] = ()
    levels: int = 0  # last highs below the goal the session can reach
    held_states: int = 0  # states of one level, the most held at once
    held_bytes: int = 0  # the memory they took

    @property
    def percentage(self) -> float:
        """The chance in percent, as the strategy's estimate states it."""
        return 100.0 * self.chance


@dataclass(frozen=True)
class Ranked:
    """One candidate of a ranking."""

    index: int  # position in the candidate list
    base_unit: int | float
    fits: bool  # whether the base-unit search would estimate it at all
    odds: Odds


def _progression(progression):
    try:
        return PROGRESSIONS[progression]
    except (KeyError, TypeError):
        choices = ", ".join(repr(name) for name in PROGRESSIONS)
        raise ValueError(f"progression must be one of {choices}, not {progression!r}") from None


def _threads(threads):
    """The threads a solve may use: all cores unless told otherwise."""
    return max(1, min(os.cpu_count() or 1, 16)) if threads is None else threads


def session_odds(
    base_unit,
    initial_balance,
    goal,
    max_loss,
    *,
    progression="fibonacci",
    table_limit=None,
    max_memory=DEFAULT_MAX_MEMORY,
    threads=None,
) -> Odds:
    """The exact chance and expected figures of one session.

    Amounts are plain ints or floats, as the strategy's fast path takes
    them. `progression` is "fibonacci" (the simulator's) or "martingale";
    `table_limit`, when given, stops the session once the per-street stake
    round(bet / 6, 2) exceeds it, as the live run does. Raises
    ChainTooLargeError when one level of the chain would take more than
    `max_memory` bytes, ValueError or TypeError for amounts the model cannot
    take. The solve releases the interpreter lock.
    """
    figures = _core.solve(
        base_unit,
        initial_balance,
        goal,
        max_loss,
        _progression(progression),
        table_limit,
        max_memory,
        _threads(threads),
    )
    clamp = lambda chance: min(1.0, max(0.0, chance))  # noqa: E731
    for name in ("chance", "chance_loss_floor", "chance_table_limit"):
        figures[name] = clamp(figures[name])
    return Odds(base_unit=base_unit, **figures)


def fits(base_unit, initial_balance, goal, max_loss) -> bool:
    """The base-unit search's test: a candidate above the goal, the balance
    or the loss limit counts as 0 % without being estimated."""
    return base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss


def solve_all(base_units, initial_balance, goal, max_loss, *, done=None, **options):
    """session_odds() for each base unit, several at once (each solve
    releases the interpreter lock), in the order given: an Odds, or the
    exception that refused the candidate. `done(index, result)` is called in
    this thread as each finishes. Ctrl-C stops every solve promptly."""
    candidates = list(base_units)
    if not candidates:
        return []
    cores = _threads(options.pop("threads", None))
    if isinstance(cores, bool) or not isinstance(cores, int) or not 1 <= cores <= 1024:
        # The refusal session_odds gives, before any solve starts.
        raise ValueError(f"threads must be an int from 1 to 1024, not {cores!r}")
    workers = max(1, min(len(candidates), cores))
    options["threads"] = max(1, cores // workers)

    def one(base_unit):
        try:
            return session_odds(base_unit, initial_balance, goal, max_loss, **options)
        except (ValueError, TypeError) as error:  # ChainTooLargeError among them
            return error

    results = [None] * len(candidates)
    pool = concurrent.futures.ThreadPoolExecutor(workers, thread_name_prefix="zedezor-solve")
    try:
        futures = {pool.submit(one, unit): index for index, unit in enumerate(candidates)}
        for future in concurrent.futures.as_completed(futures):
            index = futures[future]
            results[index] = future.result()
            if done is not None:
                done(index, results[index])
    except BaseException:
        _core.interrupt()  # the solves running stop at their next look
        pool.shutdown(wait=True, cancel_futures=True)
        raise
    pool.shutdown()
    return results


def rank_base_units(
    base_units,
    initial_balance,
    goal,
    max_loss,
    *,
    progression="fibonacci",
    table_limit=None,
    max_memory=DEFAULT_MAX_MEMORY,
    threads=None,
) -> list[Ranked]:
    """The candidates from best to worst by their exact chance.

    Ranks as the base-unit search does, with exact chances in place of
    estimates: a candidate that does not fit counts as 0, and of equal
    chances the one listed first comes first. So the first entry is the
    candidate the search would choose if its estimates were exact. The
    candidates are solved on several cores; the first refused one raises.
    """
    progression = _progression(progression)
    candidates = list(base_units)
    if not candidates:
        raise ValueError("no candidate base units to rank")
    results = solve_all(
        candidates,
        initial_balance,
        goal,
        max_loss,
        progression=progression,
        table_limit=table_limit,
        max_memory=max_memory,
        threads=threads,
    )
    for result in results:
        if isinstance(result, BaseException):
            raise result
    ranked = [
        Ranked(index, base_unit, fits(base_unit, initial_balance, goal, max_loss), odds)
        for index, (base_unit, odds) in enumerate(zip(candidates, results))
    ]
    ranked.sort(key=lambda entry: -(entry.odds.chance if entry.fits else 0.0))
    return ranked


@dataclass(frozen=True)
class Estimate:
    """The share of simulated sessions that reached the goal."""

    percentage: float  # 0 to 100 with two decimals, as the strategy's estimate states it
    reached: int
    sessions: int
    low: float  # Wilson 95 % interval, percent
    high: float


# The pieces random.Random.randint(0, 36) runs; a generator of exactly this
# class with these pieces is drawn from natively.
_RANDOM_PIECES = ("randint", "randrange", "_randbelow", "_randbelow_with_getrandbits", "getrandbits", "random")
_STANDARD_RANDOM = tuple(getattr(random.Random, name) for name in _RANDOM_PIECES)


def _standard(rng):
    return (
        type(rng) is random.Random
        and tuple(getattr(random.Random, name) for name in _RANDOM_PIECES) == _STANDARD_RANDOM
        and not set(vars(rng)) - {"gauss_next"}
    )


def estimate(
    base_unit,
    initial_balance,
    goal,
    max_loss,
    *,
    sessions=SESSIONS,
    progression="fibonacci",
    table_limit=None,
    rng=None,
    seed=None,
) -> Estimate:
    """The share of `sessions` simulated sessions that reach the goal.

    Runs the strategy module's own session simulation (without importing
    the strategy module or its host), drawing each spin as
    random.randint(0, 36) would from `rng`, a random.Random (or from
    random.Random(seed); with neither, a fresh generator), and leaving it in
    the state those draws leave it in. With the Fibonacci progression, no
    table limit and 10000 sessions this is Tarvin_Zedezor_Percentage on the
    same generator: the same percentage and the same state afterwards.
    """
    if rng is not None and seed is not None:
        raise TypeError("give rng or seed, not both")
    if isinstance(sessions, bool) or not isinstance(sessions, int):
        raise TypeError(f"sessions must be an int, not {type(sessions).__name__}")
    if rng is None:
        rng = random.Random(seed)
    progression = _progression(progression)
    if _standard(rng):
        version, state, gauss_next = rng.getstate()
        reached, state = _core.estimate(
            base_unit, initial_balance, goal, max_loss, progression, table_limit, sessions, state
        )
        rng.setstate((version, state, gauss_next))
    else:
        reached, _ = _core.estimate(
            base_unit, initial_balance, goal, max_loss, progression, table_limit, sessions, rng
        )
    low, high = wilson_interval(100 * reached / sessions, sessions)
    return Estimate(round(reached * 100 / sessions, 2), reached, sessions, low, high)


def wilson_interval(percentage, sessions=SESSIONS):
    """The Wilson 95 % interval, in percent, for an estimate given as the
    percentage of `sessions` sessions (the strategy's 10000) that reached
    the goal. Returns (low, high)."""
    if isinstance(percentage, bool) or not isinstance(percentage, (int, float)):
        raise TypeError(f"percentage must be a number, not {type(percentage).__name__}")
    if not 0 <= percentage <= 100:
        raise ValueError(f"percentage must be from 0 to 100, not {percentage!r}")
    if isinstance(sessions, bool) or not isinstance(sessions, int):
        raise TypeError(f"sessions must be an int, not {type(sessions).__name__}")
    if sessions < 1:
        raise ValueError(f"sessions must be at least 1, not {sessions!r}")
    share = percentage / 100
    z2 = _Z95 * _Z95
    scale = 1 + z2 / sessions
    centre = (share + z2 / (2 * sessions)) / scale
    half = _Z95 / scale * math.sqrt(share * (1 - share) / sessions + z2 / (4 * sessions * sessions))
    # At 0 % and 100 % one end is the estimate itself; the formula reaches
    # it only up to rounding.
    low = 0.0 if share == 0 else max(0.0, centre - half)
    high = 1.0 if share == 1 else min(1.0, centre + half)
    return low * 100, high * 100
