"""The analysis on several cores: the same figures for any number of
threads, estimates that let the interpreter lock go and do not depend on
how many run at once, and no abort when memory or threads run short."""

import dataclasses
import json
import os
import re
import shutil
import subprocess
import sys
import threading
import time

import pytest

import zedezor_exact
from zedezor_exact import candidate_rng, estimate, estimate_all, rank_base_units, session_odds

# Levels large enough to be spread over threads (4096 states and more; the
# Martingale's doubling stakes never give as many), stopped at the floor and
# at a table limit; flat betting's levels, each leading to the next alone,
# are solved ahead of the flow.
SPREAD = [
    ((1, 100000, 10000, 50000), {}),
    ((0.1, 10000, 1000, 9000), {}),
    ((1, 100000, 10000, 50000), {"table_limit": 2500}),
    ((0.25, 10000, 1000, 9000), {"progression": "flat"}),
]
THREADS = sorted({1, 2, 3, os.cpu_count() or 1})


def bits(value):
    """A field as bits: floats by their hex form, tuples item by item."""
    if isinstance(value, float):
        return value.hex()
    if isinstance(value, tuple):
        return tuple(bits(item) for item in value)
    return value


@pytest.mark.parametrize("amounts, options", SPREAD)
def test_the_same_odds_bit_for_bit_on_any_number_of_threads(amounts, options):
    solved = {threads: session_odds(*amounts, threads=threads, **options) for threads in THREADS}
    assert solved[1].held_states >= 4096 and solved[1].levels > 100
    for field in dataclasses.fields(zedezor_exact.Odds):
        if field.name == "held_bytes":  # each thread holds its own workspace
            continue
        values = {threads: bits(getattr(odds, field.name)) for threads, odds in solved.items()}
        assert len(set(map(repr, values.values()))) == 1, (field.name, values)


CARRY_CHILD = """
import dataclasses, json, sys
import zedezor_exact
from test_exact_threads import SPREAD, THREADS, bits

print(json.dumps([[repr({f.name: bits(getattr(odds, f.name)) for f in dataclasses.fields(odds) if f.name != "held_bytes"})
                   for odds in (zedezor_exact.session_odds(*amounts, threads=threads, **options) for threads in THREADS)]
                  for amounts, options in SPREAD]))
"""


# The carry left partly to helpers that pause as they look for work (cores
# free) or give their core away at every look (cores crowded), fixed in a
# child whatever the machine's load: the same bits as one thread either way.
@pytest.mark.parametrize("crowded", ["never", "always"])
def test_the_same_odds_bit_for_bit_however_the_carry_is_shared(crowded):
    env = dict(os.environ, ZEDEZOR_EXACT_CROWDED=crowded)
    env["PYTHONPATH"] = os.path.dirname(__file__) + os.pathsep + env.get("PYTHONPATH", "")
    solved = json.loads(subprocess.check_output([sys.executable, "-c", CARRY_CHILD], env=env, text=True))
    for (amounts, options), by_threads in zip(SPREAD, solved):
        alone = session_odds(*amounts, threads=1, **options)
        expected = repr({f.name: bits(getattr(alone, f.name)) for f in dataclasses.fields(alone) if f.name != "held_bytes"})
        assert by_threads == [expected] * len(THREADS), amounts


def test_a_solve_on_many_threads_again_and_again_gives_the_bits_of_one_thread():
    # A fault that shows in some solves only: a carry shared with helpers
    # lost probability in about one solve in six at 16 threads, refused
    # then by its residual.
    alone = session_odds(0.05, 10000, 1000, 9000, threads=1)
    for _ in range(12):
        odds = session_odds(0.05, 10000, 1000, 9000, threads=16)
        assert bits(odds.chance) == bits(alone.chance) and bits(odds.final_balances) == bits(alone.final_balances)


def test_solves_sharing_cores_give_the_figures_of_a_solve_alone_and_every_core_back():
    # Candidates of one call share its cores: a solve that begins with none
    # free solves on its own thread, and takes helpers as the others end.
    amounts = (0.5, 10000, 1000, 9000)
    alone = session_odds(*amounts, threads=1)
    share = zedezor_exact.CoreShare(3)
    results = [None] * 4

    def solve(index):
        results[index] = session_odds(*amounts, threads=3, share=share)

    workers = [threading.Thread(target=solve, args=(index,)) for index in range(4)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    for odds in results:
        assert bits(odds.chance) == bits(alone.chance) and bits(odds.final_balances) == bits(alone.final_balances)
    assert share.free == 3
    # a refused or cancelled solve gives its cores back too
    with pytest.raises(ValueError, match="index 20 of the Martingale progression"):
        session_odds(1, 10**7, 100, 6 * 1048575 - 96, progression="martingale", share=share, threads=3)
    cancel = zedezor_exact.Cancel()
    cancel.cancel()
    with pytest.raises(KeyboardInterrupt):
        session_odds(*amounts, threads=3, share=share, cancel=cancel)
    assert share.free == 3
    assert [odds.chance for odds in zedezor_exact.solve_all([0.5, 1, 2], 10000, 1000, 9000, threads=2)] == [
        session_odds(unit, 10000, 1000, 9000, threads=1).chance for unit in (0.5, 1, 2)]


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: zedezor_exact.CoreShare(0), ValueError, "cores must be an int from 1 to 1024"),
        (lambda: zedezor_exact.CoreShare("2"), TypeError, "integer"),
        (lambda: session_odds(1, 1000, 100, 500, share=2), TypeError, "share must be a zedezor_exact._core.CoreShare"),
    ],
)
def test_a_core_share_is_checked(call, error, message):
    with pytest.raises(error, match=message):
        call()


UNITS = [0.5, 1, 2, 2.5, 5, 10, 200]  # 200 is above the goal: refused by no one, estimated all the same


def test_estimates_are_the_candidates_own_whatever_the_threads():
    options = dict(sessions=3000, seed=11, progression="martingale")
    one = estimate_all(UNITS, 1000, 100, 500, threads=1, **options)
    many = estimate_all(UNITS, 1000, 100, 500, threads=8, **options)
    assert one == many
    # each from the candidate's own generator, as estimate() gives it alone
    for index, unit in enumerate(UNITS):
        assert one[index] == estimate(unit, 1000, 100, 500, sessions=3000, progression="martingale",
                                      rng=candidate_rng(11, index))
    assert estimate_all(UNITS, 1000, 100, 500, threads=8, sessions=3000, seed=12) != many


def test_ranking_estimates_the_same_on_one_thread_and_on_all():
    ranked = {threads: rank_base_units(UNITS[:-1], 1000, 100, 500, sessions=2000, seed=5, threads=threads)
              for threads in (1, None)}
    assert ranked[1] == ranked[None]
    assert all(entry.estimate is not None and entry.estimate.sessions == 2000 for entry in ranked[1])
    assert rank_base_units(UNITS[:-1], 1000, 100, 500)[0].estimate is None


def test_estimates_report_each_refusal_in_its_place():
    results = estimate_all([1, 0.0001, 2], 100, 10, 30, sessions=100, seed=1)
    assert isinstance(results[1], ValueError) and "opening stake" in str(results[1])
    assert results[0] == estimate(1, 100, 10, 30, sessions=100, rng=candidate_rng(1, 0))
    with pytest.raises(TypeError, match="seed must be"):
        estimate_all([1], 100, 10, 30, seed=1.5)
    with pytest.raises(ValueError, match="threads must be"):
        estimate_all([1], 100, 10, 30, threads=0)


def test_the_estimate_lets_the_interpreter_lock_go():
    # The longest stretch this thread waits between two steps while the
    # estimate runs in another: a few milliseconds when the estimate lets the
    # lock go, the whole estimate when it holds it.
    started = time.perf_counter()
    estimate(1, 10000, 100, 9000, sessions=20000, seed=1)
    alone = time.perf_counter() - started
    worker = threading.Thread(target=estimate, args=(1, 10000, 100, 9000), kwargs=dict(sessions=20000, seed=1))
    longest, last = 0.0, time.perf_counter()
    worker.start()
    while worker.is_alive():
        now = time.perf_counter()
        longest, last = max(longest, now - last), now
    worker.join()
    assert longest < max(0.5 * alone, 0.05), (longest, alone)


def run_limited(address_space, code, timeout=240):
    """`code` in a fresh interpreter under an address-space limit."""
    return subprocess.run(["prlimit", f"--as={address_space}", sys.executable, "-c", code],
                          capture_output=True, text=True, timeout=timeout)


@pytest.mark.skipif(shutil.which("prlimit") is None, reason="needs prlimit")
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""), reason="the sanitizer's runtime needs the address space")
@pytest.mark.parametrize(
    "address_space, call",
    [
        # every helper thread's arena and stack would take the room the
        # solve needs; a helper's workspace refused by the allocator
        (400_000_000, "session_odds(0.05, 10000, 1000, 9000)"),
        (800_000_000, "session_odds(0.05, 10000, 1000, 9000, threads=16)"),
        # more threads than the system gives
        (4_000_000_000, "session_odds(0.05, 10000, 1000, 9000, threads=1024, max_memory=2**34)"),
    ],
)
def test_short_memory_or_threads_answer_or_refuse_without_an_abort(address_space, call):
    code = (f"import zedezor_exact\n"
            f"try:\n    print(zedezor_exact.{call}.chance)\n"
            f"except MemoryError:\n    print('MemoryError')\n")
    result = run_limited(address_space, code)
    assert result.returncode == 0, (result.returncode, result.stderr[-2000:])
    answer = result.stdout.split()[-1]
    assert answer == "MemoryError" or float(answer) == session_odds(0.05, 10000, 1000, 9000).chance


@pytest.mark.skipif(shutil.which("prlimit") is None, reason="needs prlimit")
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""), reason="the sanitizer's runtime needs the address space")
@pytest.mark.parametrize("address_space", [150_000_000, 600_000_000])
def test_the_command_under_an_address_space_limit_answers_on_the_threads_that_fit(address_space):
    # numpy's BLAS once started a thread a core at import and left no room
    # for the candidates' threads (a traceback), or failed inside the import
    # with a SIGINT of its own, which the command took for Ctrl-C (status 130)
    result = subprocess.run(
        ["prlimit", f"--as={address_space}", sys.executable, "-m", "zedezor_exact", "analyze", "--balance", "1000",
         "--goal", "100", "--max-loss", "500", "--base-units", "1,2,3,4", "--no-estimate", "--goals", "50:200:50"],
        capture_output=True, text=True, timeout=240, env={k: v for k, v in os.environ.items()
                                                          if k != "OPENBLAS_NUM_THREADS"})
    assert result.returncode == 0 and re.search(r"^\s+50\s+1\s+84\.5462 %", result.stdout, re.M), \
        (result.returncode, result.stderr[-2000:])


@pytest.mark.parametrize("room", [0, 1], ids=["no thread", "one thread"])
def test_candidates_are_worked_on_by_the_threads_that_could_start(room, monkeypatch):
    start, started = threading.Thread.start, []

    def start_while_there_is_room(thread):
        if thread.name.startswith("zedezor") and len(started) >= room:
            raise RuntimeError("can't start new thread")
        started.append(thread)
        start(thread)

    monkeypatch.setattr(threading.Thread, "start", start_while_there_is_room)
    finished = []
    found = zedezor_exact.solve_all([1, 2, 3], 100, 10, 30, done=lambda index, odds: finished.append(index))
    assert [odds.chance for odds in found] == [session_odds(unit, 100, 10, 30).chance for unit in (1, 2, 3)]
    assert sorted(finished) == [0, 1, 2]


def test_many_quick_estimates_at_once_are_not_taken_for_long_ones(capsys):
    # 200 candidates estimated on every core take turns at the interpreter
    # lock; a first session's pace measured across such a wait once gave
    # dozens of warnings of estimates "taking minutes" that took milliseconds.
    from zedezor_exact.__main__ import main

    status = main(["analyze", "--balance", "10000", "--goal", "1000", "--max-loss", "9000",
                   "--base-units", "0.1:20:0.1", "--seed", "1"])
    out, err = capsys.readouterr()
    assert status == 0, err
    assert "warning" not in err and "Best base unit" in out
