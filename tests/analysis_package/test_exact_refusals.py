"""What the solver refuses, and how it says so."""

import contextlib
import decimal
import fractions
import signal
import time

import numpy as np
import pytest

import zedezor_exact
from zedezor_exact import ChainTooLargeError, session_odds
from platforms import peak_memory_kib, posix_signals


def test_memory_bound_is_refused_naming_what_was_needed():
    with pytest.raises(ChainTooLargeError, match=r"needs more than the bound max_memory=100000 \(97\.7 KiB\): the search for its states passed \d+ of them"):
        session_odds(1, 10000, 100, 9000, max_memory=100_000)


def test_refusal_comes_before_the_memory_is_taken():
    before = peak_memory_kib()
    with pytest.raises(ChainTooLargeError, match=r"max_memory=20971520"):
        session_odds(0.01, 10000, 10, 9000, max_memory=20 << 20)
    assert peak_memory_kib() - before < 100 * 1024  # KiB


def test_sessions_of_tens_of_millions_of_states_are_solved_in_little_memory():
    # Refused outright by a bound on the whole chain's states before; one
    # level of it is some 30000 states.
    before = peak_memory_kib()
    odds = session_odds(0.1, 10000, 1000, 9000)
    assert odds.states == 47_054_129 and odds.levels == 1667 and odds.held_states < 40_000
    assert odds.chance == pytest.approx(0.79034, abs=1e-5)
    assert odds.residual <= zedezor_exact.TOLERANCE
    assert peak_memory_kib() - before < 512 * 1024  # KiB


def test_chain_too_large_is_a_value_error():
    assert issubclass(ChainTooLargeError, ValueError)


@pytest.mark.parametrize(
    "position, value, error, message",
    [
        (0, np.float64(1.0), TypeError, r"base_unit must be a plain int or float, not numpy.float64"),
        (1, decimal.Decimal("100"), TypeError, r"initial_balance must be a plain int or float, not decimal.Decimal"),
        (2, fractions.Fraction(1, 2), TypeError, r"goal must be a plain int or float"),
        (3, "30", TypeError, r"max_loss must be a plain int or float, not str"),
        (1, None, TypeError, r"initial_balance must be a plain int or float, not NoneType"),
        (2, float("nan"), ValueError, r"goal must be finite, not nan"),
        (3, float("-inf"), ValueError, r"max_loss must be finite, not -inf"),
        (1, 2**34, ValueError, r"initial_balance 17179869184 is out of range"),
        (1, 1e13, ValueError, r"out of range: amounts up to 2\*\*33"),
        (0, 0, ValueError, r"base_unit must be positive, not 0"),
        (0, -1.5, ValueError, r"base_unit must be positive, not -1.5"),
    ],
)
def test_amounts_the_model_cannot_take(position, value, error, message):
    amounts = [1, 100, 10, 30]
    amounts[position] = value
    with pytest.raises(error, match=message):
        session_odds(*amounts)


def test_bool_and_int_amounts_are_plain_numbers():
    assert session_odds(True, 100, 10, 30) == session_odds(1, 100, 10, 30)
    assert session_odds(1, 100, 10, 30).chance == session_odds(1.0, 100.0, 10.0, 30.0).chance


def test_zero_stakes_throughout_are_refused_as_by_the_simulator():
    # Every stake of the progression rounds to 0: the session never ends.
    # (A zero opening stake alone is answered: a loss moves on to stakes
    # that are not zero.)
    with pytest.raises(ValueError, match=r"opening stake round\(6 \* base_unit, 2\) of 0"):
        session_odds(1e-12, 100, 10, 30)
    # ... but only when a spin would be played: here the goal is already met.
    assert session_odds(1e-12, 100, 0, 30).chance == 1.0


def test_loss_streak_past_the_progression_is_refused():
    # Twenty Martingale losses cost 6 x 1048575 base units, and the twentieth
    # makes the settlement look up a 21st stake. The highest balance that
    # still bets is 96 above the start (goal 100), so the streak fits above
    # the floor exactly when max_loss >= 6 x 1048575 - 96.
    edge = 6 * 1048575 - 96
    with pytest.raises(ValueError, match=r"index 20 of the Martingale progression, which has 20 entries"):
        session_odds(1, 10**7, 100, edge, progression="martingale")
    assert session_odds(1, 10**7, 100, edge - 0.01, progression="martingale").chance > 0.99


@pytest.mark.parametrize(
    "options, error, message",
    [
        ({"progression": "labouchere"}, ValueError, r"progression must be one of"),
        ({"progression": None}, ValueError, r"progression must be one of"),
        ({"table_limit": "10"}, TypeError, r"table_limit must be a plain int or float"),
        ({"max_memory": 0}, ValueError, r"max_memory must be a positive number of bytes"),
        ({"max_memory": 1.5}, TypeError, r"max_memory must be an int"),
        ({"threads": 0}, ValueError, r"threads must be an int from 1"),
    ],
)
def test_options_are_checked(options, error, message):
    with pytest.raises(error, match=message):
        session_odds(1, 100, 10, 30, **options)
    with pytest.raises(error, match=message):  # and alike when several solve at once
        zedezor_exact.rank_base_units([1, 2], 100, 10, 30, **options)


def test_progression_by_the_strategy_option_values():
    assert session_odds(1, 100, 10, 30, progression="Tarvin Zedezor Martingale") == session_odds(
        1, 100, 10, 30, progression="martingale"
    )
    assert session_odds(1, 100, 10, 30, progression="Tarvin Zedezor Fibonacci") == session_odds(1, 100, 10, 30)


def test_four_positional_arguments_and_no_more():
    with pytest.raises(TypeError):
        session_odds(1, 100, 10, 30, "martingale")


@contextlib.contextmanager
def interrupted_after(seconds):
    def interrupt(signum, frame):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, interrupt)
    signal.setitimer(signal.ITIMER_REAL, seconds)
    try:
        yield
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


@posix_signals
@pytest.mark.parametrize(
    "solve",
    [
        # Four billion states: seconds of work on every core, and a billion
        # on one thread, so that neither ends before the interrupt does.
        lambda: session_odds(0.01, 10000, 1000, 9000),
        lambda: session_odds(0.02, 10000, 1000, 9000, threads=1),
        # ... and several such solves on other threads.
        lambda: zedezor_exact.rank_base_units([0.02, 0.021, 0.022, 0.023], 10000, 1000, 9000),
    ],
    ids=["one solve", "one thread", "ranking"],
)
def test_ctrl_c_stops_a_long_solve_promptly(solve):
    started = time.monotonic()
    with interrupted_after(0.2), pytest.raises(KeyboardInterrupt):
        solve()
    # Long before the seconds the solve takes; how soon exactly (milliseconds)
    # is bench/interrupt.py's to measure, on a machine that is not shared and
    # a build without the sanitizers.
    assert time.monotonic() - started < 0.2 + 1.3
