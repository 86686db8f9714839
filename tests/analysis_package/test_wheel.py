"""The double-zero wheel: the exact solve, the bound, flat betting and the
estimate on 38 pockets."""

import random

import pytest

import zedezor_exact
from zedezor_exact import estimate, session_odds


def test_the_issue_amounts():
    odds = session_odds(1, 1000, 100, 500, wheel="american")
    assert odds.chance == pytest.approx(0.6976, abs=5e-5)
    assert odds.chance < session_odds(1, 1000, 100, 500).chance
    assert odds.wheel == "american" and odds.house_edge == 2 / 38


@pytest.mark.parametrize(
    "amounts, options",
    [
        ((1, 1000, 100, 500), {}),
        ((1, 1000, 100, 500), {"progression": "martingale"}),
        ((1, 1000, 100, 500), {"progression": "flat"}),
        ((2.5, 1000, 50, 300), {"table_limit": 10}),
    ],
)
def test_the_estimate_agrees_with_the_exact_chance(amounts, options):
    exact = session_odds(*amounts, wheel="american", **options)
    found = estimate(*amounts, wheel="american", seed=3, **options)
    assert found.low <= exact.percentage <= found.high


def test_spins_are_drawn_as_randint_0_37_and_37_is_double_zero():
    class Counted(random.Random):
        drawn = []

        def randint(self, a, b):
            number = super().randint(a, b)
            Counted.drawn.append((a, b, number))
            return number

    plain, counted = random.Random(9), Counted(9)
    # The native draws and the called ones are the same spins.
    assert estimate(1, 100, 10, 30, wheel="american", rng=counted) == estimate(1, 100, 10, 30, wheel="american", rng=plain)
    assert counted.getstate() == plain.getstate()
    assert {(a, b) for a, b, _ in Counted.drawn} == {(0, 37)}
    assert 37 in {number for _, _, number in Counted.drawn}


def test_a_generator_always_drawing_double_zero_never_wins():
    class DoubleZero(random.Random):
        def randint(self, a, b):
            return 37

    assert estimate(1, 100, 10, 30, wheel="american", rng=DoubleZero(), sessions=50).reached == 0


@pytest.mark.parametrize(
    "call",
    [
        lambda: session_odds(1, 1000, 100, 500, wheel="french"),
        lambda: estimate(1, 1000, 100, 500, wheel=None),
        lambda: zedezor_exact.rank_base_units([1], 1000, 100, 500, wheel="double"),
        lambda: zedezor_exact.solve_all([1], 1000, 100, 500, wheel="European"),
    ],
)
def test_an_unknown_wheel_is_refused(call):
    with pytest.raises(ValueError, match="wheel must be one of 'european', 'american'"):
        call()
