"""The bound: the best chance any way of betting has of reaching the goal.

The strategy's bet is even money: the stake is split over six streets, the
eighteen numbers of two groups win, and a win pays 12 * (bet / 6) back, the
stake and as much again. The betting model keeps every total stake in whole
cents (round(bet, 2)) and settles on that total, whatever the cents of one
street come to; so "any way of betting" here is any rule choosing, before
each spin, a total stake of a whole number of cents that the loss floor
allows, from all that has happened so far. The strategy (either
progression, or flat betting) is one such rule.

Measured in cents above the floor, with N cents from the floor to the goal,
this is the game of red and black in whole units: a fortune y, a stake s of
1 to y units won or lost with probability p and 1 - p, the aim to reach N.
For p below 1/2 bold play is optimal (Dubins and Savage, How to Gamble If You
Must, 1965, for whole units as for real fortunes): stake what reaches the
goal exactly, min(y, N - y). Bold play's only fortune still playing after a
spin is 2y mod N, so its chance is one short sum along that path, without
states to hold: it takes microseconds for any amounts.

Two readings make it a bound on the model's own figures, not only on the
textbook game:
- the floor. The model lets a bet be placed when
  balance - bet >= initial_balance - max_loss holds in doubles; a few ulps
  from the floor the doubles' rounding refuses or allows a bet that leaves
  the balance exactly on a cent next to it, depending on the balance. The
  bound puts the floor at the lowest cent any balance's test can let a bet
  leave (a more lenient floor only widens the choice of stakes), so no
  betting under the model's test does better; where the test is lenient at
  every balance, as it is unless the floor lies within rounding of a cent,
  the bound is the exact optimum;
- the goal: reached at the least cent whose amount is at least
  initial_balance + goal, as the model's test finds it.

With a table limit the bound is the same figure: any betting the limit
allows is among those it maximises over, so it bounds the chance with the
limit as well; it is not the optimum under the limit (bold play held below a
limit can be beaten by other play, so that optimum is a search of its own).
"""

from __future__ import annotations

import math
from fractions import Fraction

from . import _core
from ._rules import wheel_pockets

# A bound on the relative rounding of the model's floor test (two divisions
# by 100 and a subtraction, each to half an ulp), with room to spare.
_ROUNDING = 2.0**-50


def _lowest_leavable(floor: float, goal_cents: int) -> int:
    """The lowest balance in cents that the floor test can let a bet leave,
    at any balance below the goal: the least b with b / 100 at least the
    floor less the test's rounding."""
    scale = abs(goal_cents) + abs(math.floor(floor * 100)) + 2
    return math.ceil(100 * (Fraction(floor) - Fraction(_ROUNDING) * scale / 100))


def best_chance(initial_balance, goal, max_loss, *, wheel="european") -> float:
    """The best chance any betting in whole cents has of reaching the goal
    before the loss floor stops it: bold play's (see the module's text).

    Depends on the session's amounts and the wheel only, not on a base unit
    or a progression.
    """
    p = 18 / wheel_pockets(wheel)
    # The amounts checked and taken as the exact solve takes them.
    start, goal_cents, floor = _core.cents_frame(initial_balance, goal, max_loss)
    if start >= goal_cents:
        return 1.0
    low = _lowest_leavable(floor, goal_cents)
    return _bold_play(start - low, goal_cents - low, p)


def _bold_play(fortune: int, whole: int, p: float) -> float:
    """Bold play's chance of reaching `whole` from `fortune`, in units.

    Below half the way a spin must be won (to 2y); from half the way on, a
    win reaches the goal and a loss leaves 2y - whole. Summed along the one
    path until what is still playing no longer counts.
    """
    if fortune <= 0:
        return 0.0
    return _bold_path(fortune, whole, p)[0]


def _bold_path(y: int, whole: int, p: float) -> tuple[float, list[int]]:
    """Bold play from y units to `whole`: its chance, and the fortunes its one
    path meets until what is still playing no longer counts for it."""
    chance, playing, met = 0.0, 1.0, []
    while y > 0 and playing > chance * 2.0**-60 and playing > 1e-300:
        met.append(y)
        if 2 * y < whole:
            playing *= p
            y = 2 * y
        else:
            chance += playing * p
            playing *= 1 - p
            y = 2 * y - whole
    return chance, met


def bound_is_optimum(initial_balance, goal, max_loss, *, wheel="european") -> bool:
    """Whether best_chance() is the optimum itself, not only a bound above it.

    It is when bold play can be played under the model's own floor test:
    at every balance along its path, the stake it takes is one the test
    allows. The bound is then reached, so nothing does better and nothing
    is left above it. Where the test refuses one of those stakes (the floor
    within rounding of a cent, at some balances), the bound may be above
    every way of betting: "at most". (A table limit, which the bound leaves
    out, makes it a bound whatever this says.)"""
    p = 18 / wheel_pockets(wheel)
    start, goal_cents, floor = _core.cents_frame(initial_balance, goal, max_loss)
    if start >= goal_cents:
        return True
    low = _lowest_leavable(floor, goal_cents)
    whole, y = goal_cents - low, start - low
    if y <= 0:
        return True  # nothing can be staked: the bound is 0, as every chance
    # The model's test, on doubles, at each balance of bold play's path.
    return all((low + met) / 100 - min(met, whole - met) / 100 >= floor for met in _bold_path(y, whole, p)[1])
