"""The exact ranking of candidate base units, and the interval of an
estimate."""

import math
import random

import pytest

import zedezor_exact
from zedezor_exact import rank_base_units, session_odds, wilson_interval


def test_ranking_orders_by_the_exact_chance_of_each_candidate():
    candidates = [0.25, 0.5, 1, 2, 5, 10]
    ranked = rank_base_units(candidates, 100, 10, 30)
    assert sorted(entry.index for entry in ranked) == list(range(len(candidates)))
    for entry in ranked:
        assert entry.base_unit is candidates[entry.index]
        assert entry.odds == session_odds(entry.base_unit, 100, 10, 30)
    chances = [entry.odds.chance for entry in ranked]
    assert chances == sorted(chances, reverse=True)
    assert [entry.base_unit for entry in ranked[:2]] == [2, 0.25]  # 64.85 % and 64.71 %


def test_ranking_passes_the_options_on():
    ranked = rank_base_units([1, 2], 1000, 6, 90, progression="martingale", table_limit=4)
    assert [entry.odds for entry in sorted(ranked, key=lambda e: e.index)] == [
        session_odds(1, 1000, 6, 90, progression="martingale", table_limit=4),
        session_odds(2, 1000, 6, 90, progression="martingale", table_limit=4),
    ]


def test_equal_chances_keep_the_candidates_order():
    ranked = rank_base_units([5, 1, 1.0, 5.0], 100, 10, 30)
    assert [entry.index for entry in ranked] == [1, 2, 0, 3]


def test_candidate_that_does_not_fit_counts_as_zero():
    # 10 is above the goal of 5, so the search never estimates it, although
    # its session could be played; 1 fits but its opening stake of 6 is
    # above max_loss: 0 % either way. Of equal zeros the first listed wins.
    ranked = rank_base_units([10, 1], 100, 5, 5.5)
    assert [(entry.base_unit, entry.fits) for entry in ranked] == [(10, False), (1, True)]
    # 6 does not fit either, yet it can be played (one win of 36 reaches the
    # goal): ranked as 0 behind 0.5, with its own chance kept all the same.
    ranked = rank_base_units([6, 0.5], 100, 5, 40)
    assert [entry.base_unit for entry in ranked] == [0.5, 6]
    assert ranked[1].odds.chance == pytest.approx(18 / 37)


def test_empty_candidate_list_is_refused():
    with pytest.raises(ValueError, match="no candidate"):
        rank_base_units([], 100, 10, 30)


def test_the_search_picks_the_exact_best_when_chances_are_far_apart(monkeypatch, capsys):
    import fakehost
    import Tarvin_Zedezor

    candidates = [1, 2, 5, 10]  # 61.2 %, 64.8 %, 48.6 %, 0 %: 2 leads by seven standard errors
    host = fakehost.FakeHost().respond("get_base_units", lambda casino, table, currency: candidates)
    host.install(Tarvin_Zedezor, monkeypatch)
    saved = random.getstate()
    random.seed(11)
    try:
        chosen, estimate = Tarvin_Zedezor.Tarvin_Zedezor_Optimal_Base_Unit("casino", "table", "EUR", 100, 10, 30, "u")
    finally:
        random.setstate(saved)
    best = rank_base_units(candidates, 100, 10, 30)[0]
    assert chosen == best.base_unit == 2
    low, high = wilson_interval(estimate)
    assert low - 1 <= best.odds.percentage <= high + 1


# ---- Wilson interval ---------------------------------------------------------

Z95 = 1.959963984540054


@pytest.mark.parametrize("percentage", [0.0, 0.01, 3.5, 48.73, 50.0, 74.66, 99.99, 100.0])
def test_wilson_ends_are_where_the_score_test_turns(percentage):
    # The Wilson interval is the set of true shares p with
    # |estimate - p| <= z * sqrt(p (1 - p) / n): its ends solve the equality.
    n = 10000
    share = percentage / 100
    low, high = wilson_interval(percentage)
    for end in (low / 100, high / 100):
        if end in (0.0, 1.0) and end == share:
            continue
        assert abs(share - end) == pytest.approx(Z95 * math.sqrt(end * (1 - end) / n), rel=1e-9)
    assert low <= percentage <= high


def test_wilson_known_values():
    assert wilson_interval(0.0) == pytest.approx((0.0, 100 * Z95**2 / (10000 + Z95**2)))
    assert wilson_interval(100.0) == pytest.approx((100 * 10000 / (10000 + Z95**2), 100.0))
    low, high = wilson_interval(50.0)
    assert (round(low, 2), round(high, 2)) == (49.02, 50.98)
    assert wilson_interval(30.0) == pytest.approx(tuple(100 - end for end in reversed(wilson_interval(70.0))))


def test_wilson_narrows_with_more_sessions():
    wide = wilson_interval(60.0, 1000)
    narrow = wilson_interval(60.0, 100000)
    assert wide[0] < narrow[0] < 60 < narrow[1] < wide[1]


@pytest.mark.parametrize(
    "args, error",
    [((-0.01,), ValueError), ((100.5,), ValueError), (("50",), TypeError), ((None,), TypeError),
     ((50, 0), ValueError), ((50, 10.0), TypeError), ((float("nan"),), ValueError)],
)
def test_wilson_refuses_what_is_no_estimate(args, error):
    with pytest.raises(error):
        wilson_interval(*args)


def test_module_reexports():
    assert zedezor_exact.TOLERANCE == 1e-12
    assert zedezor_exact.SESSIONS == 10000
