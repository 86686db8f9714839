"""The rules shared with the strategy and the sandbox: progression names, threads, the fit rule."""

from __future__ import annotations

import os

from . import _core
from ._core import MOST_THREADS

# The names a progression may be given by, with the strategy's own option
# values among them.
PROGRESSIONS = {
    "fibonacci": "fibonacci",
    "martingale": "martingale",
    "Tarvin Zedezor Fibonacci": "fibonacci",
    "Tarvin Zedezor Martingale": "martingale",
}


def progression_name(progression):
    """The core's name for a progression given by any of PROGRESSIONS' names."""
    try:
        return PROGRESSIONS[progression]
    except (KeyError, TypeError):
        choices = ", ".join(repr(name) for name in PROGRESSIONS)
        raise ValueError(f"progression must be one of {choices}, not {progression!r}") from None


def thread_count(threads):
    """The threads a solve may use: all cores (up to 16) unless told
    otherwise; anything but an int from 1 to MOST_THREADS is refused."""
    if threads is None:
        return max(1, min(os.cpu_count() or 1, 16))
    if isinstance(threads, bool) or not isinstance(threads, int) or not 1 <= threads <= MOST_THREADS:
        raise ValueError(f"threads must be an int from 1 to {MOST_THREADS}, not {threads!r}")
    return threads


def fits(base_unit, initial_balance, goal, max_loss) -> bool:
    """The base-unit search's test: a candidate above the goal, the balance
    or the loss limit counts as 0 % without being estimated."""
    return _core.fits(base_unit, initial_balance, goal, max_loss)
