"""Repeated play: the total of N sessions against a direct convolution, a
closed form, and N sessions played by the plain-Python oracle."""

import math
import random
import sys
from decimal import Decimal
from pathlib import Path

import numpy as np
import pytest

import zedezor_exact
from zedezor_exact._repeat import TOLERANCE, WINDOW_MASS, ladder, repeated_play

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "strategy_analysis"))
import sim_oracle  # noqa: E402


def direct(final_balances, initial_balance, sessions):
    """{total in cents: probability} by convolving one session N times, on
    the cents that are a multiple of the results' common divisor."""
    single = {}
    for amount, probability in final_balances:
        cents = round((amount - initial_balance) * 100)
        single[cents] = single.get(cents, 0.0) + probability
    low = min(single)
    step = math.gcd(*(cents - low for cents in single)) or 1
    pmf = np.zeros((max(single) - low) // step + 1)
    for cents, probability in single.items():
        pmf[(cents - low) // step] = probability
    total = np.ones(1)
    for _ in range(sessions):
        total = np.convolve(total, pmf)
    return {sessions * low + step * index: p for index, p in enumerate(total) if p > 0}


def lattice(repeated):
    """{total in cents: probability} of a Repeated."""
    return {round(100 * t): p for t, p in zip(repeated.totals, repeated.probabilities) if p > 0}


@pytest.mark.parametrize(
    "amounts, sessions",
    [
        ((1, 100, 10, 30), 1),
        ((0.5, 100, 10, 30), 7),
        ((1, 1000, 100, 500), 10),
        ((0.1, 100, 10, 50), 20),
        ((1, 100, 25, 60), 50),
        ((0.07, 33.333, 4.444, 12.5), 6),  # the balance rounded to the cent at the start
    ],
)
def test_against_direct_convolution(amounts, sessions):
    odds = zedezor_exact.session_odds(*amounts)
    balance, max_loss = amounts[1], amounts[3]
    repeated = repeated_play(odds.final_balances, balance, sessions, max_loss=max_loss)
    expected = direct(odds.final_balances, balance, sessions)
    found = lattice(repeated)
    assert sum(abs(found.get(c, 0.0) - p) for c, p in expected.items()) < 1e-12
    assert sum(p for c, p in found.items() if c not in expected) < 1e-12
    assert repeated.chance_ahead == pytest.approx(sum(p for c, p in expected.items() if c > 0), abs=1e-12)
    assert repeated.chance_even == pytest.approx(expected.get(0, 0.0), abs=1e-12)
    assert repeated.chance_losing_max_loss == pytest.approx(
        sum(p for c, p in expected.items() if c <= -100 * max_loss), abs=1e-12)
    assert repeated.expected_total == pytest.approx(sessions * (odds.expected_final_balance - round(balance, 2)),
                                                    rel=1e-9)
    assert abs(repeated.total_probability - 1) <= TOLERANCE


def test_the_issue_figures():
    # Ten sessions of (1, 1000, 100, 500): ahead 41.3 %, down 500 or more 33.2 %.
    odds = zedezor_exact.session_odds(1, 1000, 100, 500)
    ten = repeated_play(odds.final_balances, 1000, 10, max_loss=500)
    assert round(100 * ten.chance_ahead, 1) == 41.3 and round(100 * ten.chance_losing_max_loss, 1) == 33.2
    assert ten.expected_total == pytest.approx(-229.73, abs=0.01)


@pytest.mark.parametrize(
    "sessions, ahead, even, losing",
    # Two outcomes, -10 with 0.4 and +10 with 0.6: the binomial distribution.
    [
        (1, 0.6, 0.0, 0.4),
        (2, 0.36, 0.48, 0.16),
        (3, 0.648, 0.0, 0.352),
        (4, 0.6 ** 4 + 4 * 0.6 ** 3 * 0.4, 6 * 0.36 * 0.16, 0.4 ** 4 + 4 * 0.4 ** 3 * 0.6),
    ],
)
def test_a_coin_against_the_binomial(sessions, ahead, even, losing):
    repeated = repeated_play([(90, 0.4), (110, 0.6)], 100, sessions, max_loss=20)
    assert repeated.chance_ahead == pytest.approx(ahead, abs=1e-14)
    assert repeated.chance_even == pytest.approx(even, abs=1e-14)
    # A total of -20 or less: at least two losses more than wins.
    assert repeated.chance_losing_max_loss == pytest.approx(
        sum(math.comb(sessions, k) * 0.4 ** k * 0.6 ** (sessions - k)
            for k in range(sessions + 1) if 10 * (sessions - 2 * k) <= -20), abs=1e-14)
    assert repeated.step == 20 and repeated.chance_at_most(-10 * sessions) == pytest.approx(0.4 ** sessions)
    assert repeated.chance_above(10 * sessions - 20) == pytest.approx(0.6 ** sessions)


def test_a_window_narrower_than_the_whole_range_keeps_all_but_its_bound():
    # 2000 sessions over 15 steps each: 30001 totals, of which the Hoeffding
    # window keeps a fifth; what it leaves out is below WINDOW_MASS.
    odds = zedezor_exact.session_odds(0.5, 100, 10, 30)
    repeated = repeated_play(odds.final_balances, 100, 2000, max_loss=30)
    expected = direct(odds.final_balances, 100, 2000)
    assert len(repeated.probabilities) < len(expected) / 3
    found = lattice(repeated)
    assert sum(p for c, p in expected.items() if c not in found) < WINDOW_MASS
    assert sum(abs(found.get(c, 0.0) - p) for c, p in expected.items()) < 1e-10
    assert repeated.chance_ahead == pytest.approx(sum(p for c, p in expected.items() if c > 0), abs=1e-12)


def test_against_sessions_played_by_the_oracle():
    # 3000 runs of 10 sessions of the plain-Python rules: each figure within
    # 4.5 standard errors of the exact one.
    amounts, sessions, runs = (0.5, 100, 10, 30), 10, 3000
    odds = zedezor_exact.session_odds(*amounts)
    repeated = repeated_play(odds.final_balances, 100, sessions, max_loss=30)
    rng = random.Random(15)
    totals = [sum(sim_oracle.final_balance(*amounts, rng) - 100 for _ in range(sessions)) for _ in range(runs)]

    def near(share, chance):
        assert abs(share - chance) <= 4.5 * math.sqrt(chance * (1 - chance) / runs) + 1e-12

    near(sum(t > 1e-9 for t in totals) / runs, repeated.chance_ahead)
    near(sum(abs(t) < 1e-9 for t in totals) / runs, repeated.chance_even)
    near(sum(t <= -30 + 1e-9 for t in totals) / runs, repeated.chance_losing_max_loss)
    spread = math.sqrt(sum((t - repeated.expected_total) ** 2 for t in totals) / runs)
    assert abs(sum(totals) / runs - repeated.expected_total) <= 4.5 * spread / math.sqrt(runs)


def binomial_above_half(sessions, p):
    """P(more than half of `sessions` coins of chance p come up), from the
    mode outwards by the ratio of successive terms: relative error ~1e-11."""
    mode, reach = int(sessions * p), int(40 * math.sqrt(sessions * p * (1 - p)))
    terms, term = {mode: 1.0}, 1.0
    for k in range(mode, min(sessions, mode + reach)):
        term *= (sessions - k) / (k + 1) * p / (1 - p)
        terms[k + 1] = term
    term = 1.0
    for k in range(mode, max(0, mode - reach), -1):
        term *= k / (sessions - k + 1) * (1 - p) / p
        terms[k - 1] = term
    return math.fsum(t for k, t in terms.items() if 2 * k > sessions) / math.fsum(terms.values())


@pytest.mark.parametrize("p, sessions", [(0.5 - 1e-4, 10**6), (0.5 - 1e-5, 10**8)])
def test_a_coin_played_millions_of_times_against_the_binomial(p, sessions):
    # One transform raised to the N-th power was off by 2e-10 at 10**8.
    repeated = repeated_play([(90, 1 - p), (110, p)], 100, sessions)
    assert repeated.chance_ahead == pytest.approx(binomial_above_half(sessions, p), rel=1e-12)


@pytest.mark.parametrize("pairs", [[(90, 0.3), (100, 0.1), (110, 0.6)], [(85, 0.2), (95, 0.3), (115, 0.5)]])
def test_a_billion_sessions_keep_their_probability_mean_and_spread(pairs):
    # A mass one rounding off 1, raised to a billion, lost 3e-8 and was refused.
    sessions = 10**9
    repeated = repeated_play(pairs, 100, sessions)
    mean = sum(p * (amount - 100) for amount, p in pairs)
    spread = sum(p * (amount - 100 - mean) ** 2 for amount, p in pairs)
    totals, probabilities = repeated.totals, repeated.probabilities
    found = float(np.dot(totals, probabilities))
    assert abs(repeated.total_probability - 1) < 1e-12
    assert found == pytest.approx(sessions * mean, rel=1e-12)
    assert float(np.dot((totals - found) ** 2, probabilities)) == pytest.approx(sessions * spread, rel=1e-9)


def test_one_final_balance_and_no_loss_limit():
    repeated = repeated_play([(105.5, 1.0)], 100, 3)
    assert list(repeated.totals) == [16.5] and list(repeated.probabilities) == [1.0]
    assert repeated.chance_ahead == 1 and math.isnan(repeated.chance_losing_max_loss)


def test_the_ladder_of_counts_and_rows():
    odds = zedezor_exact.session_odds(1, 100, 10, 30)
    found = ladder(odds.final_balances, 100, 30, max_loss=30)
    assert [r.sessions for r in found] == [1, 5, 10, 20, 30]
    assert [r.sessions for r in ladder(odds.final_balances, 100, 20)] == [1, 5, 10, 20]
    assert set(found[0].row()) == {"sessions", "expected_total", "chance_ahead", "chance_even",
                                   "chance_losing_max_loss", "max_loss"}
    text = repr(found[2])
    assert text.startswith("Repeated(sessions=10,") and "probabilities" not in text and len(text) < 300


@pytest.mark.parametrize(
    "pairs, sessions, options, error, words",
    [
        ([(110, 1.0)], 0, {}, ValueError, "sessions must be at least 1, not 0"),
        ([(110, 1.0)], True, {}, TypeError, "sessions must be an int, not bool"),
        ([(110, 1.0)], 2.0, {}, TypeError, "sessions must be an int, not float"),
        ([], 1, {}, ValueError, "the final-balance distribution is empty"),
        ([(110.001, 1.0)], 1, {}, ValueError, "not a whole number of cents"),
        ([(float("nan"), 1.0)], 1, {}, ValueError, "a final balance must be finite, not nan"),
        ([(0, 0.5), (999.99, 0.25), (1000, 0.25)], 100, {"max_memory": 1 << 20}, ValueError, "more than the 1.0 MiB allowed"),
        # refused by the sizes alone: the one session's array would be 6 TiB
        ([(0, 0.5), (0.01, 0.25), (1e10, 0.25)], 1, {}, ValueError, "would take .* MiB to convolve, more than the 1024.0"),
        # the distribution as given: no probability dropped, none renormalised
        ([(90, 1.5), (110, -0.5)], 1, {}, ValueError, "of final balance 110 must be finite and not negative, not -0.5"),
        ([(90, float("nan")), (110, 1.0)], 1, {}, ValueError, "of final balance 90 must be finite and not negative, not nan"),
        ([(90, 0.25), (110, 0.25)], 1, {}, ValueError, "probabilities sum to 0.5, not 1"),
        ([(90, "1")], 1, {}, TypeError, "probability of final balance 90 must be a number, not str"),
        ([(110, 1.0)], 1, {"max_memory": float("nan")}, TypeError, "max_memory must be an int \\(bytes\\), not float"),
        ([(110, 1.0)], 1, {"max_memory": 0}, ValueError, "max_memory must be at least 1 byte, not 0"),
        ([(110, 1.0)], 1, {"max_loss": Decimal(30)}, TypeError, "max_loss must be a plain int or float, not decimal.Decimal"),
        ([(110, 1.0)], 1, {"max_loss": float("inf")}, ValueError, "max_loss must be finite, not inf"),
    ],
)
def test_refusals(pairs, sessions, options, error, words):
    with pytest.raises(error, match=words):
        repeated_play(pairs, 100, sessions, **options)
