"""A long search stays interruptible, and the generator's state always
matches the draws actually made: after Ctrl-C, and as seen by (and changed
by) any Python signal handler that runs while it draws natively."""

import json
import os
import signal
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import pytest

import replay
from platforms import posix_signals

FAKEHOST = Path(__file__).resolve().parents[1] / "fakehost"

# A search whose estimates take tens of seconds in all: base unit 0.1 with a
# deep loss floor makes sessions of hundreds of spins.
CHILD_HEAD = """
import json, random, signal, sys, time, types
import Tarvin_Zedezor as tz

# A shell that starts the test run in the background has SIGINT ignored,
# and children inherit that: Ctrl-C must reach this one.
signal.signal(signal.SIGINT, signal.default_int_handler)

class Host:
    def __init__(self, base_units):
        self.base_units = base_units
    def get_base_units(self, casino, table, currency):
        return self.base_units

def names(error):
    found, tb = [], error.__traceback__
    while tb is not None:
        found.append(tb.tb_frame.f_code.co_name)
        tb = tb.tb_next
    return found

def search():
    return tz.Tarvin_Zedezor_Optimal_Base_Unit("c", "t", "EUR", 10000, 100, 9000, "u")
"""


def start_child(body):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([str(FAKEHOST)] + ([env["PYTHONPATH"]] if env.get("PYTHONPATH") else []))
    env.pop("TARVIN_ZEDEZOR_DRAW", None)
    return subprocess.Popen([sys.executable, "-c", CHILD_HEAD + textwrap.dedent(body)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env=env)


def finish(child, timeout):
    out, err = child.communicate(timeout=timeout)
    assert child.returncode == 0, err
    return json.loads(out.strip().splitlines()[-1])


def interrupted(setup, call, seed, wait):
    """Runs `call` in a child from `random.seed(seed)`, sends it Ctrl-C after
    `wait` seconds; returns what the child saw and how long the end took."""
    child = start_child(f"""
        {setup}
        random.seed({seed})
        start = random.getstate()
        print("ready", flush=True)
        try:
            {call}
            outcome = {{"interrupted": False}}
        except KeyboardInterrupt as error:
            outcome = {{"interrupted": True, "entries": names(error)}}
        outcome.update(start=start[1], end=random.getstate()[1])
        print(json.dumps(outcome))
    """)
    assert child.stdout.readline().strip() == "ready"
    time.sleep(wait)
    child.send_signal(signal.SIGINT)
    sent = time.monotonic()
    outcome = finish(child, timeout=60)
    return outcome, time.monotonic() - sent


@posix_signals
def test_ctrl_c_stops_a_long_search_at_a_whole_draw():
    outcome, took = interrupted("tz.Rondavo = Host([0.1] * 400)", "search()", seed=17, wait=0.5)
    # the whole search would take tens of seconds more
    assert took < 5
    assert outcome["interrupted"]
    assert outcome["entries"][-3:] == ["Tarvin_Zedezor.Tarvin_Zedezor_Optimal_Base_Unit",
                                       "Tarvin_Zedezor.Tarvin_Zedezor_Percentage",
                                       "Tarvin_Zedezor.Tarvin_Zedezor_Simulator"]
    words = replay.words_between(outcome["start"], outcome["end"])
    assert words is not None and words > 0
    assert replay.draws_in(outcome["start"], words) > 0  # and not in the middle of a draw


@posix_signals
def test_a_handler_sees_the_current_state_and_its_draws_count():
    child = start_child("""
        tz.Rondavo = Host([0.1] * 400)
        seen = []
        class Stop(Exception):
            pass
        def handler(signum, frame):
            seen.append(random.getstate()[1])
            if len(seen) == 1:
                signal.setitimer(signal.ITIMER_REAL, 0.1)  # once more, after a draw of its own
                random.getrandbits(32)
                return
            raise Stop
        signal.signal(signal.SIGALRM, handler)
        random.seed(23)
        start = random.getstate()
        signal.setitimer(signal.ITIMER_REAL, 0.3)
        try:
            search()
            stopped = False
        except Stop:
            stopped = True
        print(json.dumps({"stopped": stopped, "start": start[1], "seen": seen, "end": random.getstate()[1]}))
    """)
    outcome = finish(child, timeout=120)
    assert outcome["stopped"]
    start, (first, second), end = outcome["start"], outcome["seen"], outcome["end"]
    assert second == end  # nothing written back over what the handler saw
    # the first handler saw a whole number of draws; its own word came next
    words = replay.words_between(start, first)
    assert words and replay.draws_in(start, words) > 0
    after_handler = replay.advance(first, 1)
    more = replay.words_between(after_handler, second)
    assert more and replay.draws_in(after_handler, more) > 0


@posix_signals
def test_a_handler_that_rebinds_random_is_obeyed():
    child = start_child("""
        tz.Rondavo = Host([1] * 100)
        random.seed(29)
        reference = search(), random.getstate()

        calls = 0
        standard = random
        def counting(a, b):
            global calls
            calls += 1
            if calls == 100:
                tz.random = standard  # the next estimate draws natively again
            return standard.randint(a, b)
        def handler(signum, frame):
            tz.random = types.SimpleNamespace(randint=counting)
        signal.signal(signal.SIGALRM, handler)
        random.seed(29)
        signal.setitimer(signal.ITIMER_REAL, 0.1)
        result = search(), random.getstate()
        print(json.dumps({"same": result == reference, "calls": calls}))
    """)
    outcome = finish(child, timeout=120)
    assert outcome["same"]
    assert outcome["calls"] >= 100


@posix_signals
def test_a_handler_that_rebinds_the_simulator_is_obeyed():
    child = start_child("""
        arguments = (0.05, 10000, 100, 9000, "u", True)
        random.seed(31)
        reference = tz.Tarvin_Zedezor_Percentage(*arguments), random.getstate()

        original = tz.Tarvin_Zedezor_Simulator
        calls = 0
        def counting(*args):
            global calls
            calls += 1
            return original(*args)
        def handler(signum, frame):
            tz.Tarvin_Zedezor_Simulator = counting
        signal.signal(signal.SIGALRM, handler)
        random.seed(31)
        signal.setitimer(signal.ITIMER_REAL, 0.01)
        result = tz.Tarvin_Zedezor_Percentage(*arguments), random.getstate()
        print(json.dumps({"same": result == reference, "calls": calls}))
    """)
    outcome = finish(child, timeout=120)
    assert outcome["same"]
    assert 0 < outcome["calls"] < 10000


@posix_signals
@pytest.mark.parametrize("call", [
    "tz.Tarvin_Zedezor_Simulator(1, 1e300, 1e300, 1e300)",  # a stake below the balance's resolution: no end
    "tz.Tarvin_Zedezor_Percentage(1, 1e300, 1e300, 1e300, 'u', True)",
])
def test_ctrl_c_stops_a_session_on_python_numbers_that_never_ends(call):
    # (bench/interrupt.py measures how soon, on every path)
    outcome, took = interrupted("", call, seed=37, wait=0.3)
    assert took < 2  # a check every few thousand spins took seconds here
    assert outcome["interrupted"]
    words = replay.words_between(outcome["start"], outcome["end"])
    assert words is not None and words > 0
    assert replay.draws_in(outcome["start"], words) > 0  # whole draws only
