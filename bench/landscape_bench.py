"""The landscape before and after its one pass a base unit, and repeated play, beside one exact solve.

Landscapes: the README's (40 base units, 0.5 to 20 by 0.5, by 19 goals, 50 to
500 by 25, at balance 1000 and loss limit 500) and a large one (200 base
units, 0.1 to 20 by 0.1, by 19 goals, 50 to 950 by 50, at balance 10000 and
loss limit 9000). Each is solved cell by cell (every cell a solve of its
own in one pool: what solve_grid did before) and by solve_grid (a solve
of each base unit at its largest goal answers the smaller goals as it
passes them), on one thread, eight and all cores, the two taking turns in
every round so that the load of the shared machine weighs on both alike;
the table gives the better of the rounds and the ratio, and the one pass's
core work alone (what the threads could share, and its largest solve, which
they cannot). With --before PYTHON, the solve_grid of another build (say,
an earlier commit installed in a virtual environment of its own) is timed
in the same rounds, in a process of its own that times only the call, after
one call untimed (as the calls here, after the first round's, are warm).

Repeated play: the total of 1000 sessions (zedezor_exact.repeated_play)
of the large landscape's largest cell, base unit 0.1 at goal 950, set beside
one exact solve of that cell.

Run: .venv/bin/python bench/landscape_bench.py [--rounds N] [--before PYTHON] [--only readme|large]
"""

import argparse
import json
import math
import os
import statistics
import subprocess
import time

import zedezor_exact
from zedezor_exact import repeated_play, solve_grid, solve_sessions, thread_count
from zedezor_exact import _core  # the core alone, beside the package's answer

LANDSCAPES = {
    "readme": (1000, 500, [0.5 * k for k in range(1, 41)], list(range(50, 501, 25))),
    "large": (10000, 9000, [round(0.1 * k, 1) for k in range(1, 201)], list(range(50, 951, 50))),
}
LARGEST = (0.1, 10000, 950, 9000)
SESSIONS = 1000

# What the other build runs: its solve_grid, timed inside its own process.
BEFORE = """
import json, sys, time
from zedezor_exact import solve_grid
balance, max_loss, units, goals, threads = json.loads(sys.argv[1])
solve_grid(units, balance, goals, max_loss=max_loss, threads=threads)
start = time.perf_counter()
grid = solve_grid(units, balance, goals, max_loss=max_loss, threads=threads)
seconds = time.perf_counter() - start
print(json.dumps([seconds, [[None if c.odds is None else c.odds.chance for c in row] for row in grid.cells]]))
"""


def timed(function):
    start = time.perf_counter()
    result = function()
    return time.perf_counter() - start, result


def cell_by_cell(balance, max_loss, units, goals, threads):
    """Every cell solved on its own, rows by columns of chances (None where refused)."""
    results = solve_sessions([(unit, balance, goal, max_loss) for goal in goals for unit in units],
                             final_balances=False, threads=threads)
    chances = [None if isinstance(r, Exception) else r.chance for r in results]
    return [chances[r * len(units):(r + 1) * len(units)] for r in range(len(goals))]


def one_pass(balance, max_loss, units, goals, threads):
    grid = solve_grid(units, balance, goals, max_loss=max_loss, threads=threads)
    return [[None if c.odds is None else c.odds.chance for c in row] for row in grid.cells]


def before(python, balance, max_loss, units, goals, threads):
    out = subprocess.run([python, "-c", BEFORE, json.dumps([balance, max_loss, units, goals, threads])],
                         capture_output=True, text=True, check=True).stdout
    seconds, chances = json.loads(out)
    return seconds, chances


def largest_difference(a, b):
    """The largest difference of two grids of chances; inf where one refused a cell the other solved."""
    worst = 0.0
    for row_a, row_b in zip(a, b):
        for x, y in zip(row_a, row_b):
            if (x is None) != (y is None):
                return math.inf
            if x is not None:
                worst = max(worst, abs(x - y))
    return worst


def thread_counts():
    """One thread, eight and all: the scaling a small grid reaches."""
    return sorted({1, min(8, thread_count(None)), thread_count(None)})


def core_alone(balance, max_loss, units, goals):
    """The one pass's core work alone: every base unit's solve of all the
    goals, one after another on one thread, without building a cell; and
    the largest of them."""
    longest = 0.0
    for unit in units:
        seconds, _ = timed(lambda: _core.solve_goals(unit, balance, tuple(goals), max_loss, "fibonacci", None,
                                                     _core.DEFAULT_MAX_MEMORY, 1, _core.Cancel(), 37,
                                                     _core.CoreShare(1), None))
        longest = max(longest, seconds)
    return longest, None


def landscape_table(names, rounds, before_python):
    cores = thread_count(None)
    ways = [("cell by cell", cell_by_cell), ("one pass a base unit", one_pass)]
    if before_python:
        ways.insert(1, ("solve_grid of --before", None))
    best = {}
    chances = {}
    for _ in range(rounds):
        for name in names:
            balance, max_loss, units, goals = LANDSCAPES[name]
            for threads in thread_counts():
                for way, function in ways:
                    if function is None:
                        seconds, result = before(before_python, balance, max_loss, units, goals, threads)
                    else:
                        seconds, result = timed(lambda: function(balance, max_loss, units, goals, threads))
                    key = (name, threads, way)
                    best[key] = min(best.get(key, math.inf), seconds)
                    chances[key] = result
            total, (longest, _) = timed(lambda: core_alone(balance, max_loss, units, goals))
            best[(name, "core")] = min(best.get((name, "core"), math.inf), total)
            best[(name, "longest")] = min(best.get((name, "longest"), math.inf), longest)
    print(f"Landscapes, the better of {rounds} rounds taken in turn; {os.cpu_count()} cores, all = {cores} threads")
    print(f"{'landscape':<28}{'threads':>8}  {'way':<24}{'ms':>9}{'x faster':>10}{'largest difference':>20}")
    for name in names:
        balance, max_loss, units, goals = LANDSCAPES[name]
        label = f"{name} {len(units)} x {len(goals)}"
        for threads in thread_counts():
            base = best[(name, threads, "cell by cell")]
            reference = chances[(name, threads, "cell by cell")]
            for way, _ in ways:
                seconds = best[(name, threads, way)]
                difference = largest_difference(chances[(name, threads, way)], reference)
                print(f"{label:<28}{threads:>8}  {way:<24}{seconds * 1e3:>9.1f}{base / seconds:>9.1f}x{difference:>20.1e}")
        one = best[(name, 1, "one pass a base unit")]
        pace = ", ".join(f"{one / best[(name, t, 'one pass a base unit')]:.2f}x on {t}" for t in thread_counts()[1:])
        print(f"{label}, one pass against its one thread: {pace}. Its core work alone, in one thread: "
              f"{best[(name, 'core')] * 1e3:.2f} ms, the largest base unit's solve {best[(name, 'longest')] * 1e3:.2f} ms "
              f"of it (which the pool cannot split; only its own solve's threads can, where its levels are large); "
              f"the rest of its {one * 1e3:.2f} ms on one thread is Python, under the interpreter lock")


def repeat_table(repeat):
    times = []
    for _ in range(repeat):
        seconds, odds = timed(lambda: zedezor_exact.session_odds(*LARGEST))
        times.append(seconds)
    single = statistics.median(times)
    times = []
    for _ in range(repeat):
        seconds, repeated = timed(lambda: repeated_play(odds.final_balances, LARGEST[1], SESSIONS, max_loss=LARGEST[3]))
        times.append(seconds)
    repeat_time = statistics.median(times)
    print(f"Largest cell {LARGEST}: {odds.states} states, {len(odds.final_balances)} final balances; "
          f"median of {repeat}")
    print(f"{'one exact solve of the largest cell':<46}{single * 1e3:>10.1f} ms  {odds.percentage:.4f} %")
    print(f"{f'repeated play, {SESSIONS} sessions of it':<46}{repeat_time * 1e3:>10.1f} ms  "
          f"{repeat_time / single:.2f}x one solve; ahead {100 * repeated.chance_ahead:.4g} %, "
          f"total probability 1 {repeated.total_probability - 1:+.1e}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=2, help="rounds of the landscapes (the better is kept)")
    parser.add_argument("--repeat", type=int, default=3, help="calls per timing of repeated play (median)")
    parser.add_argument("--before", metavar="PYTHON", help="the interpreter of another build to time beside")
    parser.add_argument("--only", choices=sorted(LANDSCAPES), help="one landscape only")
    args = parser.parse_args()
    landscape_table([args.only] if args.only else list(LANDSCAPES), args.rounds, args.before)
    repeat_table(args.repeat)


if __name__ == "__main__":
    main()
