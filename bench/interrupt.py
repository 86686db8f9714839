"""How soon Ctrl-C stops the simulator, the estimate and the search, on each
way they can run, and the analysis package's exact solve and estimate: the fast draws on doubles, Python numbers that never let a
session end (a stake below the balance's resolution), Fractions, a rebound
`random`. Each path is interrupted several times, each time in a fresh
process after it has run a while; prints the median and worst delay between
the signal and the KeyboardInterrupt reaching Python, against 100 ms.

    tools/with_display.sh .venv/bin/python bench/interrupt.py [--runs N]
"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
LIMIT_MS = 100

CHILD = """
import random, signal, sys, time, types
from fractions import Fraction
import Tarvin_Zedezor as tz
signal.signal(signal.SIGINT, signal.default_int_handler)  # even when started in the background
class Host:
    def get_base_units(self, casino, table, currency):
        return BASE_UNITS
SETUP
print("ready", flush=True)
try:
    CALL
    print("finished", flush=True)
except KeyboardInterrupt:
    print(time.monotonic(), flush=True)
"""

HUGE = "1, 1e300, 1e300, 1e300"
PATHS = {
    "search, fast draws (0.1 x 400, 10000, 100, 9000)":
        ("BASE_UNITS = [0.1] * 400; tz.Rondavo = Host()",
         "tz.Tarvin_Zedezor_Optimal_Base_Unit('c', 't', 'EUR', 10000, 100, 9000, 'u')"),
    "simulator, floats beyond the double path (" + HUGE + ")": ("", f"tz.Tarvin_Zedezor_Simulator({HUGE})"),
    "estimate, floats beyond the double path": ("", f"tz.Tarvin_Zedezor_Percentage({HUGE}, 'u', True)"),
    "search, floats beyond the double path":
        ("BASE_UNITS = [1]; tz.Rondavo = Host()",
         "tz.Tarvin_Zedezor_Optimal_Base_Unit('c', 't', 'EUR', 1e300, 1e300, 1e300, 'u')"),
    "estimate, Decimals (0.1, 10000, 100, 9000)":
        ("from decimal import Decimal as D",
         "tz.Tarvin_Zedezor_Percentage(D('0.1'), D(10000), D(100), D(9000), 'u', True)"),
    "estimate, ints beyond the double path (2**60 x (1, 10000, 100, 9000))":
        ("", "tz.Tarvin_Zedezor_Percentage(2**60, 10000 * 2**60, 100 * 2**60, 9000 * 2**60, 'u', True)"),
    "estimate, a float subclass (0.1, 10000, 100, 9000)":
        ("class F(float): pass",
         "tz.Tarvin_Zedezor_Percentage(F(0.1), F(10000), F(100), F(9000), 'u', True)"),
    "simulator, Fractions (1/3, 10**300, 10**300, 10**300)":
        ("", "tz.Tarvin_Zedezor_Simulator(Fraction(1, 3), 10**300, Fraction(10**300), 10**300)"),
    "estimate, rebound random (0.1, 10000, 100, 9000)":
        ("tz.random = types.SimpleNamespace(randint=random.Random(1).randint)",
         "tz.Tarvin_Zedezor_Percentage(0.1, 10000, 100, 9000, 'u', True)"),
    # The analysis package: solves with the interpreter lock released, on
    # every core, on one, and several at once; its estimate on the shared engine.
    "exact solve, all cores (0.02, 10000, 1000, 9000)":
        ("import zedezor_exact", "zedezor_exact.session_odds(0.02, 10000, 1000, 9000)"),
    "exact solve, one thread":
        ("import zedezor_exact", "zedezor_exact.session_odds(0.02, 10000, 1000, 9000, threads=1)"),
    "exact ranking of four such candidates":
        ("import zedezor_exact",
         "zedezor_exact.rank_base_units([0.02, 0.021, 0.022, 0.023], 10000, 1000, 9000)"),
    "analysis estimate, Martingale, 10**6 sessions (0.1, 10000, 100, 9000)":
        ("import zedezor_exact",
         "zedezor_exact.estimate(0.1, 10000, 100, 9000, sessions=10**6, progression='martingale', seed=1)"),
    "analysis estimates of 30 candidates at once, 10**6 sessions each":
        ("import zedezor_exact",
         "zedezor_exact.estimate_all([0.1 * k for k in range(1, 31)], 10000, 100, 9000, sessions=10**6, seed=1)"),
}


def delay_ms(setup, call, warmup):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([str(REPO / "tests" / "fakehost")] + [env.get("PYTHONPATH", "")])
    code = CHILD.replace("SETUP", setup).replace("CALL", call)
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True, env=env)
    try:
        while child.stdout.readline().strip() != "ready":
            pass
        time.sleep(warmup)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        answer = ""
        while answer != "finished" and not answer.replace(".", "", 1).isdigit():
            answer = child.stdout.readline().strip()  # past the functions' own printed lines
        child.wait(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
    if answer == "finished":
        return None
    return (float(answer) - sent) * 1000


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--warmup", type=float, default=0.5, help="seconds each call runs before the signal")
    options = parser.parse_args()
    print(f"{"path":72} {'median ms':>10} {'worst ms':>9}  within {LIMIT_MS} ms")
    for name, (setup, call) in PATHS.items():
        delays = [delay_ms(setup, call, options.warmup) for _ in range(options.runs)]
        if None in delays:
            print(f"{name:72} finished before the signal: make it longer")
            continue
        worst = max(delays)
        print(f"{name:72} {statistics.median(delays):10.1f} {worst:9.1f}  {'yes' if worst <= LIMIT_MS else 'NO'}")


if __name__ == "__main__":
    main()
