"""Why a session ended: the stake that would have come next, replayed from
which bets won, and the first stop condition it meets, told with its figures."""

import pytest

from sandbox.ending import explain, stakes
from sandbox.terms import Terms

MARTINGALE, FIBONACCI = "Tarvin Zedezor Martingale", "Tarvin Zedezor Fibonacci"


@pytest.mark.parametrize("progression, won, expected", [
    (MARTINGALE, [False, False, False, True], [6, 12, 24, 48, 6]),
    (FIBONACCI, [False, False, False, True, True], [6, 6, 12, 18, 12, 6]),
    (FIBONACCI, [False, True], [6, 6, 6]),   # a win at counter 1 wins the losses back
    (FIBONACCI, [], [6]),
])
def test_stakes_follow_the_progression(progression, won, expected):
    assert stakes(Terms(1, 100, 50, 100, progression=progression), won) == expected


def test_stakes_keep_the_strategy_rounding():
    assert stakes(Terms(0.1, 100, 50, 100), [False, False, False]) == [0.6, 0.6, 1.2, 1.8]


@pytest.mark.parametrize("terms, balance, next_stake, limit, cause, figures", [
    (Terms(1, 100, 50, 100), 154.0, 6, 500, "goal", ["154.00", "150.00"]),
    # Ahead of the start, yet the next stake would pass the floor.
    (Terms(1, 100, 1e6, 10), 120.0, 36, 500, "loss floor", ["36.00", "120.00", "84.00", "90.00"]),
    # A loss limit below the first stake: no bet at all.
    (Terms(1, 100, 50, 5), 100, 6, 500, "loss floor", ["6.00", "100.00", "94.00", "95.00"]),
    (Terms(100, 10_000, 5_000, 10_000), 9_400.0, 600, 99.99, "table limit", ["600.00", "100.00", "99.99"]),
])
def test_the_first_stop_condition_that_holds_is_named_with_its_figures(terms, balance, next_stake, limit, cause,
                                                                       figures):
    ending = explain(terms, balance, next_stake, limit)
    assert ending.cause == cause and ending.next_stake == next_stake
    assert all(figure in ending.reason for figure in figures), ending.reason


def test_a_session_that_placed_no_bet_names_its_first_stake():
    assert explain(Terms(1, 100, 50, 5), 100, 6, 500, played=False).reason.startswith("the first stake of 6.00 ")


def test_a_table_limit_the_stake_stays_within_is_no_reason():
    assert explain(Terms(100, 10_000, 5_000, 10_000), 9_400.0, 600, 100).cause == "unknown"
