"""A played session read back by the model (replay_stakes, first_stop)
against the plain-Python betting model, and the replay's handling of what
it is given."""

import random
from decimal import Decimal

import betting_oracle
import pytest

import zedezor_exact

AMOUNTS = [(1, 100), (0.1, 100), (0.015, 10), (0.07, 33.333), (0.0625, 20.125), (2.5, 1000)]


@pytest.mark.parametrize("progression", ["fibonacci", "martingale", "flat", betting_oracle.MARTINGALE])
@pytest.mark.parametrize("base_unit, initial_balance", AMOUNTS)
def test_stakes_are_the_plain_python_sessions(base_unit, initial_balance, progression):
    rng = random.Random(f"{base_unit} {initial_balance} {progression}")
    for length in range(0, 60, 3):
        # Losses no longer than a Martingale's sequence allows.
        won = [rng.random() < 0.5 for _ in range(length)]
        won = [w or (i % 15 == 14) for i, w in enumerate(won)]
        expected = betting_oracle.stakes(base_unit, initial_balance, won, progression)
        assert zedezor_exact.replay_stakes(base_unit, initial_balance, won, progression=progression) == expected


def test_a_loss_streak_past_the_sequence_raises_as_the_lookup_does():
    with pytest.raises(IndexError):
        betting_oracle.stakes(1, 100, [False] * 20, "martingale")
    with pytest.raises(IndexError, match="list index out of range"):
        zedezor_exact.replay_stakes(1, 100, [False] * 20, progression="martingale")
    assert len(zedezor_exact.replay_stakes(1, 100, [False] * 19, progression="martingale")) == 20


# (balance, next stake, initial balance, goal, max loss, table limit): each
# stop at and either side of its edge, and two holding at once.
STOPS = [
    (150, 6, 100, 50, 100, None), (149.99, 6, 100, 50, 100, None),
    (56, 6, 100, 50, 50, None), (55.99, 6, 100, 50, 50, None),
    (9_400.0, 600, 10_000, 5_000, 10_000, 100), (9_400.0, 600, 10_000, 5_000, 10_000, 99.99),
    (9_400.0, 600.06, 10_000, 5_000, 10_000, 100),  # 100.01 a street
    (200, 600, 100, 50, 10, 1),      # all three hold: the goal is named
    (60, 600, 100, 50, 50, 1),       # floor and limit: the floor
    (100, 0.07, 100.005, 0.004, 1, 0.01),  # unrounded start and goal
]


@pytest.mark.parametrize("case", STOPS)
def test_the_first_stop_is_the_plain_python_sessions(case):
    assert zedezor_exact.first_stop(*case) == betting_oracle.stop(*case)


def test_no_stop_without_a_limit_and_none_when_play_goes_on():
    assert zedezor_exact.first_stop(100, 6, 100, 50, 100) is None
    assert zedezor_exact.first_stop(100, 600, 100, 50, 1000) is None
    assert zedezor_exact.first_stop(100, 600, 100, 50, 1000, 99.99) == "table limit"


class Flaky:
    """A bet outcome whose truth test is Python code: it empties the list
    being read, then refuses."""

    def __init__(self, shared, fail):
        self.shared, self.fail = shared, fail

    def __bool__(self):
        self.shared.clear()
        if self.fail:
            raise RuntimeError("no truth")
        return True


def test_the_outcomes_are_read_as_python_reads_them():
    assert zedezor_exact.replay_stakes(1, 100, iter([False, True])) == [6, 6, 6]
    shared = [False]
    shared += [Flaky(shared, False), False, False]  # emptied by the second item's truth test
    assert zedezor_exact.replay_stakes(1, 100, shared) == [6, 6, 6]
    shared = [False, Flaky([], True)]
    with pytest.raises(RuntimeError, match="no truth"):
        zedezor_exact.replay_stakes(1, 100, shared)
    with pytest.raises(TypeError):
        zedezor_exact.replay_stakes(1, 100, 3)


@pytest.mark.parametrize("call, error, message", [
    (lambda: zedezor_exact.replay_stakes(Decimal("0.1"), 100, []), TypeError, "plain int or float"),
    (lambda: zedezor_exact.first_stop(100, 6, 100, 50, "100"), TypeError, "plain int or float"),
    (lambda: zedezor_exact.replay_stakes(1, 2.0**41, []), ValueError, "initial_balance .* is out of range"),
    (lambda: zedezor_exact.first_stop(100, 6, 100, 50, 100, float("nan")), ValueError, "table_limit must be finite"),
])
def test_amounts_the_model_cannot_take_exactly_are_refused(call, error, message):
    """Refused as the solve and the estimate refuse them: one reader."""
    with pytest.raises(error, match=message):
        call()


def test_an_unknown_progression_is_refused_by_name():
    with pytest.raises(ValueError, match="progression must be one of"):
        zedezor_exact.replay_stakes(1, 100, [], progression="labouchere")
