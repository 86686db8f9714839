"""Playing one session again and again: the exact distribution of the total result.

Each session starts from the same balance and ends where its exact
final-balance distribution says, independently of the others, so the total
of N sessions is the N-fold convolution of one session's result. The results
are whole cents on a lattice: every final balance is the lowest one plus a
multiple of a common step (six base units for the strategy), so the total is
a lattice variable too, with at most N * K + 1 values for a session spanning
K steps.

Up to AT_ONCE sessions the N-fold convolution is done at once in the
frequency domain: the session's probabilities are transformed, raised to the
N-th power and transformed back, on a circle as long as the total's window
(the mass outside it wraps onto it). Its rounding grows with N (a mass of
1 - 1e-16 raised to ten million loses 1e-9), so beyond AT_ONCE it is built
by repeated squaring instead: the totals of 1, 2, 4, ... sessions, each the
convolution of two halves by an FFT of the full length (no wrap), and the
count asked for as the sum of those its binary digits name, each step's
rounding relative to its largest value and its piece scaled to hold the
whole mass. Only totals within a Hoeffding window around the mean are kept:
all the windows together leave out less than WINDOW_MASS a step. The result
is checked to hold its total probability to TOLERANCE; rounding noise of the
transform (far below that) is clipped at zero. The memory the largest step
takes follows from the counts alone and is checked before any array is made.
"""

from __future__ import annotations

import math
import numbers
from dataclasses import dataclass, field

import numpy as np

from ._results import short_number
from ._rules import session_count

# Allowed error of the total probability of a repeated-play distribution.
TOLERANCE = 1e-9
# Mass the Hoeffding window may leave out (both tails together).
WINDOW_MASS = 1e-15
# Counts up to this are convolved by one transform raised to their power,
# whose rounding (N times the transform's) stays below 1e-12 up to here;
# beyond it, by repeated squaring, three to four times slower.
AT_ONCE = 10000
# The counts of sessions shown beside the one asked for: those below it.
LADDER = (1, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000)
# Bytes per point of a convolution's transform length at its peak (the
# padded input, two half-length complex spectra, the real output and numpy's
# working copies), and per value of the arrays it reads and keeps.
_BYTES_PER_POINT = 32
_BYTES_PER_VALUE = 8
# Convolutions up to this many products are summed directly: exact to the
# last bit where an FFT's rounding would show in the smallest figures.
_DIRECT_PRODUCTS = 1 << 16


def _plain_number(name, value):
    """`value` when it is a plain, finite int or float (as the
    solve takes amounts); TypeError or ValueError otherwise."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"{name} must be a plain int or float, not {type(value).__module__}.{type(value).__qualname__}"
                        .replace("builtins.", "") + "; convert it with float()")
    if not math.isfinite(value):
        raise ValueError(f"{name} must be finite, not {value!r}")
    return value


def _pairs(final_balances):
    """The (amount, probability) pairs of positive probability, each checked:
    amounts plain and finite, probabilities real, finite and not negative,
    summing to 1 to TOLERANCE (a distribution is not renormalised here)."""
    pairs, total = [], 0.0
    for amount, probability in final_balances:
        _plain_number("a final balance", amount)
        if isinstance(probability, bool) or not isinstance(probability, numbers.Real):
            raise TypeError(f"the probability of final balance {amount!r} must be a number, "
                            f"not {type(probability).__name__}")
        probability = float(probability)
        if not probability >= 0 or math.isinf(probability):
            raise ValueError(f"the probability of final balance {amount!r} must be finite and not negative, "
                             f"not {probability!r}")
        total += probability
        if probability > 0:
            pairs.append((amount, probability))
    if not pairs:
        raise ValueError("the final-balance distribution is empty")
    if not abs(total - 1) <= TOLERANCE:
        raise ValueError(f"the final-balance probabilities sum to {total!r}, not 1")
    return pairs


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


def _window(sessions, span, mean, mass=WINDOW_MASS):
    """The lattice points [low, high] of the total that hold all but `mass`
    of it (Hoeffding: each session's result lies in a range of `span`
    steps), within the whole range 0 .. sessions * span."""
    whole = sessions * span
    half = span * math.sqrt(sessions * math.log(2 / mass) / 2)
    centre = sessions * mean
    return max(0, math.floor(centre - half)), min(whole, math.ceil(centre + half))


def repeated_play(final_balances, initial_balance, sessions, *, max_loss=None, max_memory=1 << 30) -> Repeated:
    """The total result of `sessions` independent sessions with the given
    final-balance distribution (Odds.final_balances: (amount, probability)
    pairs), each started from `initial_balance`.

    `max_loss`, when given, is the loss limit whose total the chance
    chance_losing_max_loss counts. Raises, before any work, TypeError or
    ValueError for a count below 1, an empty distribution, amounts off the
    cent or not finite, probabilities negative, not finite or not summing to
    1, or a distribution whose squarings would take more than `max_memory`
    bytes; MemoryError when they take more than the process can allocate.
    """
    session_count(sessions, least=1)
    if isinstance(max_memory, bool) or not isinstance(max_memory, int):
        raise TypeError(f"max_memory must be an int (bytes), not {type(max_memory).__name__}")
    if max_memory < 1:
        raise ValueError(f"max_memory must be at least 1 byte, not {max_memory!r}")
    if max_loss is not None:
        _plain_number("max_loss", max_loss)
    _plain_number("initial_balance", initial_balance)
    pairs = _pairs(final_balances)
    # Sessions start from the balance in whole cents, as the model rounds it.
    start = round(round(initial_balance, 2) * 100)
    results = [_cents(amount) - start for amount, _ in pairs]
    low = min(results)
    step = 0
    for result in results:
        step = math.gcd(step, result - low)
    step = step or 1
    span = (max(results) - low) // step
    weight = sum(probability for _, probability in pairs)
    mean = sum(probability * ((result - low) // step) for result, (_, probability) in zip(results, pairs)) / weight

    peak = []

    def measured(one, other):
        """The extent a convolution of the two gives, its memory noted (the
        two read, the one made and a third piece kept meanwhile)."""
        joined = _joined_extent(one, other, span, mean, sessions)
        values = one[2] + other[2] + joined[2] + max(one[2], other[2])
        peak.append(_BYTES_PER_VALUE * values + _BYTES_PER_POINT * _transform_length(one[2], other[2]))
        return joined

    # The steps' sizes from the counts alone, before any array is made.
    if sessions <= AT_ONCE:
        window = _window(sessions, span, mean)
        peak.append(_BYTES_PER_POINT * _fast_length(window[1] - window[0] + 1))
    else:
        _power((1, 0, span + 1), sessions, measured)
    needed = max(peak, default=0) + _BYTES_PER_POINT * (span + 1)
    if needed > max_memory:
        raise ValueError(
            f"{sessions} sessions of {span + 1} totals each would take {needed / 2**20:.1f} MiB to convolve, "
            f"more than the {max_memory / 2**20:.1f} MiB allowed"
        )
    try:
        single = np.zeros(span + 1)
        for result, (_, probability) in zip(results, pairs):
            single[(result - low) // step] += probability
        single /= single.sum()  # within TOLERANCE of 1: checked above
        if sessions <= AT_ONCE:
            first, last = window
            probabilities = _at_once(single, sessions, first, last - first + 1)
        else:
            _, first, probabilities = _power((1, 0, single), sessions,
                                             lambda one, other: _convolved(one, other, span, mean, sessions))
    except MemoryError as error:  # within max_memory, beyond what this process may take
        raise MemoryError(f"{sessions} sessions of {span + 1} totals each would take {needed / 2**20:.1f} MiB to "
                          "convolve, more than this process could allocate") from error
    size = len(probabilities)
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


def _at_once(single, sessions, first, size):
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


def _power(single, sessions, combine):
    """The piece of `sessions` sessions from that of one, by repeated
    squaring: combine(one, other) joins the pieces of two counts."""
    result, base = None, single
    while True:
        if sessions & 1:
            result = base if result is None else combine(result, base)
        sessions >>= 1
        if not sessions:
            return result
        base = combine(base, base)


def _joined_extent(one, other, span, mean, sessions):
    """(count, first, length) of the total of two pieces (count, first,
    length): their full convolution cut to the count's window. What a
    window cuts from a count of m is lost sessions / m times over in the
    total of `sessions`, so it may leave out m / sessions of WINDOW_MASS."""
    count, first, length = one[0] + other[0], one[1] + other[1], one[2] + other[2] - 1
    low, high = _window(count, span, mean, WINDOW_MASS * count / sessions)
    begin, end = max(first, low), min(first + length - 1, high)
    return count, begin, end - begin + 1


def _transform_length(length, other):
    return 0 if length * other <= _DIRECT_PRODUCTS else _fast_length(length + other - 1)


def _convolved(one, other, span, mean, sessions):
    """The piece (count, first, probabilities) of the total of two pieces:
    their exact convolution (by an FFT of the full length: no wrap), cut to
    the window of the count and scaled to hold the whole mass.

    What the window cuts off is below its bound (see _joined_extent), and
    what the sum would say it was is mostly the transform's noise; a mass of
    1 - 1e-16 left as it is would be squared with each step, and lose a
    billion times that over a billion sessions."""
    (count, first, values), (count2, first2, values2) = one, other
    points = _transform_length(len(values), len(values2))
    if not points:
        joined = np.convolve(values, values2)
    else:
        spectrum = np.fft.rfft(values, points)
        if values2 is values:
            spectrum *= spectrum
        else:
            spectrum *= np.fft.rfft(values2, points)
        joined = np.fft.irfft(spectrum, points)
        del spectrum
    count, begin, length = _joined_extent((count, first, len(values)), (count2, first2, len(values2)), span, mean,
                                          sessions)
    start = begin - first - first2
    window = joined[start : start + length].copy()
    del joined
    np.maximum(window, 0.0, out=window)  # transform noise below zero is no probability
    window /= window.sum()
    return count, begin, window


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
