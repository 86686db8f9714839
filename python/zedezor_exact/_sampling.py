"""The simulated estimate: sessions played on random spins by the strategy's
own C++ session loop, for one candidate or several at once, and the Wilson
interval of a share of sessions."""

from __future__ import annotations

import contextlib
import hashlib
import math
import random
import secrets
import threading
import weakref

from . import _core
from ._parallel import each_at_once
from ._results import Estimate
from ._rules import progression_name, session_count, thread_count, wheel_pockets

# Sessions behind one estimate of the strategy module.
SESSIONS = 10000

# Two-sided 95 %: the 0.975 quantile of the standard normal distribution.
_Z95 = 1.959963984540054


# One lock a generator: the estimates sharing it take their draws one
# estimate at a time (an estimate copies the state, draws from the copy
# without the interpreter lock and writes it back; its progress calls come
# in between). Reentrant, for a signal handler or a progress call that
# estimates while its thread's estimate holds the lock.
_generator_locks = weakref.WeakKeyDictionary()


def _lock_of(rng):
    """The generator's lock; none for one that cannot be weakly referenced.

    No lock guards the table: setdefault keeps the first lock stored in one
    step of the dictionary, so threads asking at once get the same lock, and
    Python code that runs in between (a signal handler, a generator's
    __hash__) may estimate without waiting on its own thread."""
    try:
        return _generator_locks.setdefault(rng, threading.RLock())
    except TypeError:
        return contextlib.nullcontext()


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
    cancel=None,
    progress=None,
    wheel="european",
) -> Estimate:
    """The share of `sessions` simulated sessions that reach the goal.

    Runs the strategy module's own session simulation (without importing
    the strategy module or its host), drawing each spin as
    rng.randint(0, 36) would, from `rng`, a random.Random (or from
    random.Random(seed); with neither, a fresh generator), and leaving it in
    the state those draws leave it in. On the "american" wheel a spin is
    rng.randint(0, 37), 37 standing for the second zero. With the Fibonacci
    progression, no table limit and 10000 sessions this is
    Tarvin_Zedezor_Percentage on the same generator: the same percentage and
    the same state afterwards.
    Estimates sharing a generator from several threads take their draws one
    estimate at a time. `progress(played)`, when given, is called with the
    sessions played so far as it begins (0), every tenth of a second or so,
    and at the end (`sessions`); the generator's state is written back at the
    end, so a progress call must not draw from it. What it raises stops the
    estimate. Ctrl-C, or `cancel.cancel()` on a Cancel given here, stops it
    with KeyboardInterrupt.
    """
    if rng is not None and seed is not None:
        raise TypeError("give rng or seed, not both")
    session_count(sessions)
    if rng is None:
        rng = random.Random(seed)
    progression = progression_name(progression)
    if not callable(getattr(rng, "randint", None)):
        raise TypeError(f"rng must be a random.Random or an object with randint(a, b), not {type(rng).__name__}")

    # A standard random.Random is drawn from natively, by the rule the
    # strategy's own estimate follows; any other generator is called.
    pockets = wheel_pockets(wheel)

    with _lock_of(rng):
        if progress is not None:
            progress(0)
        reached = _core.estimate(
            base_unit, initial_balance, goal, max_loss, progression, table_limit, sessions, rng, cancel, pockets,
            progress,
        )
        if progress is not None:
            progress(sessions)
    low, high = wilson_interval(100 * reached / sessions, sessions)
    return Estimate(round(reached * 100 / sessions, 2), reached, sessions, low, high)


def candidate_rng(seed, index):
    """The generator candidate `index` of estimate_all() draws from: a
    random.Random keyed by the seed and the index alone, so that each
    candidate's draws are its own and no estimate depends on how many run
    at once or which finish first. `seed`: an int, str or bytes; `index`:
    an int from 0."""
    if isinstance(seed, bool) or not isinstance(seed, (int, str, bytes)):
        raise TypeError(f"seed must be an int, str or bytes, not {type(seed).__name__}")
    if isinstance(index, bool) or not isinstance(index, int):
        raise TypeError(f"index must be an int, not {type(index).__name__}")
    if index < 0:
        raise ValueError(f"index must be 0 or more, not {index!r}")
    digest = hashlib.sha256(repr((seed, index)).encode()).digest()
    return random.Random(int.from_bytes(digest, "big"))


def estimate_all(
    base_units,
    initial_balance,
    goal,
    max_loss,
    *,
    sessions=SESSIONS,
    seed=None,
    progression="fibonacci",
    table_limit=None,
    threads=None,
    done=None,
    progress=None,
    wheel="european",
):
    """estimate() for each base unit, several at once, in the order given: an
    Estimate, or the exception that refused the candidate. Candidate i draws
    from candidate_rng(seed, i) (with no seed, from a fresh one for the
    call), so the same seed gives the same estimates on any number of
    threads. The draws run without the interpreter lock, on `threads` cores
    (all by default). `done(index, result)` is called in this thread as each
    finishes; `progress(index, played)`, when given, on the estimating
    threads as each plays its sessions (see estimate()). Ctrl-C, or an error
    in `done`, stops this call's estimates promptly, and no other's."""
    candidates = list(base_units)
    session_count(sessions)
    progression = progression_name(progression)
    cores = thread_count(threads)
    if seed is None:
        seed = secrets.randbits(128)
    candidate_rng(seed, 0)  # a seed of the wrong type is refused before any work
    wheel_pockets(wheel)  # as is an unknown wheel

    cancel = _core.Cancel()

    def one(index):
        try:
            return estimate(
                candidates[index], initial_balance, goal, max_loss, sessions=sessions, progression=progression,
                table_limit=table_limit, rng=candidate_rng(seed, index), cancel=cancel,
                progress=None if progress is None else lambda played: progress(index, played), wheel=wheel,
            )
        except KeyboardInterrupt:
            raise
        except Exception as error:  # IndexError: past the progression; MemoryError ...
            return error

    if not candidates:
        return []
    workers = min(len(candidates), cores)
    return each_at_once(len(candidates), one, workers, cancel, done=done, name="zedezor-estimate")


def wilson_interval(percentage, sessions=SESSIONS):
    """The Wilson 95 % interval, in percent, for an estimate given as the
    percentage of `sessions` sessions (the strategy's 10000) that reached
    the goal. Returns (low, high)."""
    if isinstance(percentage, bool) or not isinstance(percentage, (int, float)):
        raise TypeError(f"percentage must be a number, not {type(percentage).__name__}")
    if not 0 <= percentage <= 100:
        raise ValueError(f"percentage must be from 0 to 100, not {percentage!r}")
    session_count(sessions, least=1)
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
