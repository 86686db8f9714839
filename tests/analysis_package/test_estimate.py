"""zedezor_exact.estimate(): the strategy's own simulation, from the analysis
package, on a given generator."""

import os
import random
import time
import types

import pytest

import zedezor_exact
from zedezor_exact import estimate

AMOUNTS = [
    (1, 1000, 100, 500),
    (0.5, 200, 20, 100),
    (0.0625, 100.125, 10, 50),  # stakes and balances on binary half cents
    (2, 100, 10, 30),
    (7, 100.5, 12.25, 40.5),
    (1, 100, 0, 30),  # the goal met before a spin
    (1, 10**10, 100, 9000),  # beyond the cent sessions' bounds: the model's doubles
]


@pytest.mark.parametrize("amounts", AMOUNTS)
@pytest.mark.parametrize("seed", [0, 3, 2024])
def test_same_percentage_and_generator_state_as_the_strategy(tz, amounts, seed):
    saved = random.getstate()
    try:
        random.seed(seed)
        expected = tz.Tarvin_Zedezor_Percentage(*amounts, "user", True)
        after = random.getstate()
    finally:
        random.setstate(saved)
    rng = random.Random(seed)
    found = estimate(*amounts, rng=rng)
    assert found.percentage == expected
    assert rng.getstate() == after
    assert found.reached == round(found.percentage * 100) and found.sessions == 10000


def test_any_other_generator_is_called_at_every_spin():
    class Counted(random.Random):
        calls = 0

        def randint(self, a, b):
            Counted.calls += 1
            return super().randint(a, b)

    plain, counted = random.Random(5), Counted(5)
    assert estimate(1, 100, 10, 30, rng=counted) == estimate(1, 100, 10, 30, rng=plain)
    assert Counted.calls > 10000 and counted.getstate() == plain.getstate()


# A generator whose randint was replaced (here: always 0, so no session
# wins) must be called, not drawn from natively, wherever the replacement
# happened; and the strategy's estimate, handed the same generator as its
# `random`, must say the same. (Replaced before the package loads is the
# case a test of its own pieces would take for the standard ones.)
PATCHED_RANDINT = """
import random, types
{before}
import zedezor_exact, Tarvin_Zedezor
{after}
rng = random.Random(7)
found = zedezor_exact.estimate(1, 1000, 100, 500, rng=rng)
Tarvin_Zedezor.random = types.SimpleNamespace(randint=random.Random(7).randint)
print(found.percentage, Tarvin_Zedezor.Tarvin_Zedezor_Percentage(1, 1000, 100, 500, "user", True))
"""
PATCH = "random.Random.randint = lambda self, a, b: 0"


@pytest.mark.parametrize("before, after", [(PATCH, ""), ("", PATCH)], ids=["patched-before-import", "patched-after"])
def test_a_replaced_randint_is_called_by_both_estimates(python, before, after):
    result = python(PATCHED_RANDINT.format(before=before, after=after))
    assert result.stdout.split() == ["0.0", "0.0"]


def test_a_generator_with_a_replaced_randint_of_its_own_is_called():
    rng = random.Random(3)
    rng.randint = lambda a, b: 0
    assert estimate(1, 1000, 100, 500, rng=rng).percentage == 0.0


@pytest.mark.parametrize(
    "options",
    [
        {"progression": "martingale"},
        {"table_limit": 5},
        {"progression": "martingale", "table_limit": 20},
    ],
)
def test_martingale_and_table_limits_agree_with_the_exact_chance(options):
    exact = zedezor_exact.session_odds(1, 1000, 100, 500, **options)
    found = estimate(1, 1000, 100, 500, seed=11, **options)
    assert found.low <= exact.percentage <= found.high
    assert found.high - found.low < 2


def test_seed_and_sessions():
    assert estimate(1, 100, 10, 30, seed=4) == estimate(1, 100, 10, 30, rng=random.Random(4))
    small = estimate(1, 100, 10, 30, seed=4, sessions=7)
    assert small.sessions == 7 and small.percentage == round(small.reached * 100 / 7, 2)
    assert (small.low, small.high) == zedezor_exact.wilson_interval(100 * small.reached / 7, 7)


class Slow(random.Random):
    """A generator that takes a millisecond a spin."""

    def randint(self, a, b):
        time.sleep(0.001)
        return super().randint(a, b)


# Natively drawn (without the interpreter lock) and called at every spin,
# each taking a few tenths of a second.
PLAYED_FOR_A_WHILE = [(random.Random, (0.1, 10000, 1000, 9000), 8000), (Slow, (1, 100, 10, 30), 40)]


@pytest.mark.parametrize("rng, amounts, sessions", PLAYED_FOR_A_WHILE, ids=["native", "called"])
def test_progress_reports_as_the_sessions_play_without_changing_them(rng, amounts, sessions):
    reports = []
    drawn, plain = rng(8), random.Random(8)
    found = estimate(*amounts, sessions=sessions, rng=drawn, progress=reports.append)
    assert found == estimate(*amounts, sessions=sessions, rng=plain)
    assert drawn.getstate() == plain.getstate()
    assert reports[0] == 0 and reports[-1] == sessions and reports == sorted(reports) and len(reports) > 2

    def stop(played):
        if played:
            raise LookupError("stopped by progress")

    with pytest.raises(LookupError, match="stopped by progress"):
        estimate(*amounts, sessions=sessions, rng=rng(8), progress=stop)


def test_progress_must_be_callable():
    with pytest.raises(TypeError, match="progress must be callable"):
        zedezor_exact._core.estimate(1, 100, 10, 30, "fibonacci", None, 10, random.Random(), None, 37, 5)


def drawing(number):
    """A caller's generator whose every draw is `number`."""
    return types.SimpleNamespace(randint=lambda a, b: number)


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: estimate(1, 100, 10, 30, seed=1, rng=random.Random()), TypeError, "rng or seed, not both"),
        (lambda: estimate(1, 100, 10, 30, sessions=0), ValueError, r"sessions must be an int from 1 to 2\*\*63 - 1"),
        (lambda: estimate(1, 100, 10, 30, sessions=1.5), TypeError, "sessions must be an int"),
        (lambda: estimate(0.0001, 100, 10, 30), ValueError, r"opening stake round\(6 \* base_unit, 2\) of 0"),
        (lambda: estimate(-1, 100, 10, 30), ValueError, "base_unit must be positive"),
        (lambda: estimate(1, float("nan"), 10, 30), ValueError, "initial_balance must be finite"),
        (lambda: estimate(1, 100, 10, 30, progression="labouchere"), ValueError, "progression must be one of"),
        # a caller's generator drawing what no pocket is: refused, not counted as a loss or a win
        (lambda: estimate(1, 100, 10, 30, rng=drawing(40)), ValueError,
         r"rng.randint\(0, 36\) gave 40, a pocket the wheel does not have"),
        (lambda: estimate(1, 100, 10, 30, rng=drawing(37)), ValueError, r"randint\(0, 36\) gave 37, a pocket"),
        (lambda: estimate(1, 100, 10, 30, rng=drawing(-1)), ValueError, r"randint\(0, 36\) gave -1, a pocket"),
        (lambda: estimate(1, 100, 10, 30, rng=drawing(2**70)), ValueError, r"gave 1180591620717411303424, a pocket"),
        (lambda: estimate(1, 100, 10, 30, rng=drawing(38), wheel="american"), ValueError,
         r"randint\(0, 37\) gave 38, a pocket"),
        (lambda: estimate(1, 100, 10, 30, rng=drawing(True)), TypeError, r"randint\(0, 36\) gave bool, not an int"),
        (lambda: estimate(1, 100, 10, 30, rng=drawing(3.0)), TypeError, r"randint\(0, 36\) gave float, not an int"),
    ],
)
def test_refusals(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_needs_neither_the_strategy_module_nor_the_host(python):
    result = python(
        """
        import sys
        import zedezor_exact
        print(zedezor_exact.estimate(1, 100, 10, 30, seed=1).percentage)
        loaded = {"Tarvin_Zedezor", "Rondavo", "Glimmerplot", "Oddslate", "pyautogui"} & set(sys.modules)
        assert not loaded, loaded
        """,
        # no display and no host on the path (what the run needs of its own
        # environment, a preloaded runtime say, stays)
        env={k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "DISPLAY")},
    )
    assert float(result.stdout) > 0
