"""What the solver refuses, and how it says so."""

import decimal
import fractions
import resource

import numpy as np
import pytest

import zedezor_exact
from zedezor_exact import ChainTooLargeError, session_odds


def test_chain_above_the_bound_is_refused_naming_the_bound():
    with pytest.raises(ChainTooLargeError, match=r"more than 1000 states"):
        session_odds(1, 10000, 100, 9000, max_states=1000)


def test_bound_is_exact_to_one_state():
    states = session_odds(1, 10000, 100, 9000).states
    assert session_odds(1, 10000, 100, 9000, max_states=states).states == states
    with pytest.raises(ChainTooLargeError, match=f"more than {states - 1} states"):
        session_odds(1, 10000, 100, 9000, max_states=states - 1)


def test_default_bound_refuses_before_memory_runs_out():
    # Cent-sized base units over a wide floor: far more than a million states.
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    with pytest.raises(ChainTooLargeError, match=f"more than {zedezor_exact.DEFAULT_MAX_STATES} states"):
        session_odds(0.01, 1000, 10, 900)
    grown_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
    assert grown_kib < 300 * 1024  # about 100 bytes a state, a million states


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
        (1, 2**41, ValueError, r"initial_balance 2199023255552 is out of range"),
        (1, 1e13, ValueError, r"out of range: amounts up to 2\*\*40"),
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


def test_zero_opening_stake_is_refused_as_by_the_simulator():
    with pytest.raises(ValueError, match=r"opening stake round\(6 \* base_unit, 2\) of 0"):
        session_odds(0.0008, 100, 10, 30)
    # ... but only when a spin would be played: here the goal is already met.
    assert session_odds(0.0008, 100, 0, 30).chance == 1.0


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
        ({"max_states": 0}, ValueError, r"max_states must be from 1"),
        ({"max_states": 1.5}, TypeError, r"max_states must be an int"),
    ],
)
def test_options_are_checked(options, error, message):
    with pytest.raises(error, match=message):
        session_odds(1, 100, 10, 30, **options)


def test_progression_by_the_strategy_option_values():
    assert session_odds(1, 100, 10, 30, progression="Tarvin Zedezor Martingale") == session_odds(
        1, 100, 10, 30, progression="martingale"
    )
    assert session_odds(1, 100, 10, 30, progression="Tarvin Zedezor Fibonacci") == session_odds(1, 100, 10, 30)


def test_four_positional_arguments_and_no_more():
    with pytest.raises(TypeError):
        session_odds(1, 100, 10, 30, "martingale")


def test_long_exploration_can_be_interrupted():
    import signal
    import time

    def interrupt(signum, frame):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, interrupt)
    signal.setitimer(signal.ITIMER_REAL, 0.05)
    started = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            # Millions of states: seconds of work if the signal went unheard.
            session_odds(0.01, 1000, 10, 900, max_states=3_000_000)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert time.monotonic() - started < 0.8
