"""Flat betting (the opening stake every spin) against the gambler's ruin."""

import math

import pytest

import zedezor_exact
from cents_oracle import least_cents_reaching

WHEELS = {"european": 18 / 37, "american": 18 / 38}


def gamblers_ruin(base_unit, initial_balance, goal, max_loss, p):
    """A walk of one stake a step, from `losses` steps above the stop to
    `wins` steps below the goal: its chance, expected steps and ends."""
    stake = round(6 * base_unit, 2)
    start = round(initial_balance, 2)
    target, floor = initial_balance + goal, initial_balance - max_loss
    wins = max(0, math.ceil((least_cents_reaching(target) - round(start * 100)) / round(stake * 100)))
    losses = 0  # the floor's own test, at each balance the walk can reach
    while round(start - losses * stake, 2) - stake >= floor:
        losses += 1
    if wins == 0:
        return 1.0, 0.0, start
    if losses == 0:
        return 0.0, 0.0, start
    q = 1 - p
    r, whole = q / p, losses + wins
    # (1 - r**losses) / (1 - r**whole), kept finite for walks thousands of steps deep
    chance = r ** (losses - whole) * (1 - r**-losses) / (1 - r**-whole)
    spins = losses / (q - p) - whole / (q - p) * chance
    final = chance * (start + wins * stake) + (1 - chance) * (start - losses * stake)
    return chance, spins, final


CASES = [
    (1, 1000, 100, 500),  # 39.62 %
    (1, 100, 10, 30),
    (0.5, 200, 20, 50),
    (0.015, 10, 1, 3),  # a stake of 0.09
    (0.07, 33.333, 4.444, 12.5),  # balance rounded at the start, goal and floor not
    (2.5, 1000, 50, 300),
    (1, 100, 6, 6),  # one spin either way
    (1, 100, 3, 5),  # no bet: the floor allows none
    (1, 10**4, 100, 3000),  # 500 losses deep: long tridiagonal parts
    (1, 10**4, 100, 9000),  # 1500 deep: a band solve of 1500 states a level
    (0.01, 11000, 0.12, 11000),  # 183333 deep: one part longer than any dense solve's band
]


@pytest.mark.parametrize("wheel", WHEELS)
@pytest.mark.parametrize("amounts", CASES)
def test_flat_betting_is_the_gamblers_ruin(amounts, wheel):
    chance, spins, final = gamblers_ruin(*amounts, WHEELS[wheel])
    odds = zedezor_exact.session_odds(*amounts, progression="flat", wheel=wheel)
    assert odds.chance == pytest.approx(chance, abs=1e-12)
    assert odds.expected_spins == pytest.approx(spins, rel=1e-10, abs=1e-10)
    assert odds.expected_final_balance == pytest.approx(final, rel=1e-12)
    assert odds.expected_stake == pytest.approx(round(6 * amounts[0], 2) * spins, rel=1e-10, abs=1e-10)
    assert len(odds.final_balances) <= 2


def test_the_issue_amounts():
    assert zedezor_exact.session_odds(1, 1000, 100, 500, progression="flat").chance == pytest.approx(0.3962, abs=5e-5)


def test_flat_betting_at_a_table_limit_stops_before_a_stake_above_it():
    # A stake of 6 is 1 a street: above a limit of 0.5 no spin is played.
    stopped = zedezor_exact.session_odds(1, 100, 10, 30, progression="flat", table_limit=0.5)
    assert (stopped.chance, stopped.chance_table_limit, stopped.expected_spins) == (0, 1, 0)
    within = zedezor_exact.session_odds(1, 100, 10, 30, progression="flat", table_limit=1)
    assert within == zedezor_exact.session_odds(1, 100, 10, 30, progression="flat")


@pytest.mark.parametrize("wheel", WHEELS)
def test_the_estimate_plays_flat_betting(wheel):
    exact = zedezor_exact.session_odds(1, 1000, 100, 500, progression="flat", wheel=wheel)
    found = zedezor_exact.estimate(1, 1000, 100, 500, progression="flat", wheel=wheel, seed=7)
    assert found.low <= exact.percentage <= found.high


def test_flat_is_named_among_the_progressions():
    assert zedezor_exact.PROGRESSIONS["flat"] == "flat"
    ranked = zedezor_exact.rank_base_units([1, 2, 5], 1000, 100, 500, progression="flat")
    # Fewer, larger bets lose less to the edge on the way: the largest stake first.
    assert [entry.base_unit for entry in ranked] == [5, 2, 1]
