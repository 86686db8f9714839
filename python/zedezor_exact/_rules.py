"""The rules shared with the strategy and the sandbox: progression names, wheels, threads, the fit rule."""

from __future__ import annotations

import os

from . import _core
from ._core import MOST_THREADS

# The names a progression may be given by, with the strategy's own option
# values among them. "flat" (the opening stake at every spin) is the
# analysis's baseline; the strategy offers no such option.
PROGRESSIONS = {
    "fibonacci": "fibonacci",
    "martingale": "martingale",
    "flat": "flat",
    "Tarvin Zedezor Fibonacci": "fibonacci",
    "Tarvin Zedezor Martingale": "martingale",
}


def _choice(what, table, name):
    """table[name], or ValueError listing the table's names."""
    try:
        return table[name]
    except (KeyError, TypeError):
        choices = ", ".join(repr(key) for key in table)
        raise ValueError(f"{what} must be one of {choices}, not {name!r}") from None


def progression_name(progression):
    """The core's name for a progression given by any of PROGRESSIONS' names."""
    return _choice("progression", PROGRESSIONS, progression)


# The wheels, by their pockets: the strategy's bet wins on 18 of them. The
# strategy module itself plays the single-zero wheel only.
WHEELS = {"european": 37, "american": 38}

# Spins an hour the cost per hour is reckoned at unless told otherwise: a
# busy live single-zero table deals about 40 (an automated one well over 60).
DEFAULT_SPINS_PER_HOUR = 40


def wheel_pockets(wheel):
    """The pockets of a wheel given by one of WHEELS' names."""
    return _choice("wheel", WHEELS, wheel)


def house_edge(wheel) -> float:
    """What a spin keeps of the stake on average: 1/37 with one zero, 2/38
    with two (an even-money bet winning on 18 pockets)."""
    pockets = wheel_pockets(wheel)
    return (pockets - 36) / pockets


def session_count(sessions, *, least=None):
    """`sessions` when it is an int (a bool is not) and, when `least` is
    given, at least that; TypeError or ValueError otherwise."""
    if isinstance(sessions, bool) or not isinstance(sessions, int):
        raise TypeError(f"sessions must be an int, not {type(sessions).__name__}")
    if least is not None and sessions < least:
        raise ValueError(f"sessions must be at least {least}, not {sessions!r}")
    return sessions


def usable_cores():
    """The cores this process may run on: its CPU affinity where the system
    keeps one (taskset, a container's cpuset), else every core."""
    affinity = getattr(os, "sched_getaffinity", None)  # not on Windows or macOS
    if affinity is not None:
        try:
            return max(1, len(affinity(0)))
        except OSError:
            pass
    return os.cpu_count() or 1


def thread_count(threads):
    """The threads a solve may use: the cores this process may run on (up to
    16) unless told otherwise (the solve takes fewer where its levels are
    too small to keep them busy); anything but an int from 1 to MOST_THREADS
    is refused."""
    if threads is None:
        return min(usable_cores(), 16)
    if isinstance(threads, bool) or not isinstance(threads, int) or not 1 <= threads <= MOST_THREADS:
        raise ValueError(f"threads must be an int from 1 to {MOST_THREADS}, not {threads!r}")
    return threads


def fits(base_unit, initial_balance, goal, max_loss) -> bool:
    """The base-unit search's test: a candidate above the goal, the balance
    or the loss limit counts as 0 % without being estimated."""
    return _core.fits(base_unit, initial_balance, goal, max_loss)
