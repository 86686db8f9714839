"""The betting loop: its three continue conditions, the rounds in which the
table does not take bets, and the amounts handed to the host, which keep the
caller's number types."""

from decimal import Decimal
from fractions import Fraction

import pytest

from livecase import FIBONACCI, MARTINGALE, bets, outcome, saved_balances


@pytest.mark.parametrize(
    "arguments, table_limit, spins, placed, word",
    [
        # the goal reached exactly: no further bet
        (dict(goal=6), 1000, [1], 1, "Won"),
        # the floor: 100 - 6 is still 94, so one bet; after it 94 - 6 is not
        (dict(max_loss=6, number=["Groups A and B", FIBONACCI]), 1000, [0], 1, "Lost"),
        (dict(max_loss=5.99), 1000, [], 0, "Tied"),
        # the table limit per street: round(600 / 6, 2) = 100
        (dict(base_unit=100, initial_balance=1000, goal=100, max_loss=1000), 99.99, [], 0, "Table Limit"),
        (dict(base_unit=100, initial_balance=1000, goal=100, max_loss=1000), 100, [1], 1, "Won"),
        # Martingale stakes per street 1, 2, 4: the third exceeds a limit of 3
        (dict(max_loss=1000, goal=100), 3, [0, 0], 2, "Table Limit"),
    ],
)
def test_the_loop_goes_on_while_goal_floor_and_table_limit_allow(host, play, arguments, table_limit, spins,
                                                                 placed, word):
    host.table_limit = table_limit
    play(spins, **arguments)
    assert len(bets(host)) == placed
    assert outcome(host) == word


def test_the_table_limit_is_asked_only_when_goal_and_floor_allow_a_round(host, play):
    play([0, 0, 1], goal=6)  # three rounds, then the goal
    names = host.names()
    assert names.count("max_bets") == 3
    # asked at the start of every round, before its can_I_bet
    rounds = [i for i, n in enumerate(names) if n == "max_bets"]
    assert all(names[i + 1] == "can_I_bet" for i in rounds)


def test_one_round_in_order(host, play):
    host.script("find_best_combination", {})
    play([1], goal=6)
    assert host.names() == [
        "is_light",
        "max_bets", "can_I_bet", "optimize_bet_placement", "find_best_combination",
        "bet_time_closed", "can_I_bet", "result_check", "sleep",
        "format_time", "save_balance", "save_balance", "save_data", "send_email",
    ]
    assert host.sleeps() == [1]


def test_a_round_in_which_the_table_takes_no_bet_places_and_records_nothing(host, play):
    # Round 1: can_I_bet is false. Its spin carried no chips, so it neither
    # pays nor moves the progression. Round 2 bets; being past the first
    # round, it redraws the graph with its single point.
    host.script("can_I_bet", False)
    play([1, 0], number=["Groups A and B", FIBONACCI], max_loss=6, liveStats=True)
    assert len(bets(host)) == 1
    redraws = [call.args for call in host.calls("update_graph")]
    assert redraws[1] == ("Tarvin Zedezor", [0], [100], 6)
    assert saved_balances(host) == [100, 94]
    assert host.args("save_balance")[0] == ([0, 1],)
    assert outcome(host) == "Lost"


def test_a_bet_is_settled_when_its_spin_shows_in_a_later_round_and_not_doubled(host, play):
    # Round 1 bets, but the table answers at once that betting has not closed
    # yet, and it still takes bets: round 2 must not put a second bet on the
    # same spin; it sees the spin of round 1's bet and settles it.
    host.script("bet_time_closed", False)
    play([1], goal=6)
    assert len(bets(host)) == 1
    assert saved_balances(host) == [100, 106.0]
    assert outcome(host) == "Won"


@pytest.mark.parametrize(
    "amounts, balances",
    [
        # ints stay ints until a win's division by 6 makes the balance a float
        (dict(base_unit=1, initial_balance=100, goal=6, max_loss=100), [100, 94, 82, 58, 106.0]),
        (dict(base_unit=Fraction(1, 2), initial_balance=Fraction(100), goal=Fraction(3), max_loss=Fraction(50)),
         [Fraction(100), Fraction(97), Fraction(91), Fraction(79), Fraction(103)]),
        (dict(base_unit=Decimal("0.5"), initial_balance=Decimal("100.00"), goal=Decimal(3), max_loss=Decimal(50)),
         [Decimal("100.00"), Decimal("97.00"), Decimal("91.00"), Decimal("79.00"), Decimal("103.00")]),
    ],
)
def test_amounts_handed_to_the_host_keep_the_callers_types(host, play, amounts, balances):
    play([0, 0, 0, 1], number=["Groups A and B", MARTINGALE], **amounts)
    saved = saved_balances(host)
    assert saved == balances
    assert [type(b) for b in saved] == [type(b) for b in balances]
    stakes = [args[4] for args in host.args("optimize_bet_placement")]
    assert {type(s) for s in stakes} == {type(amounts["base_unit"])}
    args = host.calls("send_email")[0].args
    # the caller's own objects, passed on as they came
    assert args[5] is amounts["base_unit"] and args[6] is amounts["initial_balance"] and args[8] is amounts["goal"]
    assert host.calls("click_at_base_unit")[0].args[5] is amounts["initial_balance"]


def test_a_loss_past_the_last_martingale_entry_ends_the_run_with_index_error(host, play):
    host.table_limit = 10**9
    with pytest.raises(IndexError, match="list index out of range"):
        play([0] * 20, max_loss=10**9, goal=10**9)
    assert len(bets(host)) == 20
