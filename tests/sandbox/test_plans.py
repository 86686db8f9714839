"""Placement plans: carried out the strategy's way, either kind puts exactly
the asked stake on a street, and the host picks doubling only when it saves
clicks."""

import pytest

from sandbox import plans
from sandbox.table import DEFAULT_CHIPS

CHIPS = plans.ChipSet(DEFAULT_CHIPS)


def carried_out(plan, per_street_cents):
    """(cents on one street, clicks for six streets) when the plan is carried out."""
    if plan == plans.OLD_WAY:
        combination = plans.combination(CHIPS, per_street_cents)
        return (sum(plans.to_cents(chip) * count for chip, count in combination.items()),
                6 * sum(combination.values()))
    bets, doubles = plan
    assert len(bets) == len(doubles)
    on_street, clicks = 0, 0
    for chip, presses in zip(bets, doubles):
        if chip != 0:
            on_street += plans.to_cents(chip)
            clicks += 6
        on_street *= 2 ** presses
        clicks += presses
    return on_street, clicks


def test_every_stake_a_tenth_apart_up_to_the_limit_comes_out_exact():
    kinds = set()
    for cents in range(10, 50001, 10):
        plan = plans.placement(CHIPS, cents)
        placed, clicks = carried_out(plan, cents)
        assert placed == cents, (cents, plan)
        plain = 6 * sum(plans.combination(CHIPS, cents).values())
        assert clicks < plain if plan != plans.OLD_WAY else clicks == plain
        kinds.add(plan == plans.OLD_WAY)
    assert kinds == {True, False}


@pytest.mark.parametrize("cents, plan", [
    (100, plans.OLD_WAY),                # a single chip
    (300, plans.OLD_WAY),                # 2 + 1: no doubling helps
    (800, ([2, 0], [0, 2])),             # 2, doubled twice
    (1300, ([2, 0, 5], [0, 2, 0])),      # 2 doubled twice, then 5: 14 clicks, not 18
    (25600, ([2, 0], [0, 7])),           # a Martingale stake
])
def test_plan_shapes(cents, plan):
    assert plans.placement(CHIPS, cents) == plan


def test_chip_values_are_the_tables_own_objects():
    combination = plans.combination(CHIPS, 1780)   # 17.80 = 10 + 5 + 2 + 0.5 + 0.2 + 0.1
    assert combination == {10: 1, 5: 1, 2: 1, 0.5: 1, 0.2: 1, 0.1: 1}
    assert [type(chip) for chip in combination] == [int, int, int, float, float, float]


def test_fewest_chips_is_exact_where_greedy_is_not():
    odd = plans.ChipSet([1, 3, 4])
    assert odd.fewest_chips(600) == [(300, 2)]    # greedy would take 4 + 1 + 1
    assert plans.ChipSet([2, 5]).fewest_chips(300) is None


@pytest.mark.parametrize("amount, cents", [(0.1, 10), (6, 600), (0.6000000000000001, 60), (1 / 6 * 6, 100)])
def test_to_cents(amount, cents):
    assert plans.to_cents(amount) == cents


@pytest.mark.parametrize("amount, error", [(0.125, ValueError), ("1", TypeError), (None, TypeError)])
def test_to_cents_refuses(amount, error):
    with pytest.raises(error):
        plans.to_cents(amount)
