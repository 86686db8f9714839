"""Sessions small enough to solve on paper, against the exact solver."""

import math

import pytest

import zedezor_exact

P, Q = 18 / 37, 19 / 37


def odds(*amounts, **options):
    return zedezor_exact.session_odds(*amounts, **options)


def figures(result):
    return (result.chance, result.expected_spins, result.expected_stake, result.expected_final_balance)


def assert_figures(result, chance, spins, stake, final):
    assert figures(result) == pytest.approx((chance, spins, stake, final), rel=1e-12, abs=1e-12)


@pytest.mark.parametrize("progression", ["fibonacci", "martingale"])
def test_goal_one_win_away_floor_one_loss_away(progression):
    # 100 -> 106 on a win (goal), -> 94 on a loss, where the next stake of 6
    # (Fibonacci) or 12 (Martingale) would breach the floor of 94.
    result = odds(1, 100, 6, 6, progression=progression)
    assert_figures(result, P, 1, 6, 106 * P + 94 * Q)
    assert result.states == 3


def test_goal_one_win_away_with_room_for_a_second_loss():
    # Fibonacci: a loss leaves 94 with a stake of 6 again; winning it gives
    # 100 = last_balance, which wins the loss back: the session is at its
    # start again. A second loss (88, next stake 12) meets the floor of 88.
    result = odds(1, 100, 6, 12)
    again = 1 - Q * P
    assert_figures(result, P / again, (1 + Q) / again, 6 * (1 + Q) / again, (106 * P + 88 * Q * Q) / again)
    assert result.states == 4


def test_same_amounts_with_martingale_stop_after_one_loss():
    # The Martingale stake after one loss is 12: 94 - 12 is below the floor.
    assert_figures(odds(1, 100, 6, 12, progression="martingale"), P, 1, 6, 106 * P + 94 * Q)


def test_floor_one_loss_away_goal_two_wins_away_martingale():
    # A loss at 100 leaves 94 and a stake of 12; after a win (106, stake 6)
    # a loss leaves 100 and a stake of 12 again: one loss ends the session,
    # two wins in a row reach 112.
    result = odds(1, 100, 12, 6, progression="martingale")
    assert_figures(result, P * P, 1 + P, 6 + 6 * P, 112 * P * P + 100 * P * Q + 94 * Q)


def test_floor_one_loss_away_goal_two_wins_away_fibonacci():
    # As above, except that after the first win a loss keeps the stake at 6
    # (counter 1): at 100 the floor of 94 still allows it, and winning it
    # gives 106 again, where the session already was.
    result = odds(1, 100, 12, 6)
    again = 1 - P * Q
    at_106 = (112 * P + 94 * Q * Q) / again
    spins = 1 + P * (1 + Q) / again
    assert_figures(result, P * P / again, spins, 6 * spins, P * at_106 + 94 * Q)
    assert result.states == 6


def test_martingale_three_losses_then_a_win_gets_them_back():
    # From 1000: losses of 6, 12, 24 leave 958 and a stake of 48, which the
    # floor of 910 still allows; winning it gives 1006, the goal. A fourth
    # loss leaves 910 with a stake of 96: the session stops there.
    result = odds(1, 1000, 6, 90, progression="martingale")
    assert_figures(
        result,
        1 - Q**4,
        1 + Q + Q**2 + Q**3,
        6 + 12 * Q + 24 * Q**2 + 48 * Q**3,
        1006 * (1 - Q**4) + 910 * Q**4,
    )
    # Four playing states (counters 0 to 3), the goal (every win ends at
    # 1006 with the progression reset: one state) and the floor.
    assert result.states == 6


@pytest.mark.parametrize(
    "table_limit, losses_allowed",
    [
        (None, 4),
        (8, 4),  # the fourth stake is 48, 8 per street: allowed
        (7.99, 3),  # ... now refused
        (4, 3),
        (1, 1),  # only the first stake, 1 per street
        (0.99, 0),  # not even the first: no spin
    ],
)
def test_table_limit_stops_before_a_stake_above_it(table_limit, losses_allowed):
    result = odds(1, 1000, 6, 90, progression="martingale", table_limit=table_limit)
    stakes = [6, 12, 24, 48][:losses_allowed]
    chance = 1 - Q**losses_allowed
    spins = sum(Q**k for k in range(losses_allowed))
    stake = sum(s * Q**k for k, s in enumerate(stakes))
    final = 1006 * chance + (1000 - sum(stakes)) * Q**losses_allowed
    assert_figures(result, chance, spins, stake, final)
    # The whole answer: the session stops after k spins with probability
    # Q^(k-1) P for k below the losses allowed, all losses stop it at the
    # floor (four) or at the table (fewer).
    stopped = Q**losses_allowed
    at_table = 0.0 if losses_allowed == 4 else stopped
    assert (result.chance_loss_floor, result.chance_table_limit) == pytest.approx((stopped - at_table, at_table))
    lengths = {k: Q ** (k - 1) * P for k in range(1, losses_allowed)}
    if losses_allowed:
        lengths[losses_allowed] = Q ** (losses_allowed - 1)
    second = sum(k * k * p for k, p in lengths.items())
    assert result.spins_sd == pytest.approx(math.sqrt(max(0.0, second - spins**2)), abs=1e-12)
    ends = {1006: chance, 1000 - sum(stakes): stopped} if losses_allowed else {1000: 1.0}
    assert dict(result.final_balances) == pytest.approx(ends, rel=1e-12)


def test_whole_answer_of_a_session_that_can_return_to_its_start():
    # As in test_goal_one_win_away_with_room_for_a_second_loss: a round is a
    # win (1 spin, goal), two losses (2 spins, floor) or a loss and a win
    # (2 spins, back at the start).
    result = odds(1, 100, 6, 12)
    again = 1 - Q * P
    assert dict(result.final_balances) == pytest.approx({88: Q * Q / again, 106: P / again}, rel=1e-12)
    assert (result.chance, result.chance_loss_floor, result.chance_table_limit) == pytest.approx(
        (P / again, Q * Q / again, 0.0), rel=1e-12
    )
    spins = (1 + Q) / again
    second = (P + 4 * Q * Q + Q * P * (4 + 4 * spins)) / again
    assert result.spins_sd == pytest.approx(math.sqrt(second - spins**2), rel=1e-12)


@pytest.mark.parametrize(
    "amounts, chance",
    [
        ((1, 100, 0, 50), 1.0),  # the goal is reached before any spin
        ((1, 100, 10, 0), 0.0),  # the first stake would breach the floor
        ((1, 100, 10, 5), 0.0),  # max_loss below the opening stake of 6
    ],
)
def test_sessions_without_a_spin(amounts, chance):
    result = odds(*amounts)
    assert figures(result) == (chance, 0.0, 0.0, 100.0)
    assert result.states == 1
