"""Refusals that say what was wrong, as the documented error types, and an
estimate that takes its draws from a shared generator atomically."""

import random
import re
import sys
import threading

import pytest

import zedezor_exact
from zedezor_exact import ChainTooLargeError, estimate, session_odds


@pytest.mark.parametrize(
    "amounts, max_memory, words, searching",
    [
        # once "needs more than 0 MiB (more than 1 states held at once)"
        ((0.01, 10000, 10, 9000), 1, r"needs more than the bound max_memory=1 \(1 byte\): the search for its "
                                     r"states passed 1 of them", True),
        ((0.01, 10000, 10, 9000), 100_000, r"max_memory=100000 \(97\.7 KiB\): the search for its states "
                                           r"passed \d+ of them", True),
    ],
)
def test_a_memory_refusal_names_what_was_needed_and_the_bound(amounts, max_memory, words, searching):
    with pytest.raises(ChainTooLargeError, match=words) as refused:
        session_odds(*amounts, max_memory=max_memory, threads=1)
    assert refused.value.max_memory == max_memory and refused.value.searching is searching
    assert refused.value.needed > max_memory and refused.value.states >= 1


def test_a_memory_refusal_after_the_search_names_the_whole_need():
    # The level's states found, what a solve holds beside them does not
    # fit: the refusal names all it would hold, as a solve reports it.
    held = session_odds(1, 1000, 100, 500, threads=1).held_bytes
    with pytest.raises(ChainTooLargeError) as refused:
        session_odds(1, 1000, 100, 500, max_memory=held - 1, threads=1)
    assert refused.value.needed == held and not refused.value.searching
    assert re.search(rf"needs {held / 1024:.1f} KiB, more than the bound max_memory={held - 1} "
                     rf"\({(held - 1) / 1024:.1f} KiB\)", str(refused.value)), str(refused.value)


def test_a_zero_opening_stake_with_later_stakes_is_answered():
    # round(6 * 0.00083, 2) is 0, a loss later stakes 0.01: the session
    # ends (the simulator refuses it all the same, before its loop).
    odds = session_odds(0.00083, 1, 0.01, 1)
    assert 0 < odds.chance < 1
    assert odds.chance + odds.chance_loss_floor == pytest.approx(1, abs=1e-12)
    assert odds.expected_spins > 1


def test_a_session_whose_every_stake_is_zero_is_refused():
    with pytest.raises(ValueError, match="zero stake never ends"):
        session_odds(1e-12, 1, 0.01, 1)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: session_odds(1, 100, 10, 30, threads=2**64), "threads must be an int from 1 to 1024"),
        (lambda: session_odds(1, 100, 10, 30, threads=-(2**64)), "threads must be an int from 1 to 1024"),
        (lambda: estimate(1, 100, 10, 30, sessions=10**30), "sessions must be"),
        (lambda: estimate(1, 100, 10, 30, sessions=-(10**30)), "sessions must be"),
        (lambda: estimate(1, 100, 10, 30, sessions=0), "sessions must be"),
    ],
)
def test_counts_out_of_range_are_value_errors(call, message):
    with pytest.raises(ValueError, match=message):
        call()


@pytest.mark.parametrize(
    "index, error, message",
    [(None, TypeError, "index must be an int, not NoneType"), ("x", TypeError, "index must be an int, not str"),
     (1.5, TypeError, "index must be an int, not float"), (True, TypeError, "index must be an int, not bool"),
     (-1, ValueError, "index must be 0 or more, not -1")],
)
def test_a_candidates_generator_is_keyed_by_a_whole_index(index, error, message):
    with pytest.raises(error, match=message):
        zedezor_exact.candidate_rng(1, index)


@pytest.mark.parametrize("rng", [(1, 2, 3), tuple(random.Random(1).getstate()[1]), 42, "random"])
def test_an_estimate_takes_only_a_generator_as_rng(rng):
    with pytest.raises(TypeError, match="rng must be"):
        estimate(1, 100, 10, 30, rng=rng)


def test_estimates_on_a_shared_generator_use_each_draw_once():
    # Every estimate here is the same, so however the threads take turns,
    # 8 x 50 of them must leave the generator where 400 in a row leave it.
    kwargs = dict(sessions=200)
    serial = random.Random(7)
    expected = sum(estimate(1, 100, 10, 30, rng=serial, **kwargs).reached for _ in range(400))

    shared = random.Random(7)
    totals = []

    def run():
        totals.append(sum(estimate(1, 100, 10, 30, rng=shared, **kwargs).reached for _ in range(50)))

    threads = [threading.Thread(target=run) for _ in range(8)]
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)  # turns taken between any two steps of an estimate
    try:
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        sys.setswitchinterval(interval)
    assert shared.getstate() == serial.getstate()
    assert sum(totals) == expected
