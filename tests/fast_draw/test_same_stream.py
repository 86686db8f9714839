"""With the standard `random`, the simulator, the estimate and the search
draw without calling random.randint; they must give exactly what the
per-spin path gives and leave the generator exactly where it leaves it."""

import decimal
import random
from decimal import Decimal as D
from fractions import Fraction

import pytest

from fast_draw_support import per_spin

AMOUNTS = {
    "ints": (1, 1000, 100, 500),
    "float cents": (0.1, 100.0, 10.0, 50.0),
    "mixed": (2, 100.5, 30, 60),
    "odd cents": (0.35, 250.37, 12.5, 80.01),
    # 6 x prog[i] x 0.0125 falls on half cents: the model's own rounding decides
    "half-cent stakes": (0.0125, 50, 5, 20),
    "bool base unit": (True, 100, 10, 50),
    # the counter goes below 0 and the stake comes from the end of the sequence
    "negative base unit": (-1, 100, 20, 50),
    "goal 0": (1, 100, 0, 50),
    "no loss allowed": (1, 100, 10, 0),
    # stakes grow past what whole cents are kept for: the doubles take over
    "large stakes": (1e6, 1e9, 1e7, 1e9),
    "balance beyond the cent range": (1000.0, 1e10, 1e5, 5e4),
    "ints beyond doubles": (1, 2**41, 100, 500),
    "Decimal": (D("0.5"), D("300"), D("20"), D("100")),
    "Decimal and int": (D("0.25"), 200, 10, D("60")),
}


@pytest.mark.parametrize("seed", [1, 20260101])
@pytest.mark.parametrize("amounts", AMOUNTS.values(), ids=AMOUNTS.keys())
def test_estimate(tz, compare, amounts, seed):
    result = compare(lambda: tz.Tarvin_Zedezor_Percentage(*amounts, "user", True), seed)
    assert 0.0 <= result <= 100.0


@pytest.mark.parametrize("amounts", [*AMOUNTS.values(), (Fraction(1, 2), 300, 20, 100)],
                         ids=[*AMOUNTS.keys(), "Fraction"])
def test_simulator_calls_in_a_row(tz, compare, amounts):
    compare(lambda: [tz.Tarvin_Zedezor_Simulator(*amounts) for _ in range(300)], 7)


def test_calls_in_a_row_with_the_generator_used_between(tz, compare):
    def session():
        results = [tz.Tarvin_Zedezor_Simulator(1, 100, 20, 50) for _ in range(50)]
        results.append(tz.Tarvin_Zedezor_Percentage(1, 1000, 100, 500, "u", True))
        results.append(random.random())
        random.seed(2)
        results.append(tz.Tarvin_Zedezor_Percentage(0.5, 200, 20, 100, "u", True))
        results.append(random.gauss(0, 1))  # leaves gauss_next set, which the draws must keep
        results.append(tz.Tarvin_Zedezor_Percentage(1, 1000, 100, 500, "u", True))
        results += [tz.Tarvin_Zedezor_Simulator(2, 100.5, 30, 60) for _ in range(50)]
        return results

    compare(session, 3)
    assert random.getstate()[2] is not None


def test_search(tz, compare, host):
    host([0.5, 1, 2, 5, 200])  # 200 exceeds the goal and is not estimated
    base_unit, percentage = compare(
        lambda: tz.Tarvin_Zedezor_Optimal_Base_Unit("c", "t", "EUR", 1000, 100, 500, "u"), 11)
    assert base_unit in (0.5, 1, 2, 5)


def test_one_long_session(tz, compare):
    # one session of tens of thousands of spins: it moves to the native copy midway
    spins = 0

    def counting(a, b):
        nonlocal spins
        spins += 1
        return random.randint(a, b)

    random.seed(5)
    with per_spin(tz, counting):
        tz.Tarvin_Zedezor_Simulator(0.01, 100000, 1000, 99000)
    assert spins > 20000
    compare(lambda: tz.Tarvin_Zedezor_Simulator(0.01, 100000, 1000, 99000), 5)


@pytest.mark.parametrize("way", ["bits", "native", "randint"])
def test_each_way_of_drawing(tz, compare, monkeypatch, way):
    monkeypatch.setenv("TARVIN_ZEDEZOR_DRAW", way)
    compare(lambda: [tz.Tarvin_Zedezor_Percentage(1, 1000, 100, 500, "u", True),
                     tz.Tarvin_Zedezor_Percentage(D("0.5"), D("300"), D("20"), D("100"), "u", True),
                     *[tz.Tarvin_Zedezor_Simulator(0.1, 100.0, 10.0, 50.0) for _ in range(200)]], 9)


def test_decimal_context_is_followed(tz, compare):
    with decimal.localcontext() as context:
        context.prec = 6
        context.rounding = decimal.ROUND_DOWN
        compare(lambda: tz.Tarvin_Zedezor_Percentage(D("0.7"), D("900"), D("30"), D("100"), "u", True), 4)


def outcome(run):
    try:
        return "returned", run()
    except Exception as error:  # noqa: BLE001 - the error is what is compared
        return type(error), str(error)


@pytest.mark.parametrize(
    "run",
    [
        # 1000.00 needs six digits: quantize fails once the balance reaches it, mid-estimate
        lambda tz: tz.Tarvin_Zedezor_Percentage(D("1"), D("990"), D("20"), D("100"), "u", True),
        # float - Decimal at the first loss-floor test
        lambda tz: tz.Tarvin_Zedezor_Percentage(D("1"), 100.0, 10, D("50"), "u", True),
    ],
    ids=["quantize past the precision", "float with Decimal"],
)
def test_failures_at_the_same_draw(tz, run):
    with decimal.localcontext() as context:
        context.prec = 5
        random.seed(8)
        fast = outcome(lambda: run(tz))
        fast_state = random.getstate()
        random.seed(8)
        with per_spin(tz):
            slow = outcome(lambda: run(tz))
    assert fast[0] != "returned" and fast == slow
    assert fast_state == random.getstate()
