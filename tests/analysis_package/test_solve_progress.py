"""How far a solve is: progress(share) from session_odds(), and
progress(index, share) from solve_all(), told as the levels are carried."""

import pytest

import zedezor_exact
from zedezor_exact import session_odds, solve_all

# A solve of some tenths of a second on one thread: several reports.
LONG = (0.05, 10000, 1000, 9000)


def test_progress_tells_how_far_a_solve_is_without_changing_it():
    reports = []
    odds = session_odds(*LONG, threads=1, progress=reports.append)
    assert odds == session_odds(*LONG, threads=1)
    assert reports[0] == 0.0 and reports[-1] == 1.0 and reports == sorted(reports)
    assert any(0 < share < 1 for share in reports)

    def stop(share):
        if share > 0:
            raise LookupError("stopped by progress")

    with pytest.raises(LookupError, match="stopped by progress"):
        session_odds(*LONG, threads=1, progress=stop)


def test_each_candidate_tells_its_own_and_a_failing_progress_stops_them_all():
    reports = {}
    results = solve_all([LONG[0], 1], *LONG[1:], progress=lambda index, share: reports.setdefault(index, []).append(share))
    assert [odds.states for odds in results] == [session_odds(unit, *LONG[1:]).states for unit in (LONG[0], 1)]
    assert sorted(reports) == [0, 1] and all(told[0] == 0.0 and told[-1] == 1.0 for told in reports.values())

    def stop(index, share):
        if share > 0:
            raise LookupError("the caller gives up")

    # raised to the caller, not kept as a candidate's refusal
    with pytest.raises(LookupError, match="the caller gives up"):
        solve_all([LONG[0], 1], *LONG[1:], progress=stop)


@pytest.mark.parametrize(
    "call",
    [
        lambda: session_odds(1, 100, 10, 30, progress=3),
        lambda: zedezor_exact._core.solve(1, 100, 10, 30, "fibonacci", None, 1 << 30, 1, None, 37, None, "later"),
    ],
    ids=["session_odds", "core"],
)
def test_progress_must_be_callable(call):
    with pytest.raises(TypeError, match="progress must be callable or None, not"):
        call()


class _Enough(Exception):
    pass


@pytest.mark.parametrize(
    "call",
    [
        # each a second or more of work untold, stopped after a few calls
        lambda progress: session_odds(0.01, 10000, 500, 5000, threads=1, progress=progress),
        lambda progress: zedezor_exact.estimate(0.1, 10000, 500, 5000, sessions=300000, seed=1, progress=progress),
    ],
    ids=["solve", "estimate"],
)
def test_a_slow_progress_call_leaves_the_work_its_tenth_of_a_second(call):
    """The next call is due a tenth after the last one returned, not a tenth
    after it began: a slow callback would otherwise be called back to back."""
    import time

    returned, gaps = [], []

    def slow(value):
        if returned:
            gaps.append(time.monotonic() - returned[-1])
        if len(gaps) == 3:
            raise _Enough
        time.sleep(0.15)
        returned.append(time.monotonic())

    with pytest.raises(_Enough):
        call(slow)
    # the first gap follows the caller's own opening call, made before the work starts
    assert min(gaps[1:]) >= 0.09, gaps
