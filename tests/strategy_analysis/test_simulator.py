"""The session simulator against the plain-Python oracle: same answers and
the same random generator state afterwards, for every kind of amount."""

import random
import types
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest

from sim_oracle import simulator as oracle_simulator


class Cents(float):
    """A float subclass: Python arithmetic is float arithmetic, but the
    module must take its generic path."""


AMOUNT_SETS = {
    "ints": (1, 1000, 100, 500),
    "floats": (0.5, 250.0, 40.0, 120.0),
    "awkward floats": (0.37, 1000.123, 77.777, 333.3333),
    "tenth base unit": (0.1, 100.0, 10.0, 50.0),
    "deep floor": (1, 10000, 100, 9000),
    "unrounded balance": (2, 99.995, 30, 80),
    # exact binary half-cents (x.125, x.375 ...): round(x, 2) ties, to even
    "binary half-cent stakes": (0.0625, 100, 5, 20),
    "binary half-cent balance": (1, 100.125, 0, 50),
    "bools": (True, 100, 10, 50),
    "float subclass": (Cents(0.37), Cents(1000.123), Cents(77.777), Cents(333.3333)),
    "decimals": (Decimal("0.5"), Decimal("250"), Decimal("40"), Decimal("120")),
    "fractions": (Fraction(1, 3), Fraction(1000), Fraction(100), Fraction(500)),
    "numpy": (np.float64(0.5), np.int64(250), np.float64(40.0), np.int64(120)),
    "huge ints": (3 * 2**60, 1000 * 2**60, 100 * 2**60, 500 * 2**60),
    "mixed": (1, Fraction(2001, 2), 100.0, 500),
}


@pytest.mark.parametrize("amounts", AMOUNT_SETS.values(), ids=AMOUNT_SETS)
@pytest.mark.parametrize("seed", [0, 7, 2024])
def test_same_results_and_generator_state_as_the_oracle(tz, amounts, seed):
    sessions = 150
    random.seed(seed)
    expected = [oracle_simulator(*amounts) for _ in range(sessions)]
    expected_state = random.getstate()
    random.seed(seed)
    got = [tz.Tarvin_Zedezor_Simulator(*amounts) for _ in range(sessions)]
    assert got == expected
    assert random.getstate() == expected_state


def test_fast_and_generic_paths_agree_on_random_amounts(tz):
    """Floats take the double path, their float-subclass twins the Python
    number protocol; both must play every session identically."""
    rng = random.Random(99)
    for _ in range(300):
        amounts = (rng.uniform(0.01, 3), rng.uniform(10, 2000), rng.uniform(0, 300), rng.uniform(0, 1500))
        seed = rng.randrange(2**32)
        random.seed(seed)
        fast = [tz.Tarvin_Zedezor_Simulator(*amounts) for _ in range(5)]
        fast_state = random.getstate()
        random.seed(seed)
        generic = [tz.Tarvin_Zedezor_Simulator(*map(Cents, amounts)) for _ in range(5)]
        assert generic == fast, amounts
        assert random.getstate() == fast_state, amounts


class Script:
    """Stands in for the `random` module: hands out scripted numbers."""

    def __init__(self, numbers):
        self.numbers = list(numbers)
        self.calls = []

    def randint(self, a, b):
        self.calls.append((a, b))
        if not self.numbers:
            raise AssertionError("the session drew more numbers than scripted")
        return self.numbers.pop(0)


LOSS, WIN = 0, 1

SCRIPTED = [
    # amounts, numbers drawn, result: each session must use up exactly its numbers
    # Fibonacci: losses of 6, 6, 12 leave 76, a win of 18 gives 94 (not back yet), a win of 12 gives 106.
    ((1, 100, 6, 50), [LOSS, 0, 36, WIN, 30], "yes"),
    # a win that brings the balance exactly back counts as winning the losses back
    ((1, 100, 7, 50), [LOSS, WIN, WIN, WIN], "yes"),
    # the floor: with max_loss 12 two losses of 6 end it; with 24 a third bet of 12 is still allowed
    ((1, 100, 50, 12), [LOSS, LOSS], "no"),
    ((1, 100, 50, 24), [LOSS, LOSS, LOSS], "no"),
    # numbers of groups C and D lose; the goal reached ends the session at once
    ((1, 100, 6, 100), [7, 36, 33, 10, WIN, WIN], "yes"),
    # the goal of 0 is reached before any spin; a stake above max_loss allows none
    ((1, 100, 0, 50), [], "yes"),
    ((2, 100, 10, 11), [], "no"),
    ((1, 100, 10, 0), [], "no"),
    # a goal overshot by the last win still counts
    ((5, 100, 1, 50), [WIN], "yes"),
]


@pytest.mark.parametrize("amounts, numbers, result", SCRIPTED)
@pytest.mark.parametrize("kind", [lambda x: x, float, Decimal])
def test_scripted_sessions(tz, monkeypatch, amounts, numbers, result, kind):
    script = Script(numbers)
    monkeypatch.setattr(tz, "random", script)
    assert tz.Tarvin_Zedezor_Simulator(*map(kind, amounts)) == result
    assert script.numbers == []
    assert script.calls == [(0, 36)] * len(numbers)


def test_drawn_objects_are_tested_by_equality_like_python(tz, monkeypatch):
    # 1.0 == 1 and True == 1 are in the winning numbers; "1" is not.
    for drawn, result in [(1.0, "yes"), (True, "yes"), ("1", "no"), (Decimal(2), "yes"), (2**70, "no")]:
        monkeypatch.setattr(tz, "random", Script([drawn]))
        assert tz.Tarvin_Zedezor_Simulator(5, 100, 1, 30) == result


@pytest.mark.parametrize("kind", [float, Decimal])
def test_loss_streak_past_the_sequence_raises_index_error(tz, monkeypatch, kind):
    monkeypatch.setattr(tz, "random", types.SimpleNamespace(randint=lambda a, b: 0))
    with pytest.raises(IndexError, match="list index out of range"):
        tz.Tarvin_Zedezor_Simulator(kind("0.01"), kind(10**9), kind(1), kind(10**9))


@pytest.mark.parametrize("base_unit", [0, 0.0, 0.0008, Decimal("0.0001")])
def test_zero_opening_stake_is_refused_before_the_loop(tz, monkeypatch, base_unit):
    script = Script([])
    monkeypatch.setattr(tz, "random", script)
    with pytest.raises(ValueError, match="zero stake never ends"):
        tz.Tarvin_Zedezor_Simulator(base_unit, 100, 10, 50)
    assert script.calls == []
    # No spin needed: nothing to refuse.
    assert tz.Tarvin_Zedezor_Simulator(base_unit, 100, 0, 50) == "yes"


@pytest.mark.parametrize("amounts", [("1", 100, 10, 50), (1, None, 10, 50), (1, 100, [], 50)])
def test_unsupported_amounts_raise_the_runtime_error(tz, amounts):
    with pytest.raises(TypeError):
        tz.Tarvin_Zedezor_Simulator(*amounts)
