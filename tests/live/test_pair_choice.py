""""Tarvin change streets": the first observation of the table, the choice of
the two groups missing longest, the watch that goes on until two groups have
shown, and the re-choice after every spin."""

import pytest

from livecase import CHANGE, MARTINGALE, bets, saved_balances, streets_clicked, streets_of

WINNER = {"AB": 1, "AC": 1, "AD": 1, "BC": 4, "BD": 4, "CD": 7}


@pytest.mark.parametrize(
    "results, pair",
    [
        ([17, 0, 5, 33, 2], "AD"),  # B, nothing, B again, C: the walk stops at 33
        ([36, 1], "BC"),
        ([20, 36, 1], "AB"),
        ([0, 0, 0, 7, 8, 9, 31, 4, 1], "AD"),  # zeros count for no group
        ([34, 35, 36, 10, 22, 12, 0, 2], "BC"),
    ],
)
def test_the_first_choice_bets_on_the_two_groups_missing_longest(host, play, results, pair):
    # The table shows results[1:] (padded with zeros to the 13 read); the
    # first observation then sees results[0] arrive.
    history = results[1:] + [0] * (13 - len(results) + 1)
    play([results[0], WINNER[pair]], history=history, number=[CHANGE, MARTINGALE], goal=6)
    assert streets_clicked(bets(host)[0]) == streets_of(*pair)
    assert saved_balances(host) == [100, 106.0]


def test_the_first_observation_reads_thirteen_results_then_the_next_one(host, play):
    play([0, 7], history=[36, 1] + [0] * 11, number=[CHANGE, MARTINGALE], goal=6)
    observed = [repr(call) for call in host.log[1:host.names().index("max_bets")]]
    assert observed == (
        ["can_I_bet('casino-7', 'table-3')"]
        + [f"result_check('casino-7', 'table-3', {k})" for k in range(1, 14)]
        + ["bet_time_closed('casino-7', 'table-3')", "can_I_bet('casino-7', 'table-3')",
           "result_check('casino-7', 'table-3', 1)"]
    )
    # 0, 36, 1 show D and A: the bet goes on B and C; 7 is in C and wins
    assert streets_clicked(bets(host)[0]) == streets_of("B", "C")
    assert saved_balances(host) == [100, 106.0]


def test_with_fewer_than_two_groups_seen_the_table_is_watched_until_there_are(host, play):
    # The first can_I_bet is false, so only one result is read; the watch then
    # takes each newly shown result, one poll per second, until a second group shows.
    host.script("can_I_bet", False)
    host.script("bet_time_closed", True, False)
    play([1, 0, 14, 5, 20], number=[CHANGE, MARTINGALE], goal=6)
    observed = host.names()[1:host.names().index("max_bets")]
    assert observed == [
        "can_I_bet", "bet_time_closed", "can_I_bet", "result_check",  # 1: A
        "sleep", "bet_time_closed",  # closed is false: nothing new to read
        "sleep", "bet_time_closed", "can_I_bet", "result_check",  # 0: no group
        "sleep", "bet_time_closed", "can_I_bet", "result_check",  # 14: A again
        "sleep", "bet_time_closed", "can_I_bet", "result_check",  # 5: B, the pair is C and D
    ]
    assert set(host.sleeps()[:4]) == {1}
    assert streets_clicked(bets(host)[0]) == streets_of("C", "D")
    assert saved_balances(host) == [100, 106.0]  # 20 is in C


def test_the_pair_is_chosen_again_after_every_spin(host, play):
    # Results 0, 36, 1 first: B and C. Each spin then hits one of the pair
    # bet on, which moves the pair away from that group.
    play([0, 20, 5, 36, 14], history=[36, 1] + [0] * 11, number=[CHANGE, MARTINGALE], goal=20)
    assert [streets_clicked(calls) for calls in bets(host)] == [
        streets_of("B", "C"),  # then 20 (C): C and D seen
        streets_of("A", "B"),  # then 5 (B): B and C seen
        streets_of("A", "D"),  # then 36 (D): D and B seen
        streets_of("A", "C"),  # then 14 (A) wins the goal
    ]
    # every spin was settled against the pair in force when it was read
    assert saved_balances(host) == [100, 106.0, 112.0, 118.0, 124.0]


def test_a_fixed_pair_is_never_observed_or_rechosen(host, play):
    play([13, 36, 0, 1], history=[4] * 13, goal=6, max_loss=100)
    assert "result_check" not in host.names()[:host.names().index("optimize_bet_placement")]
    assert all(streets_clicked(calls) == streets_of("A", "B") for calls in bets(host))
