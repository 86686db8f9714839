"""The exact analysis beside the 10000-session estimate, timed in one run.

Tables:
- per amount set: the exact solve (zedezor_exact.session_odds) on all cores
  and on one, beside the estimate of 10000 sessions of the same amounts (the
  strategy's own simulation); nanoseconds and bytes held a state; a flat
  betting row, whose levels are each one long dense part, times the part's
  linear solve;
- thread scaling at base units 0.1, 0.05 and 0.02 for (10000, 1000, 9000):
  1, 2, 4, 8 and all cores, free and pinned to that many cores with taskset,
  as speed-up and efficiency, with the time the memory traffic alone would
  take at this machine's measured bandwidth (rounds that take every thread
  count in turn);
- a ten-candidate ranking beside ten estimates, and the command's range with
  and without its estimates, as a ratio; the command's start-up for one base
  unit beside the interpreter's and the package's import;
- small solves: the core's time for solves of a few levels (what a solve
  costs beyond its work), and a grid of small cells on 1 to all threads;
- the default thread count beside one thread, on the machine as it is and
  with as many busy processes as cores beside it;
- a peer: a numba Monte Carlo of 10000 sessions (bench/peer_monte_carlo.py,
  in an environment of its own under bench/, made on first use; skipped with
  a message when numba cannot be installed) beside the exact solve, on all
  cores and on one.

Every measurement runs in a fresh process (so that taskset can pin it and
peak memory is its own). With --compare DIR, the same measurements run
alternately on a second copy of the package (DIR holds a zedezor_exact
folder, for instance one copied from main before a change), and each table
gains its column: before and after, measured in one run. With --beside
NAME=VALUE, the second column is this package run with that environment
variable set (a switch of the solve's, such as ZEDEZOR_EXACT_CARRY=whole). The machine is
shared, so read the ratios; the load average is printed with each table.

Run: .venv/bin/python bench/exact_bench.py [--repeat N] [--best] [--compare DIR | --beside NAME=VALUE]
     [--only TABLE]
"""

import argparse
import contextlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

# (amounts, options of session_odds and estimate). Flat betting's levels are
# each one dense part of some 16000 states at base unit 0.1: the row times
# the part's linear solve where the others time the flow through single states.
ROWS = [
    ((1, 1000, 100, 500), {}),
    ((1, 10000, 100, 9000), {}),
    ((1, 100000, 10000, 50000), {}),
    ((0.1, 10000, 1000, 9000), {}),
    ((0.1, 10000, 1000, 9000), {"progression": "flat"}),
]
SCALING = [(0.1, 10000, 1000, 9000), (0.05, 10000, 1000, 9000), (0.02, 10000, 1000, 9000)]
RANKING_AMOUNTS = (1000, 100, 500)
CANDIDATES = [0.5, 1, 2, 2.5, 5, 10, 20, 25, 50, 100]
COMMAND = ["analyze", "--balance", "10000", "--goal", "1000", "--max-loss", "9000", "--base-units", "0.1:20:0.1"]
CORES = os.cpu_count() or 1
# What solving a level takes from memory a state: its node, 16 bytes read
# once for the four levels solved side by side (before, once a level; 48
# bytes before the nodes were packed). Its flow (three doubles a level)
# waits in a ring that stays in the core's cache; before the ring it was
# read and written back too (48 bytes more).
SOLVE_BYTES = 16 / 4


# ---- the measurements, each run in a child process ------------------------------

LOADED = [(0.1, 10000, 1000, 9000), (0.05, 10000, 1000, 9000)]
PEER_ROWS = [(1, 100000, 10000, 50000), (0.1, 10000, 1000, 9000)]
PEER_SESSIONS = 10000
PEER_VENV = os.path.join(os.path.dirname(os.path.abspath(__file__)), ".venv-peer")
# Solves of a few levels (what a solve costs beyond its work shows here),
# and the README's landscape, whose 760 cells are solves of the same kind.
SMALL = [(1, 100, 10, 50), (5, 1000, 100, 500), (1, 1000, 100, 500)]
SMALL_GRID = ([0.5 * k for k in range(1, 41)], 1000, list(range(50, 501, 25)), 500)


def child(spec):
    import random
    import resource

    import zedezor_exact

    def timed(function):
        times = []
        for _ in range(spec.get("repeat", 1)):
            start = time.perf_counter()
            result = function()
            times.append(time.perf_counter() - start)
        return (min if spec.get("summary") == "best" else statistics.median)(times), result

    kind = spec["kind"]
    out = {}
    if kind == "solve":
        seconds, odds = timed(lambda: zedezor_exact.session_odds(*spec["amounts"], threads=spec["threads"],
                                                                 **spec.get("options", {})))
        out = dict(seconds=seconds, states=odds.states, levels=odds.levels, held_states=odds.held_states,
                   held_bytes=odds.held_bytes, percentage=odds.percentage,
                   lanes=getattr(zedezor_exact._core, "LANES", "one level a pass"))
    elif kind == "estimate":
        rng = random.Random(2024)
        seconds, found = timed(lambda: zedezor_exact.estimate(*spec["amounts"], rng=rng, **spec.get("options", {})))
        out = dict(seconds=seconds, percentage=found.percentage)
    elif kind == "ranking":
        units, amounts = spec["units"], spec["amounts"]
        seconds, ranked = timed(lambda: zedezor_exact.rank_base_units(units, *amounts))
        out = dict(seconds=seconds, states=sum(entry.odds.states for entry in ranked), best=ranked[0].base_unit)
    elif kind == "estimates":
        units, amounts = spec["units"], spec["amounts"]
        rng = random.Random(2024)
        seconds, _ = timed(lambda: [zedezor_exact.estimate(unit, *amounts, rng=rng) for unit in units])
        out = dict(seconds=seconds)
    elif kind == "core solve":
        from zedezor_exact import _core

        a = spec["amounts"]
        seconds, states = timed(lambda: _core.solve(*a, "fibonacci", None, _core.DEFAULT_MAX_MEMORY, 1, None, 37,
                                                    None, None)["states"])
        out = dict(seconds=seconds, states=states)
    elif kind == "grid":
        from zedezor_exact.grid import solve_grid

        units, balance, goals, max_loss = spec["grid"]
        seconds, grid = timed(lambda: solve_grid(units, balance, goals, max_loss=max_loss, threads=spec["threads"]))
        out = dict(seconds=seconds, cells=sum(len(row) for row in grid.cells))
    elif kind == "bandwidth":
        out = dict(gbps=bandwidth(spec["threads"]))
    out["peak_mib"] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(json.dumps(out))


def bandwidth(threads):
    """Read bandwidth (GB/s) of `threads` threads each summing its own
    256 MiB of doubles (numpy lets the lock go while it sums)."""
    import threading

    import numpy

    arrays = [numpy.ones(32 << 20) for _ in range(threads)]
    best = 0.0
    for _ in range(3):
        barrier = threading.Barrier(threads + 1)

        def read(array):
            barrier.wait()
            array.sum()

        workers = [threading.Thread(target=read, args=(array,)) for array in arrays]
        for worker in workers:
            worker.start()
        barrier.wait()
        start = time.perf_counter()
        for worker in workers:
            worker.join()
        best = max(best, threads * arrays[0].nbytes / (time.perf_counter() - start) / 1e9)
    return best


# ---- the parent: runs children, alternating the packages -------------------------

def run_counting_threads(command, env):
    """(return code, output, errors, the most threads the child ran at once)
    of `command`; the count is looked at every 2 ms where /proc shows a
    process's threads (None elsewhere). A solve takes fewer threads than it
    is given where its levels are too small to share, so a column headed
    with a thread count may show fewer at work."""
    with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env) as child:
        tasks = f"/proc/{child.pid}/task"
        most = 0 if os.path.isdir(tasks) else None
        while most is not None and child.poll() is None:
            with contextlib.suppress(OSError):  # (it may end meanwhile)
                most = max(most, len(os.listdir(tasks)))
            time.sleep(0.002)
        stdout, stderr = child.communicate()
    return child.returncode, stdout, stderr, most


class Runner:
    def __init__(self, variants, summary="median"):
        self.variants = variants  # [(label, path or None, {environment variable: value})]
        self.summary = summary  # of a child's calls: "median", or "best" (the least: what the machine's other load leaves)

    def env(self, path, switches):
        env = dict(os.environ, OPENBLAS_NUM_THREADS="1", **switches)
        if path is not None:
            env["PYTHONPATH"] = path + os.pathsep + env.get("PYTHONPATH", "")
        return env

    def measure(self, spec, pinned=None):
        """{label: result} for every variant, one after the other."""
        results = {}
        command = [sys.executable, __file__, "--child", json.dumps({"summary": self.summary, **spec})]
        if pinned is not None:
            command = ["taskset", "-c", f"0-{pinned - 1}"] + command
        for label, path, switches in self.variants:
            returncode, stdout, stderr, threads = run_counting_threads(command, self.env(path, switches))
            if returncode != 0:
                sys.exit(f"bench: {spec} failed on {label}:\n{stderr}")
            results[label] = dict(json.loads(stdout.splitlines()[-1]), threads_seen=threads)
        return results

    def timed(self, argv, repeat, summary, check):
        """{label: summary(seconds)} of the interpreter run with `argv`,
        `repeat` times, each in a fresh process."""
        results = {}
        for label, path, switches in self.variants:
            times = []
            for _ in range(repeat):
                start = time.perf_counter()
                subprocess.run([sys.executable, *argv], capture_output=True, env=self.env(path, switches),
                               check=check)
                times.append(time.perf_counter() - start)
            results[label] = summary(times)
        return results

    def command(self, args, repeat):
        """{label: median seconds} of the zedezor command in a fresh process."""
        return self.timed(["-m", "zedezor_exact", *args], repeat, statistics.median, check=False)

    def startup(self, code, repeat):
        """{label: best seconds} of the interpreter running `code`."""
        return self.timed(["-c", code], repeat, min, check=True)


def load():
    return "load average %.1f %.1f %.1f" % os.getloadavg()


def rows_table(runner, repeat):
    labels = [label for label, *_ in runner.variants]
    print(f"\nExact solve beside the estimate of 10000 sessions ({runner.summary} of {repeat}; {CORES} cores; {load()})")
    print(f"{'amounts':<31}{'':>8}{'states':>12}{'levels':>7}{'held':>8}{'exact ms':>10}{'1 core ms':>11}"
          f"{'estimate ms':>13}{'est/1 core':>11}{'ns/state':>10}{'B held/st':>10}{'peak MiB':>10}{'exact %':>9}"
          f"{'est. %':>8}")
    builds = {}
    for amounts, options in ROWS:
        every = runner.measure(dict(kind="solve", amounts=amounts, options=options, threads=CORES, repeat=repeat))
        builds.update({label: result["lanes"] for label, result in every.items()})
        one = runner.measure(dict(kind="solve", amounts=amounts, options=options, threads=1, repeat=repeat))
        estimate = runner.measure(dict(kind="estimate", amounts=amounts, options=options, repeat=repeat))
        name = " ".join([str(amounts), *map(str, options.values())])
        for label in labels:
            a, b, e = every[label], one[label], estimate[label]
            print(f"{name if label == labels[0] else '':<31}{label:>8}{a['states']:>12}{a['levels']:>7}"
                  f"{a['held_states']:>8}{a['seconds'] * 1e3:>10.1f}{b['seconds'] * 1e3:>11.1f}"
                  f"{e['seconds'] * 1e3:>13.1f}{e['seconds'] / b['seconds']:>10.2f}x"
                  f"{b['seconds'] / a['states'] * 1e9:>10.2f}{a['held_bytes'] / a['held_states']:>10.0f}"
                  f"{b['peak_mib']:>10.0f}{a['percentage']:>9.3f}{e['percentage']:>8.2f}")
    print("  est/1 core above 1: the exact solve on one core beats the estimate; ns/state: one core, per state")
    print("  reached; B held/st: the memory held a state of the largest level (graph, workspaces, windows)")
    print("  the solve's inner loop: " + ", ".join(f"{label} {build}" for label, build in builds.items()))


def scaling_table(runner, repeat):
    labels = [label for label, *_ in runner.variants]
    counts = sorted({1, 2, 4, 8, CORES} & set(range(1, CORES + 1)))
    pin = shutil.which("taskset") is not None
    print(f"\nThread scaling for (balance 10000, goal 1000, max loss 9000) (the {runner.summary} of {repeat} rounds, "
          f"each thread count in turn, a process each taking the better of two calls; {load()})")
    peaks = runner.measure(dict(kind="bandwidth", threads=CORES))
    gbps = max(result["gbps"] for result in peaks.values())
    print(f"  memory read bandwidth, {CORES} threads: {gbps:.1f} GB/s; a level's solve moves {SOLVE_BYTES:g} bytes"
          f" a state")
    header = f"{'base unit':<10}{'':>8}{'way':>7}" + "".join(f"{f'{t} thr s':>10}" for t in counts)
    header += "".join(f"{f'x{t}':>7}" for t in counts[1:]) + "".join(f"{f'eff{t}':>7}" for t in counts[1:])
    header += f"{'traffic s':>11}  threads seen"
    print(header)
    ways = ["free", "pinned"] if pin else ["free"]
    pick = min if runner.summary == "best" else statistics.median
    for amounts in SCALING:
        # Round by round, every thread count in turn: the machine's load,
        # which drifts over minutes, then weighs on each count alike.
        rounds = {(way, t): [] for way in ways for t in counts}
        for _ in range(repeat):
            for way in ways:
                for t in counts:
                    spec = dict(kind="solve", amounts=amounts, threads=t, repeat=2, summary="best")
                    rounds[way, t].append(runner.measure(spec, pinned=t if way == "pinned" else None))
        for label in labels:
            for way in ways:
                seconds = [pick(result[label]["seconds"] for result in rounds[way, t]) for t in counts]
                states = rounds[way, 1][0][label]["states"]
                line = f"{amounts[0] if (label, way) == (labels[0], 'free') else '':<10}{label:>8}{way:>7}"
                line += "".join(f"{s:>10.3f}" for s in seconds)
                line += "".join(f"{seconds[0] / s:>7.2f}" for s in seconds[1:])
                line += "".join(f"{seconds[0] / s / t:>7.0%}" for s, t in zip(seconds[1:], counts[1:]))
                line += f"{states * SOLVE_BYTES / gbps / 1e9:>11.3f}"
                seen = [max((result[label]["threads_seen"] or 0) for result in rounds[way, t]) for t in counts]
                if all(seen):
                    line += "  " + " ".join(map(str, seen))
                print(line)
    print("  x: speed-up over one thread; eff: speed-up / threads; traffic: the time the solve's reads and")
    print("  writes alone would take at the measured bandwidth (a floor on all cores when no level fits a cache);")
    print("  threads seen: the most the process ran at once, at each count (the solve takes fewer than it is")
    print("  given where its levels are too small to keep more busy)")


def ranking_table(runner, repeat):
    labels = [label for label, *_ in runner.variants]
    amounts = RANKING_AMOUNTS
    print(f"\nRanking of ten candidates beside ten estimates ({runner.summary} of {repeat}; {load()})")
    ranked = runner.measure(dict(kind="ranking", units=CANDIDATES, amounts=amounts, repeat=repeat))
    estimates = runner.measure(dict(kind="estimates", units=CANDIDATES, amounts=amounts, repeat=repeat))
    print(f"{'':<10}{'states':>12}{'ranking ms':>12}{'10 estimates ms':>17}{'est/rank':>10}{'peak MiB':>10}")
    for label in labels:
        r, e = ranked[label], estimates[label]
        print(f"{label:<10}{r['states']:>12}{r['seconds'] * 1e3:>12.1f}{e['seconds'] * 1e3:>17.1f}"
              f"{e['seconds'] / r['seconds']:>9.2f}x{r['peak_mib']:>10.0f}")
    print(f"  candidates {CANDIDATES} for balance, goal, max loss {amounts}")


def command_table(runner, repeat):
    labels = [label for label, *_ in runner.variants]
    print(f"\nThe command (fresh process, median of {repeat}; {load()}): zedezor {' '.join(COMMAND)}")
    full = runner.command(COMMAND, repeat)
    bare = runner.command(COMMAND + ["--no-estimate"], repeat)
    one = runner.command(COMMAND[:-1] + ["1"], repeat)
    interpreter = runner.startup("pass", repeat)
    imported = runner.startup("import zedezor_exact", repeat)
    print(f"{'':<10}{'range s':>9}{'--no-estimate s':>17}{'ratio':>8}{'one unit s':>12}{'python s':>10}"
          f"{'import s':>10}{'one/import':>12}")
    for label in labels:
        print(f"{label:<10}{full[label]:>9.3f}{bare[label]:>17.3f}{full[label] / bare[label]:>7.2f}x"
              f"{one[label]:>12.3f}{interpreter[label]:>10.3f}{imported[label]:>10.3f}"
              f"{one[label] / imported[label]:>11.2f}x")
    print("  ratio: the range with its estimates over the same without; one unit: --base-units 1, no plot;")
    print("  python, import: the interpreter alone and importing the package (best of the runs)")


def small_table(runner, repeat):
    labels = [label for label, *_ in runner.variants]
    print(f"\nSmall solves (the core's solve on one thread, best of 200; {load()})")
    print(f"{'amounts':<24}{'':>8}{'states':>8}{'us':>9}{'ns/state':>10}")
    for amounts in SMALL:
        every = runner.measure(dict(kind="core solve", amounts=amounts, repeat=200, summary="best"))
        for label in labels:
            r = every[label]
            print(f"{str(amounts) if label == labels[0] else '':<24}{label:>8}{r['states']:>8}"
                  f"{r['seconds'] * 1e6:>9.1f}{r['seconds'] / r['states'] * 1e9:>10.0f}")
    counts = sorted({1, 2, 4, 8, CORES} & set(range(1, CORES + 1)))
    units, balance, goals, max_loss = SMALL_GRID
    print(f"  the README's landscape, {len(units)} base units x {len(goals)} goals (solve_grid, the best of {repeat}"
          f" rounds, each thread count in turn; {load()})")
    print(f"{'':<24}{'':>8}" + "".join(f"{f'{t} thr ms':>11}" for t in counts) +
          "".join(f"{f'x{t}':>7}" for t in counts[1:]))
    rounds = {t: [] for t in counts}
    for _ in range(repeat):
        for t in counts:
            rounds[t].append(runner.measure(dict(kind="grid", grid=SMALL_GRID, threads=t, repeat=2, summary="best")))
    for label in labels:
        seconds = [min(result[label]["seconds"] for result in rounds[t]) for t in counts]
        print(f"{'':<24}{label:>8}" + "".join(f"{s * 1e3:>11.1f}" for s in seconds) +
              "".join(f"{seconds[0] / s:>7.2f}" for s in seconds[1:]))


class Busy:
    """As many processes as cores, each spinning, while the block runs: the
    machine as a player's laptop with other programs busy."""

    def __enter__(self):
        self.processes = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(CORES)]
        time.sleep(0.5)
        return self

    def __exit__(self, *exc):
        for process in self.processes:
            process.kill()
        for process in self.processes:
            process.wait()


def loaded_table(runner, repeat):
    labels = [label for label, *_ in runner.variants]
    print(f"\nThe default thread count beside one thread, idle and with {CORES} busy processes beside it "
          f"(the {runner.summary} of {repeat} rounds, each in turn, a process each taking the better of two calls)")
    print(f"{'amounts':<28}{'':>8}{'machine':>9}{'1 thr ms':>10}{'default ms':>12}{'1 thr/def':>11}  load")
    for amounts in LOADED:
        for machine in ("as is", "busy"):
            rounds = {threads: [] for threads in (1, None)}
            with Busy() if machine == "busy" else contextlib.nullcontext():
                seen = load()
                for _ in range(repeat):
                    for threads in rounds:
                        spec = dict(kind="solve", amounts=amounts, threads=threads, repeat=2, summary="best")
                        rounds[threads].append(runner.measure(spec))
            pick = min if runner.summary == "best" else statistics.median
            for label in labels:
                one, default = (pick(r[label]["seconds"] for r in rounds[threads]) for threads in (1, None))
                first = (label, machine) == (labels[0], "as is")
                print(f"{str(amounts) if first else '':<28}{label:>8}{machine:>9}{one * 1e3:>10.1f}"
                      f"{default * 1e3:>12.1f}{one / default:>10.2f}x  {seen}")
    print("  1 thr/def above 1: the default is faster than one thread; load: as the rounds began")


def peer_environment():
    """The peer's interpreter, its environment made on first use; None
    (with the reason printed) when numba cannot be installed."""
    python = os.path.join(PEER_VENV, "Scripts" if os.name == "nt" else "bin", "python")
    if not os.path.exists(python):
        made = subprocess.run([sys.executable, "-m", "venv", PEER_VENV], capture_output=True, text=True)
        if made.returncode != 0:
            print(f"  peer skipped: no environment could be made ({made.stderr.strip()[-200:]})")
            return None
    found = subprocess.run([python, "-c", "import numba"], capture_output=True)
    if found.returncode != 0:
        installed = subprocess.run([python, "-m", "pip", "install", "-q", "numba"], capture_output=True, text=True)
        if installed.returncode != 0:
            print(f"  peer skipped: numba is not installable here ({installed.stderr.strip()[-200:]})")
            return None
    return python


def peer_table(runner, repeat):
    labels = [label for label, *_ in runner.variants]
    print(f"\nA peer: a numba Monte Carlo of {PEER_SESSIONS} sessions beside the exact solve "
          f"(the best of {repeat} rounds; {load()})")
    python = peer_environment()
    if python is None:
        return
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "peer_monte_carlo.py")

    def monte_carlo(threads):
        spec = dict(rows=PEER_ROWS, sessions=PEER_SESSIONS, threads=threads, repeat=3)
        done = subprocess.run([python, script, json.dumps(spec)], capture_output=True, text=True,
                              env=dict(os.environ, OPENBLAS_NUM_THREADS="1"))
        if done.returncode != 0:
            sys.exit(f"bench: the peer failed:\n{done.stderr}")
        return json.loads(done.stdout.splitlines()[-1])

    peer = {threads: [] for threads in (CORES, 1)}
    exact = {(amounts, threads): [] for amounts in PEER_ROWS for threads in (CORES, 1)}
    for _ in range(repeat):
        for threads in (CORES, 1):
            peer[threads].append(monte_carlo(threads))
            for amounts in PEER_ROWS:
                spec = dict(kind="solve", amounts=amounts, threads=threads, repeat=2, summary="best")
                exact[amounts, threads].append(runner.measure(spec))
    print(f"{'amounts':<28}{'':>8}{'threads':>8}{'exact ms':>10}{'peer ms':>9}{'peer/exact':>12}{'exact %':>9}"
          f"{'peer %':>8}")
    for k, amounts in enumerate(PEER_ROWS):
        for threads in (CORES, 1):
            mc = min(result[k]["seconds"] for result in peer[threads])
            for label in labels:
                solved = min(result[label]["seconds"] for result in exact[amounts, threads])
                first = (label, threads) == (labels[0], CORES)
                print(f"{str(amounts) if first else '':<28}{label:>8}{threads:>8}{solved * 1e3:>10.1f}"
                      f"{mc * 1e3:>9.1f}{mc / solved:>11.2f}x{exact[amounts, threads][0][label]['percentage']:>9.3f}"
                      f"{peer[threads][0][k]['percentage']:>8.2f}")
    print("  peer/exact above 1: the exact solve is faster; the peer's % carries its sampling error (about")
    print(f"  +-0.9 points at {PEER_SESSIONS} sessions); its compile time is left out")


TABLES = {"rows": rows_table, "scaling": scaling_table, "ranking": ranking_table, "command": command_table,
          "small": small_table, "loaded": loaded_table, "peer": peer_table}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=3, help="calls per timing (their median)")
    parser.add_argument("--best", action="store_true",
                        help="the best of the calls instead of their median (on a machine shared with other load)")
    parser.add_argument("--compare", metavar="DIR", help="a folder holding another zedezor_exact to run beside")
    parser.add_argument("--beside", metavar="NAME=VALUE",
                        help="this package again with an environment variable set, run beside")
    parser.add_argument("--only", choices=sorted(TABLES), action="append", help="run only this table")
    parser.add_argument("--child", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        child(json.loads(args.child))
        return
    variants = [("now", None, {})]
    if args.compare and args.beside:
        parser.error("--compare and --beside each make the second column: give one")
    if args.compare:
        variants = [("before", os.path.abspath(args.compare), {}), ("after", None, {})]
    if args.beside:
        name, equals, value = args.beside.partition("=")
        if not name or not equals:
            parser.error(f"--beside takes NAME=VALUE, not {args.beside!r}")
        variants = [(value[:8], None, {name: value}), ("default", None, {})]
    runner = Runner(variants, "best" if args.best else "median")
    for name in args.only or TABLES:
        TABLES[name](runner, args.repeat)


if __name__ == "__main__":
    main()
