"""The analysis package against the process around it: subinterpreters,
signal handlers that solve, and callers cancelling their own work only.
Each case runs in a fresh interpreter with a timeout, since the faults
these guard against crash or hang the process."""

import pytest

from platforms import needs_testcapi, posix_signals

# A solve whose chain takes a second or two to explore and solve on one
# thread: long enough to be caught in either phase.
LONG = "0.01, 2000, 200, 1800"


@needs_testcapi
@pytest.mark.parametrize(
    "code",
    [
        # The subinterpreter first, the main interpreter after it is gone:
        # this crashed (a freed module object released again).
        """
        import _testcapi
        print("sub", _testcapi.run_in_subinterp("import zedezor_exact"))
        import zedezor_exact
        print("main", round(zedezor_exact.session_odds(1, 100, 10, 30).chance, 4))
        """,
        # The main interpreter first.
        """
        import _testcapi
        import zedezor_exact
        print("sub", _testcapi.run_in_subinterp("import zedezor_exact"))
        print("main", round(zedezor_exact.session_odds(1, 100, 10, 30).chance, 4))
        """,
    ],
    ids=["subinterpreter-first", "main-first"],
)
def test_a_legacy_subinterpreter_is_refused_and_the_main_one_served(python, code):
    out = python(code, timeout=60)
    assert "sub -1" in out.stdout
    assert "ImportError" in out.stderr and "interpreter" in out.stderr
    assert "main 0.6119" in out.stdout


@posix_signals
def test_a_signal_handler_may_solve_and_estimate_in_any_phase_of_a_solve(python):
    # A handler 5 ms after the last one ended meets the outer solve while it
    # explores its chain (where it once waited for ever on a lock its own
    # thread held) and while it solves the levels. The solve looks for
    # handlers at most every 10 ms, so even a solve several times faster
    # than today's meets a handful; armed anew as each ends, a handler never
    # interrupts the one before it.
    out = python(
        f"""
        import signal, zedezor_exact
        ran = []
        def handler(signum, frame):
            ran.append(round(zedezor_exact.session_odds(1, 100, 10, 30).chance, 4))
            zedezor_exact.estimate(1, 100, 10, 30, sessions=20, seed=1)
            signal.setitimer(signal.ITIMER_REAL, 0.005)
        signal.signal(signal.SIGALRM, handler)
        signal.setitimer(signal.ITIMER_REAL, 0.005)
        odds = zedezor_exact.session_odds({LONG}, threads=2)
        signal.signal(signal.SIGALRM, signal.SIG_IGN)
        print("outer", odds.states, "handlers", len(ran), set(ran))
        """,
        timeout=120,
    )
    outer, handlers = out.stdout.split("handlers")
    assert outer.split() == ["outer", "168460448"]
    count, states = handlers.split(maxsplit=1)
    assert int(count) >= 5 and states.strip() == "{0.6119}"


def test_python_code_run_while_an_estimate_finds_its_generators_lock_may_estimate(python):
    # The generator's own __hash__ runs where a signal handler may: inside
    # the lookup of the generator's lock. Estimating there once waited for
    # ever on the lock that guarded the lookup.
    out = python(
        """
        import random, zedezor_exact
        class Hashing(random.Random):
            def __hash__(self):
                zedezor_exact.estimate(1, 100, 10, 30, sessions=20, seed=1)
                return id(self) >> 4
        shared = Hashing(5)
        first = zedezor_exact.estimate(1, 100, 10, 30, sessions=200, rng=shared).reached
        again = zedezor_exact.estimate(1, 100, 10, 30, sessions=200, rng=random.Random(5)).reached
        print("reached", first == again)
        """,
        timeout=60,
    )
    assert "reached True" in out.stdout


def test_a_failed_ranking_cancels_its_own_solves_only(python):
    # A `done` that fails stops the ranking's solves; a solve another
    # thread runs at the same time goes on to its answer.
    out = python(
        f"""
        import threading, time, zedezor_exact
        outcome = []
        def other():
            try:
                outcome.append(zedezor_exact.session_odds({LONG}, threads=1).states)
            except BaseException as error:
                outcome.append(repr(error))
        thread = threading.Thread(target=other)
        thread.start()
        time.sleep(0.2)
        def done(index, result):
            raise LookupError("the caller gives up")
        try:
            zedezor_exact.solve_all([1, 2], 100, 10, 30, done=done)
        except LookupError:
            print("ranking stopped")
        thread.join()
        print("other", outcome)
        """,
        timeout=120,
    )
    assert "ranking stopped" in out.stdout
    assert "other [168460448]" in out.stdout


def test_cancelling_a_ranking_stops_its_solves_promptly(python):
    out = python(
        f"""
        import time, zedezor_exact
        begun = time.monotonic()
        def done(index, result):
            raise LookupError
        try:
            # the small candidate ends first; its `done` fails while the
            # large ones are still solving
            zedezor_exact.solve_all([1, 0.01, 0.01], 10000, 1000, 9000, done=done, threads=2)
        except LookupError:
            print("stopped after", round(time.monotonic() - begun, 1))
        """,
        timeout=120,
    )
    assert float(out.stdout.split()[-1]) < 10  # the large solves alone take most of a minute
