"""Placing one bet: the host's plan, then chip selections, street clicks in
ascending street order and presses of the doubling control, with their pauses."""

import pytest

from fakehost import Exhausted
from livecase import FIBONACCI, bets, saved_balances

HOST = "'casino-7', 'table-3'"
CHIP = "click_at_base_unit('casino-7', 'table-3', 'EUR', {chip}, 100, 100, 'v2')"


def street_clicks(streets, times=1):
    return [call for s in streets for call in [f"click_on_triple({HOST}, {s})", "sleep(0.1)"] * times]


def first_bet(host):
    return [repr(call) for call in bets(host)[0]]


def test_chip_combination_clicks_every_chip_on_every_street_in_ascending_order(host, play):
    # {1: 2, 0.5: 1}: two chips of 1 on each street, street after street, then
    # one chip of 0.5 on each; pairs A and B are streets 1, 5, 9, 2, 6, 10.
    host.script("find_best_combination", {1: 2, 0.5: 1})
    play([1], goal=6, base_unit=2.5)
    assert first_bet(host) == [
        f"optimize_bet_placement({HOST}, 'EUR', 6, 15.0, 'v2')",
        f"find_best_combination({HOST}, 'EUR', 2.5, 'v2')",
        CHIP.format(chip=1),
        *street_clicks([1, 2, 5, 6, 9, 10], times=2),
        CHIP.format(chip=0.5),
        *street_clicks([1, 2, 5, 6, 9, 10]),
    ]
    assert host.sleeps()[:18] == [0.1] * 18


def test_chip_and_double_places_the_chips_then_presses_the_doubling_control(host, play):
    # The first answer only says which style; the second one is carried out.
    host.script("optimize_bet_placement", "chips and doubles", ([1, 0], [0, 3]))
    play([7], number=["Groups C and D", FIBONACCI], goal=6)
    plan = f"optimize_bet_placement({HOST}, 'EUR', 6, 6, 'v2')"
    assert first_bet(host) == [
        plan,
        plan,
        CHIP.format(chip=1),
        *street_clicks([3, 4, 7, 8, 11, 12]),
        # index 1 places no chip but still presses the control three times
        *[f"click_at_double({HOST}, 100, 'v2')", "sleep(0.2)"] * 3,
    ]


def test_each_step_of_a_chip_and_double_plan_places_then_doubles(host, play):
    host.script("optimize_bet_placement", None, ((5, 1), (1, 0)))
    play([1], goal=6)
    names = [call.split("(")[0] for call in first_bet(host)]
    assert names == (["optimize_bet_placement"] * 2
                     + ["click_at_base_unit"] + ["click_on_triple", "sleep"] * 6 + ["click_at_double", "sleep"]
                     + ["click_at_base_unit"] + ["click_on_triple", "sleep"] * 6)


@pytest.mark.parametrize(
    "plans",
    [
        ("Old way", {}),  # an empty combination
        (None, ([], [])),  # an empty plan
        (None, ([0, 0], [0, 0])),  # steps that do nothing
    ],
)
def test_a_plan_that_places_nothing_still_counts_as_a_bet(host, play, plans):
    plan, detail = plans
    if plan == "Old way":
        host.script("find_best_combination", detail)
    else:
        host.script("optimize_bet_placement", plan, detail)
    play([0], goal=6, max_loss=6)
    assert not host.calls("click_at_base_unit", "click_on_triple", "click_at_double")
    assert saved_balances(host) == [100, 94]


def test_stakes_are_rounded_to_cents_for_the_plan_and_the_street(host, play):
    # 6 x 0.1 and 0.6 / 6 are a little off in binary; the host gets cents.
    play([1], goal=0.6, base_unit=0.1)
    (calls,) = bets(host)
    assert calls[0].args[4] == 0.6 and calls[1].args[3] == 0.1


@pytest.mark.parametrize(
    "answer, error, message",
    [
        ("Old way?", ValueError, "too many values to unpack (expected 2)"),
        (([1], [0], [0]), ValueError, "too many values to unpack (expected 2)"),
        (([1],), ValueError, "need more than 1 value to unpack"),
        ((), ValueError, "need more than 0 values to unpack"),
        (iter([[1], [0], [0]]), ValueError, "too many values to unpack (expected 2)"),
        (5, TypeError, "'int' object is not iterable"),
        (([1, 1], [0]), IndexError, "list index out of range"),  # doubles shorter than bets
    ],
)
def test_a_plan_that_is_not_a_pair_of_sequences_ends_the_run(host, play, answer, error, message):
    host.script("optimize_bet_placement", "chips and doubles", answer)
    with pytest.raises(error) as caught:
        play([1], goal=6)
    assert str(caught.value) == message
    assert "send_email" not in host.names()


def test_a_plan_given_as_an_iterator_of_two_is_carried_out(host, play):
    host.script("optimize_bet_placement", "chips and doubles", iter([(2,), (1,)]))
    play([1], goal=6)
    assert [c.name for c in bets(host)[0]].count("click_on_triple") == 6
    assert host.calls("click_at_double")


def test_the_chip_selection_carries_the_balance_before_the_bet(host, play):
    with pytest.raises(Exhausted):
        play([0, 0], goal=100, max_loss=100)
    balances = [calls[2].args[4] for calls in bets(host)]
    assert balances == [100, 94, 82]


def test_a_count_that_is_not_an_integer_is_refused_like_range(host, play):
    host.script("find_best_combination", {1: 1.5})
    with pytest.raises(TypeError, match="'float' object cannot be interpreted as an integer"):
        play([1], goal=6)
    # the chip is selected before the count is used
    assert host.names()[-1] == "click_at_base_unit"
