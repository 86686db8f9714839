"""The exact solve: one session's odds, several candidates at once, and
the candidates ranked as the base-unit search ranks them."""

from __future__ import annotations

from . import _core
from ._core import DEFAULT_MAX_MEMORY
from .parallel import each_at_once
from .results import Odds, Ranked
from .rules import fits, progression_name, thread_count
from .sampling import estimate_all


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
        progression_name(progression),
        table_limit,
        max_memory,
        thread_count(threads),
    )
    clamp = lambda chance: min(1.0, max(0.0, chance))  # noqa: E731
    for name in ("chance", "chance_loss_floor", "chance_table_limit"):
        figures[name] = clamp(figures[name])
    return Odds(base_unit=base_unit, **figures)


def solve_all(base_units, initial_balance, goal, max_loss, *, done=None, **options):
    """session_odds() for each base unit, several at once (each solve
    releases the interpreter lock), in the order given: an Odds, or the
    exception that refused the candidate. `done(index, result)` is called in
    this thread as each finishes. Ctrl-C stops every solve promptly."""
    candidates = list(base_units)
    if not candidates:
        return []
    cores = thread_count(options.pop("threads", None))  # refused before any solve starts
    workers = max(1, min(len(candidates), cores))
    options["threads"] = max(1, cores // workers)

    def one(index):
        try:
            return session_odds(candidates[index], initial_balance, goal, max_loss, **options)
        except (ValueError, TypeError) as error:  # ChainTooLargeError among them
            return error

    return each_at_once(len(candidates), one, workers, done=done, name="zedezor-solve")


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
    sessions=None,
    seed=None,
) -> list[Ranked]:
    """The candidates from best to worst by their exact chance.

    Ranks as the base-unit search does, with exact chances in place of
    estimates: a candidate that does not fit counts as 0, and of equal
    chances the one listed first comes first. So the first entry is the
    candidate the search would choose if its estimates were exact. The
    candidates are solved on several cores; the first refused one raises.
    With `sessions`, each is also estimated from that many simulated
    sessions (estimate_all(), from `seed`), in Ranked.estimate.
    """
    progression = progression_name(progression)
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
    estimates = [None] * len(candidates)
    if sessions is not None:
        estimates = estimate_all(
            candidates, initial_balance, goal, max_loss, sessions=sessions, seed=seed,
            progression=progression, table_limit=table_limit, threads=threads,
        )
        for result in estimates:
            if isinstance(result, BaseException):
                raise result
    ranked = [
        Ranked(index, base_unit, fits(base_unit, initial_balance, goal, max_loss), odds, found)
        for index, (base_unit, odds, found) in enumerate(zip(candidates, results, estimates))
    ]
    ranked.sort(key=lambda entry: -(entry.odds.chance if entry.fits else 0.0))
    return ranked
