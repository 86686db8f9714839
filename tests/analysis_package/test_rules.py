"""The rules the analysis package shares with the strategy: whether a base
unit fits a session, and the threads a solve may be given."""

import os
import subprocess
import sys

import pytest

import zedezor_exact
from zedezor_exact import _rules as rules


class Recorded:
    """A number that notes every comparison made with it."""

    def __init__(self, value, seen):
        self.value, self.seen = value, seen

    def __le__(self, other):
        self.seen.append(other)
        return self.value <= other


@pytest.mark.parametrize(
    "base_unit, initial_balance, goal, max_loss, expected",
    [
        (1, 100, 10, 30, True),
        (10, 100, 10, 30, True),  # at the goal still fits
        (11, 100, 10, 30, False),  # above the goal
        (5, 4, 10, 30, False),  # above the balance
        (5, 100, 10, 4.5, False),  # above the loss limit
        (0.5, 100.0, 0.5, 0.5, True),
    ],
)
def test_fits_is_the_search_rule(base_unit, initial_balance, goal, max_loss, expected):
    assert zedezor_exact.fits(base_unit, initial_balance, goal, max_loss) is expected


def test_fits_compares_as_python_would_in_the_search_order():
    seen = []
    assert not zedezor_exact.fits(Recorded(5, seen), 100, 10, 4)
    assert seen == [10, 100, 4]  # goal, balance, loss limit
    seen.clear()
    assert not zedezor_exact.fits(Recorded(50, seen), 100, 10, 4)
    assert seen == [10]  # stops at the first that fails
    with pytest.raises(TypeError):
        zedezor_exact.fits("1", 100, 10, 30)


@pytest.mark.parametrize("threads", [0, -1, rules.MOST_THREADS + 1, 2.0, True, "4"])
def test_thread_counts_refused_before_any_solve(threads):
    message = f"threads must be an int from 1 to {rules.MOST_THREADS}"
    with pytest.raises(ValueError, match=message):
        zedezor_exact.session_odds(1, 100, 10, 30, threads=threads)
    with pytest.raises(ValueError, match=message):
        zedezor_exact.solve_all([1, 2], 100, 10, 30, threads=threads)


def test_progression_names_are_one_table():
    assert rules.PROGRESSIONS is zedezor_exact.PROGRESSIONS
    for name, core_name in rules.PROGRESSIONS.items():
        assert rules.progression_name(name) == core_name
    with pytest.raises(ValueError, match="progression must be one of"):
        rules.progression_name("labouchere")


@pytest.mark.parametrize("affinity", [{0}, {0, 1}, None])  # None: a system that keeps none (Windows, macOS)
def test_the_default_thread_count_is_never_more_than_the_cores_the_process_may_use(monkeypatch, affinity):
    if affinity is None:
        monkeypatch.delattr(rules.os, "sched_getaffinity", raising=False)
        expected = min(rules.os.cpu_count() or 1, 16)
    else:
        monkeypatch.setattr(rules.os, "sched_getaffinity", lambda pid: affinity, raising=False)
        expected = len(affinity)
    assert rules.thread_count(None) == expected


@pytest.mark.skipif(not hasattr(os, "sched_setaffinity") or len(os.sched_getaffinity(0)) < 2,
                    reason="needs CPU affinity and two cores")
def test_a_default_solve_takes_no_more_threads_than_the_process_may_use():
    # A child bound to two cores: its default solve holds what a two-thread
    # solve holds (each thread has its own workspace), less than all cores'.
    code = (
        "import os, zedezor_exact as z; os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:2]); "
        "a = (1, 100000, 10000, 50000); "
        "print(z.session_odds(*a).held_bytes, z.session_odds(*a, threads=2).held_bytes, "
        "z.session_odds(*a, threads=8).held_bytes)"
    )
    default, two, eight = map(int, subprocess.check_output([sys.executable, "-c", code], text=True).split())
    assert default == two < eight
