"""Playing one session again and again: the exact distribution of the total result.

Each session starts from the same balance and ends where its exact
final-balance distribution says, independently of the others, so the total
of N sessions is the N-fold convolution of one session's result. The results
are whole cents on a lattice: every final balance is the lowest one plus a
multiple of a common step (six base units for the strategy), so the total is
a lattice variable too, with at most N * K + 1 values for a session spanning
K steps.

The convolution is done at once in the frequency domain: the session's
probabilities are transformed, raised to the N-th power and transformed back
(numpy's FFT). Only totals within a Hoeffding window around the mean are
kept: the mass outside it is below WINDOW_MASS by the inequality, and
wrapping it onto the window by the circular transform moves no more than
that. The result is checked to hold its total probability to TOLERANCE;
rounding noise of the transform (far below that) is clipped at zero.
"""

from __future__ import annotations

import math
from dataclasses import dataclass, field

import numpy as np

from .results import short_number
from .rules import session_count

# Allowed error of the total probability of a repeated-play distribution.
TOLERANCE = 1e-9
# Mass the Hoeffding window may leave out (both tails together).
WINDOW_MASS = 1e-15
# The counts of sessions shown beside the one asked for: those below it.
LADDER = (1, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000)
# Bytes per lattice point the transform takes at its peak (the real input,
# half as many complex values, their power and the real output).
_BYTES_PER_POINT = 32


def _cents(amount):
    cents = round(amount * 100)
    if abs(amount * 100 - cents) > 1e-6 * max(1, abs(cents)):
        raise ValueError(f"amount {amount!r} is not a whole number of cents")
    return cents


@dataclass(frozen=True, eq=False)
class Repeated:
    """The total result of `sessions` sessions, each played from the same
    starting balance: the exact distribution and the figures a player asks."""

    sessions: int
    expected_total: float  # exact: sessions times one session's expected result
    chance_ahead: float  # total above 0
    chance_even: float  # total exactly 0
    chance_losing_max_loss: float  # total at or below minus the loss limit (nan without one)
    max_loss: float | None
    total_probability: float  # of the distribution as computed, 1 to TOLERANCE
    lowest: float = field(repr=False)  # the first total of the distribution
    step: float = field(repr=False)  # between successive totals
    probabilities: np.ndarray = field(repr=False)  # of lowest, lowest + step, ... (read-only)

    def __repr__(self):
        shown = ("sessions", "chance_ahead", "chance_even", "chance_losing_max_loss", "expected_total")
        text = ", ".join(f"{name}={short_number(getattr(self, name))}" for name in shown)
        return f"Repeated({text}, totals=<{len(self.probabilities)} values>)"

    @property
    def totals(self) -> np.ndarray:
        """The totals the probabilities belong to, as amounts."""
        return self.lowest + self.step * np.arange(len(self.probabilities))

    def chance_at_most(self, total) -> float:
        """The chance the total result is `total` or less."""
        count = math.floor((total - self.lowest) / self.step + 1e-9) + 1
        return float(self.probabilities[: max(0, count)].sum())

    def chance_above(self, total) -> float:
        """The chance the total result is more than `total`."""
        return float(self.probabilities.sum()) - self.chance_at_most(total)

    def row(self) -> dict:
        """The figures as one flat row (pandas.DataFrame takes a list of them)."""
        return {
            "sessions": self.sessions,
            "expected_total": self.expected_total,
            "chance_ahead": self.chance_ahead,
            "chance_even": self.chance_even,
            "chance_losing_max_loss": self.chance_losing_max_loss,
            "max_loss": self.max_loss,
        }


def _window(sessions, span, mean):
    """The lattice points [low, high] of the total that hold all but
    WINDOW_MASS of it (Hoeffding: each session's result lies in a range of
    `span` steps), within the whole range 0 .. sessions * span."""
    whole = sessions * span
    half = span * math.sqrt(sessions * math.log(2 / WINDOW_MASS) / 2)
    centre = sessions * mean
    return max(0, math.floor(centre - half)), min(whole, math.ceil(centre + half))


def repeated_play(final_balances, initial_balance, sessions, *, max_loss=None, max_memory=1 << 30) -> Repeated:
    """The total result of `sessions` independent sessions with the given
    final-balance distribution (Odds.final_balances: (amount, probability)
    pairs), each started from `initial_balance`.

    `max_loss`, when given, is the loss limit whose total the chance
    chance_losing_max_loss counts. Raises ValueError for a count below 1,
    an empty distribution, amounts off the cent, or a distribution whose
    transform would take more than `max_memory` bytes.
    """
    session_count(sessions, least=1)
    pairs = [(amount, probability) for amount, probability in final_balances if probability > 0]
    if not pairs:
        raise ValueError("the final-balance distribution is empty")
    # Sessions start from the balance in whole cents, as the model rounds it.
    start = round(round(initial_balance, 2) * 100)
    results = [_cents(amount) - start for amount, _ in pairs]
    low = min(results)
    step = 0
    for result in results:
        step = math.gcd(step, result - low)
    step = step or 1
    span = (max(results) - low) // step
    single = np.zeros(span + 1)
    for result, (_, probability) in zip(results, pairs):
        single[(result - low) // step] += probability
    single /= single.sum()  # the solve's own total is 1 to within its tolerance
    mean = float(np.dot(single, np.arange(span + 1)))

    first, last = _window(sessions, span, mean)
    size = last - first + 1
    if size * _BYTES_PER_POINT > max_memory:
        raise ValueError(
            f"{sessions} sessions spread over {size} totals, which would take "
            f"{size * _BYTES_PER_POINT / 2**20:.1f} MiB, more than the {max_memory / 2**20:.1f} MiB allowed"
        )
    probabilities = _convolved(single, sessions, first, size)
    total_probability = float(probabilities.sum())
    if not abs(total_probability - 1) <= TOLERANCE:
        raise ArithmeticError(f"repeated play lost probability: total {total_probability!r}")
    probabilities.flags.writeable = False

    # The figures are read off the lattice in cents, where they are exact:
    # index j is a total of lowest + j * step cents.
    lowest = sessions * low + step * first
    ahead = min(size, max(0, -lowest // step + 1))  # the first index above 0
    even = -lowest // step if -lowest % step == 0 and 0 <= -lowest // step < size else None
    losing = math.nan
    if max_loss is not None:
        # The last index at or below -max_loss (which need not be whole cents).
        floor = math.floor((-100 * max_loss - lowest) / step + 1e-9)
        losing = float(probabilities[: max(0, min(size, floor + 1))].sum())
    weight = sum(probability for _, probability in pairs)
    return Repeated(
        sessions=sessions,
        expected_total=sessions * sum(p * (amount - start / 100) for amount, p in pairs) / weight,
        chance_ahead=float(probabilities[ahead:].sum()),
        chance_even=0.0 if even is None else float(probabilities[even]),
        chance_losing_max_loss=losing,
        max_loss=max_loss,
        total_probability=total_probability,
        lowest=lowest / 100,
        step=step / 100,
        probabilities=probabilities,
    )


def _convolved(single, sessions, first, size):
    """P(total = first + j) for j < size, the total being the sum of
    `sessions` draws of `single`, by one circular transform of `size` points
    (rounded up to a length the FFT takes fast)."""
    points = _fast_length(max(size, 1))
    if len(single) > points:  # the window is narrower than one session: fold it onto the circle
        folded = np.zeros(points)
        np.add.at(folded, np.arange(len(single)) % points, single)
        single = folded
    spectrum = np.fft.rfft(single, points)
    circular = np.fft.irfft(spectrum**sessions, points)
    del spectrum
    window = np.take(circular, (first + np.arange(size)) % points)
    np.maximum(window, 0.0, out=window)  # transform noise below zero is no probability
    return window


def _fast_length(n):
    """The least 2**a * 3**b * 5**c at or above n: lengths the FFT takes fast."""
    best = 1 << (n - 1).bit_length()
    odd = 1
    while odd < n:
        factor = odd
        while factor < n:
            best = min(best, factor << (math.ceil(n / factor) - 1).bit_length())
            factor *= 3
        odd *= 5
    return best


def ladder_counts(sessions) -> list[int]:
    """The counts of LADDER below `sessions`, then `sessions`."""
    return [count for count in LADDER if count < sessions] + [sessions]


def ladder(final_balances, initial_balance, sessions, **options) -> list[Repeated]:
    """repeated_play() for each of ladder_counts(sessions)."""
    return [repeated_play(final_balances, initial_balance, count, **options) for count in ladder_counts(sessions)]
