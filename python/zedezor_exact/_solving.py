"""The exact solve: one session's odds, several candidates at once, and
the candidates ranked as the base-unit search ranks them."""

from __future__ import annotations

from dataclasses import replace

from . import _core
from ._core import DEFAULT_MAX_MEMORY
from .bound import best_chance
from ._parallel import each_at_once
from ._results import Odds, Ranked
from ._rules import fits, progression_name, thread_count, wheel_pockets
from ._sampling import estimate_all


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
    cancel=None,
    wheel="european",
    share=None,
    progress=None,
) -> Odds:
    """The exact chance and expected figures of one session.

    Amounts are plain ints or floats, as the strategy's fast path takes
    them. `progression` is "fibonacci" (the simulator's), "martingale" or
    "flat" (the opening stake at every spin, the baseline);
    `table_limit`, when given, stops the session once the per-street stake
    round(bet / 6, 2) exceeds it, as the live run does. `wheel` is
    "european" (one zero: a spin wins with probability 18/37) or "american"
    (two zeros: 18/38). The result carries the cost (expected_loss, its
    share house_edge of the expected stake, loss_per_spin, loss_per_hour())
    and the bound beside the chance. Raises
    ChainTooLargeError when one level of the chain would take more than
    `max_memory` bytes (its `needed` and `max_memory` say by how much),
    ValueError or TypeError for amounts the model cannot take, RuntimeError
    for a solution that fails its accuracy check. The solve releases the
    interpreter lock; Ctrl-C, or `cancel.cancel()` on a Cancel given here,
    stops it with KeyboardInterrupt. With a CoreShare, the solve takes of
    its `threads` only the cores the share has free, when it begins and as
    other solves given the same share end (solve_all() shares its cores so).
    `progress(share)`, when given, is told how far the solve is: the share
    of the chain's levels carried, 0.0 as it begins, every tenth of a second
    or so while the levels are solved, and 1.0 at the end; what it raises
    stops the solve.
    """
    if progress is not None:
        if not callable(progress):
            raise TypeError(f"progress must be callable or None, not {type(progress).__name__}")
        progress(0.0)
    figures = _core.solve(
        base_unit,
        initial_balance,
        goal,
        max_loss,
        progression_name(progression),
        table_limit,
        max_memory,
        thread_count(threads),
        cancel,
        wheel_pockets(wheel),
        share,
        progress,
    )
    if progress is not None:
        progress(1.0)
    return odds_of(figures, base_unit, initial_balance, goal, max_loss, wheel)


def odds_of(figures, base_unit, initial_balance, goal, max_loss, wheel, bound=None) -> Odds:
    """The Odds of the core's figures (a dict of Odds' fields) for these
    amounts; `bound`, the best chance at them (best_chance()), when the
    caller has it."""
    for name in ("chance", "chance_loss_floor", "chance_table_limit"):
        figures[name] = min(1.0, max(0.0, figures[name]))
    figures["base_unit"] = base_unit
    figures["wheel"] = wheel
    figures["expected_loss"] = round(initial_balance, 2) - figures["expected_final_balance"]
    figures["bound"] = best_chance(initial_balance, goal, max_loss, wheel=wheel) if bound is None else bound
    return Odds.of_fields(figures)


def solve_all(base_units, initial_balance, goal, max_loss, *, done=None, **options):
    """session_odds() for each base unit, several at once (each solve
    releases the interpreter lock), in the order given: an Odds, or the
    exception that refused the candidate (any Exception: one candidate's
    failure costs the others nothing). `done(index, result)` is called in
    this thread as each finishes; `progress(index, share)`, when given, as
    session_odds() tells its own, on the threads that solve. Ctrl-C, or an
    error in `done` or `progress`, stops this call's solves promptly, and no
    other's."""
    return solve_sessions([(unit, initial_balance, goal, max_loss) for unit in base_units], done=done, **options)


def solve_sessions(sessions, *, done=None, progress=None, final_balances=True, **options):
    """solve_all() for sessions of amounts of their own: each an
    (base_unit, initial_balance, goal, max_loss), all in one pool. With
    `final_balances` False each Odds comes without its final-balance
    distribution, which a large batch need not hold."""
    sessions = list(sessions)
    if not sessions:
        return []
    cores = thread_count(options.pop("threads", None))  # refused before any solve starts
    # The options are every candidate's: checked once, by the core, on a
    # session with nothing to play, so that a mistake in them raises here
    # instead of refusing each candidate.
    session_odds(1, 1, 0, 1, **options)
    workers = max(1, min(len(sessions), cores))
    # Each solve may use every core the share has free: the small ones
    # find none, and the largest gains them as the others end.
    options["threads"] = cores
    options["share"] = options.get("share") or _core.CoreShare(cores)
    cancel = options["cancel"] = options.get("cancel") or _core.Cancel()

    def one(index):
        failed = []  # what `progress` raised: it stops the call, it is not the candidate's refusal

        def told(share):
            try:
                progress(index, share)
            except BaseException as error:
                failed.append(error)
                raise

        try:
            odds = session_odds(*sessions[index], progress=told if progress is not None else None, **options)
            return odds if final_balances else replace(odds, final_balances=())
        except KeyboardInterrupt:
            raise
        except Exception as error:  # ChainTooLargeError, RuntimeError, MemoryError, ...
            if failed and error is failed[0]:
                raise
            return error

    return each_at_once(len(sessions), one, workers, cancel, done=done, name="zedezor-solve")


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
    wheel="european",
) -> list[Ranked]:
    """The candidates from best to worst by their exact chance.

    Ranks as the base-unit search does, with exact chances in place of
    estimates: a candidate that does not fit counts as 0, and of equal
    chances the one listed first comes first. So the first entry is the
    candidate the search would choose if its estimates were exact. The
    candidates are solved on several cores. A candidate the solve refuses is
    ranked last, in the order given, with its `error` and no `odds`. With
    `sessions`, each is also estimated from that many simulated sessions
    (estimate_all(), from `seed`), in Ranked.estimate.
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
        wheel=wheel,
    )
    estimates = [None] * len(candidates)
    if sessions is not None:
        estimates = estimate_all(
            candidates, initial_balance, goal, max_loss, sessions=sessions, seed=seed,
            progression=progression, table_limit=table_limit, threads=threads, wheel=wheel,
        )
        # an estimate refused (say, past the progression) is no estimate
        estimates = [None if isinstance(found, Exception) else found for found in estimates]
    ranked = [
        Ranked(index, base_unit, fits(base_unit, initial_balance, goal, max_loss),
               None if isinstance(result, Exception) else result, found,
               result if isinstance(result, Exception) else None)
        for index, (base_unit, result, found) in enumerate(zip(candidates, results, estimates))
    ]
    ranked.sort(key=lambda entry: (entry.odds is None, -entry.score))
    return ranked
