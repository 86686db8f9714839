"""The exact chance against long runs of the strategy module's own estimate
(Tarvin_Zedezor_Percentage, 10000 simulated sessions a call)."""

import math
import random

import pytest

import zedezor_exact

# (amounts, calls): sessions short enough that the whole table runs in
# seconds, with chances well inside (0, 1).
CASES = [
    ((1, 100, 10, 30), 12),
    ((0.5, 200, 20, 50), 8),
    ((2, 500, 30, 100), 10),
    ((0.1, 20, 3, 6), 8),
    ((1, 100.5, 12.25, 40.5), 10),  # amounts with decimals
    ((3, 300, 40, 90), 10),
    ((1, 1000, 100, 500), 3),
]


@pytest.fixture(scope="module")
def strategy():
    import Tarvin_Zedezor

    return Tarvin_Zedezor


@pytest.fixture
def seeded():
    """Seeds the process-wide generator the simulator draws from, and puts
    its state back afterwards."""
    saved = random.getstate()
    yield random.seed
    random.setstate(saved)


@pytest.mark.parametrize("case", range(len(CASES)), ids=[str(amounts) for amounts, _ in CASES])
def test_within_four_standard_errors_of_the_estimate(strategy, seeded, case):
    amounts, calls = CASES[case]
    seeded(6000 + case)
    # Each estimate is a whole number of hundredths: the sessions that
    # reached the goal, of 10000.
    successes = sum(
        round(strategy.Tarvin_Zedezor_Percentage(*amounts, "exact-test", True) * 100) for _ in range(calls)
    )
    sessions = calls * zedezor_exact.SESSIONS
    exact = zedezor_exact.session_odds(*amounts).chance
    standard_error = math.sqrt(exact * (1 - exact) / sessions)
    assert abs(successes / sessions - exact) <= 4 * standard_error, (successes / sessions, exact, standard_error)
