"""The bound (bold play) against a search over every stake, against the
bold-play function at rational points, and above every strategy's chance."""

import math
from fractions import Fraction

import numpy as np
import pytest

import zedezor_exact
from cents_oracle import least_cents_reaching
from zedezor_exact.bound import best_chance, bound_is_optimum

EUROPEAN, AMERICAN = 18 / 37, 18 / 38


def best_by_search(initial_balance, goal, max_loss, p=EUROPEAN, lenient_floor=False):
    """The optimum over every way of betting whole cents, by value iteration:
    at each balance every stake of 1 cent up that the model's floor test
    (on doubles) allows, settled with the built-in round as the model does.
    With `lenient_floor`, every stake leaving at least the lowest balance
    the test allows anywhere is allowed everywhere.
    Returns the chance from the start and whether the test was the same at
    every balance."""
    target, floor = initial_balance + goal, initial_balance - max_loss
    start = round(round(initial_balance, 2) * 100)
    goal_cents = least_cents_reaching(target)
    low = min(start, math.floor(floor * 100) - 3)
    balances = range(low, goal_cents)

    def allowed(x, s):
        return x / 100 - s / 100 >= floor

    lowest = min((x - s for x in balances for s in range(1, x - low + 1) if allowed(x, s)), default=None)
    regular = all(allowed(x, x - lowest) and not allowed(x, x - lowest + 1) for x in balances if x > lowest)
    moves = []  # per balance: (won, lost) indices of every allowed stake
    for x in balances:
        won, lost = [], []
        for s in range(1, x - low + 1):
            if not (allowed(x, s) or (lenient_floor and x - s >= lowest)):
                continue
            left = round(x / 100 - s / 100, 2)
            after_win = round(left + 12 * (s / 100 / 6), 2)
            assert round(left * 100) == x - s and round(after_win * 100) == x + s  # settlement in whole cents
            won.append(len(balances) if after_win >= target else x + s - low)
            lost.append(x - s - low)
        moves.append((np.array(won, dtype=int), np.array(lost, dtype=int)))
    chance = np.zeros(len(balances) + 1)
    chance[-1] = 1.0  # the goal
    for _ in range(10000):
        before = chance.copy()
        for i, (won, lost) in enumerate(moves):
            if len(won):
                chance[i] = np.max(p * chance[won] + (1 - p) * chance[lost])
        if np.max(chance - before) < 1e-17:
            break
    else:
        raise AssertionError("value iteration did not settle")
    return (1.0 if start >= goal_cents else chance[start - low]), regular


SMALL = [
    (0.08, 0.04, 0.01),  # the floor's test differs by the balance: 0.09 - 0.02 < 0.07
    (1.0, 0.5, 0.7),  # floor 0.30000000000000004
    (0.2, 0.16, 0.1),
    (1.0, 0.5, 0.5),  # whole amounts: the floor is regular
    (0.3, 0.97, 0.3),  # the floor at zero
    (1.17, 0.23, 0.61),
    (0.5, 0.01, 0.5),
    (0.64, 0.64, 0.64),
    (0.05, 1.0, 0.05),
]


@pytest.mark.parametrize("p", [EUROPEAN, AMERICAN], ids=["european", "american"])
@pytest.mark.parametrize("amounts", SMALL)
def test_no_stakes_in_whole_cents_do_better(amounts, p):
    wheel = "european" if p == EUROPEAN else "american"
    bound = best_chance(*amounts, wheel=wheel)
    optimum, regular = best_by_search(*amounts, p=p)
    assert optimum <= bound + 1e-12
    if regular:
        assert bound == pytest.approx(optimum, abs=1e-12)
    # said to be the optimum only where it is one
    if bound_is_optimum(*amounts, wheel=wheel):
        assert bound == pytest.approx(optimum, abs=1e-12)
    if bound > optimum + 1e-12:
        assert not bound_is_optimum(*amounts, wheel=wheel)
    # Bold play is the optimum of the game whose floor is the most lenient
    # the test ever is, which bounds the model's game.
    lenient, _ = best_by_search(*amounts, p=p, lenient_floor=True)
    assert bound == pytest.approx(lenient, abs=1e-12)


def bold_play(r, p):
    """The bold-play function of real fortunes at a rational r in [0, 1]:
    Q(r) = p Q(2r) below 1/2, p + q Q(2r - 1) from 1/2, in exact fractions
    along the doubling path, whose cycle closes the sum."""
    p = Fraction(p)
    seen, forms = {}, []  # Q(x_k) = a_k + b_k Q(x_{k+1})
    x = Fraction(r)
    while x not in (0, 1) and x not in seen:
        seen[x] = len(forms)
        forms.append((Fraction(0), p) if x < Fraction(1, 2) else (p, 1 - p))
        x = 2 * x if x < Fraction(1, 2) else 2 * x - 1
    tail = Fraction(int(x == 1))
    if x in seen:  # the cycle from x on: Q(x) = A + B Q(x)
        a, b = Fraction(0), Fraction(1)
        for form in forms[seen[x] :]:
            a, b = a + b * form[0], b * form[1]
        tail = a / (1 - b)
        forms = forms[: seen[x]]
    for a, b in reversed(forms):
        tail = a + b * tail
    return tail


@pytest.mark.parametrize("wheel, p", [("european", Fraction(18, 37)), ("american", Fraction(18, 38))])
@pytest.mark.parametrize(
    "fortune, whole",
    [(1, 3), (2, 7), (5, 12), (1, 2), (3, 8), (100, 1100), (333, 1000), (99999, 100000), (1, 1000)],
)
def test_the_bold_play_function_at_rational_points(fortune, whole, wheel, p):
    # The floor at 0 (max_loss = initial_balance): the fortune above it is
    # the balance, and fortune / whole is the point.
    initial_balance, goal = fortune, whole - fortune
    assert best_chance(initial_balance, goal, initial_balance, wheel=wheel) == pytest.approx(
        float(bold_play(Fraction(fortune, whole), p)), rel=1e-14, abs=1e-300
    )


@pytest.mark.parametrize(
    "amounts, progression",
    [
        ((1, 1000, 100, 500), "fibonacci"),
        ((1, 1000, 100, 500), "martingale"),
        ((0.5, 100, 30, 60), "fibonacci"),
        ((0.17, 1.0, 0.5, 0.7), "fibonacci"),
        ((0.01, 0.08, 0.04, 0.01), "martingale"),
        ((3, 250, 250, 200), "martingale"),
    ],
)
def test_no_strategy_beats_the_bound(amounts, progression):
    odds = zedezor_exact.session_odds(*amounts, progression=progression)
    assert odds.chance <= best_chance(*amounts[1:]) + 1e-12


def test_the_figures_of_the_issue_amounts():
    assert best_chance(1000, 100, 500) == pytest.approx(0.8195, abs=5e-5)
    assert best_chance(1000, 100, 500, wheel="american") < best_chance(1000, 100, 500)


@pytest.mark.parametrize(
    "amounts, chance",
    [((100, 0, 50), 1.0), ((100, -5, 50), 1.0), ((100, 10, 0), 0.0), ((100, 10, 0.004), 0.0), ((0.01, 1, 0.01), None)],
)
def test_sessions_that_cannot_bet_or_need_not(amounts, chance):
    bound = best_chance(*amounts)
    if chance is None:  # one cent to stake: all of it, to reach 1.01 by doubling
        assert 0 < bound < EUROPEAN**6
    else:
        assert bound == chance


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: best_chance(1000, 100, 500, wheel="french"), ValueError, "wheel must be one of"),
        (lambda: best_chance(1000, "100", 500), TypeError, "goal must be a plain int or float"),
        (lambda: best_chance(1000, 100, 2.5j), TypeError, "max_loss must be a plain int or float"),
        (lambda: best_chance(float("nan"), 100, 500), ValueError, "initial_balance must be finite"),
        (lambda: best_chance(2**34, 100, 500), ValueError, "out of range"),
    ],
)
def test_refusals(call, error, message):
    with pytest.raises(error, match=message):
        call()
