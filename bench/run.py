"""Times the strategy module's simulator, estimate and search beside the
plain-Python rendition in bench/rendition.py, in one process, alternating
the two on each workload. For every workload it checks that both give the
same result and leave the same `random` state from the same seed, and
prints the speed ratio and the nanoseconds per simulated spin (the spins are
counted on the rendition). For the workloads on the standard `random` it
also prints two floors, each a native loop doing one part of the work
alone: making the Mersenne Twister words the workload's draws consume, the
fastest way this machine has; and the sessions' serial chain (balance,
balance to win back, progression index, stake) in whole cents on the same
draws made beforehand; and how many allocations the module made per spin.

Run it under tools/with_display.sh with the package installed (see
bench/README.md). Exit status 1 when a result or a state differs."""

import argparse
import contextlib
import ctypes
import decimal
import io
import os
import random
import shutil
import subprocess
import sys
import sysconfig
import time
import types
from pathlib import Path

# numpy (imported by the strategy module at load) would otherwise start a
# pool of spinning BLAS threads that only add noise to the timings.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

HERE = Path(__file__).resolve().parent
REPO = HERE.parent
sys.path.insert(0, str(REPO / "tests" / "fakehost"))  # stand-ins for the host modules the module imports
sys.path.insert(0, str(HERE))

import Tarvin_Zedezor as tz  # noqa: E402
import rendition  # noqa: E402

DRAW_KNOB = "TARVIN_ZEDEZOR_DRAW"


# ---- native helpers -----------------------------------------------------------

class MtState(ctypes.Structure):
    _fields_ = [("mt", ctypes.c_uint32 * 624), ("index", ctypes.c_int)]

    @classmethod
    def of(cls, state):
        words = state[1]
        copy = cls()
        copy.mt[:] = words[:624]
        copy.index = words[624]
        return copy

    def as_random_state(self, like):
        return (like[0], tuple(self.mt) + (self.index,), like[2])


def build_helpers(folder):
    """Compiles the two helpers into `folder`; returns (floor, allocations)."""
    folder.mkdir(parents=True, exist_ok=True)
    compiler = os.environ.get("CC") or shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        sys.exit("bench: no C compiler (cc) found for the native helpers")
    floor_lib = folder / "mt_floor.so"
    alloc_lib = folder / "alloc_count.so"
    floor_build = [compiler, "-O3", "-shared", "-fPIC", str(HERE / "mt_floor.c"), "-o", str(floor_lib)]
    # The floor is the fastest the machine allows: its own vector units when
    # the compiler knows them.
    if subprocess.run(floor_build[:2] + ["-march=native"] + floor_build[2:], capture_output=True).returncode:
        subprocess.run(floor_build, check=True)
    subprocess.run([compiler, "-O2", "-shared", "-fPIC", f"-I{sysconfig.get_paths()['include']}",
                    str(HERE / "alloc_count.c"), "-o", str(alloc_lib)], check=True)
    floor = ctypes.CDLL(str(floor_lib))
    floor.mt_words.restype = ctypes.c_longlong
    floor.mt_words.argtypes = [ctypes.POINTER(MtState), ctypes.c_longlong, ctypes.POINTER(ctypes.c_uint32)]
    floor.mt_draws.restype = ctypes.c_longlong
    floor.mt_draws.argtypes = [ctypes.POINTER(MtState), ctypes.c_longlong]
    floor.mt_wins.restype = None
    floor.mt_wins.argtypes = [ctypes.POINTER(MtState), ctypes.c_longlong, ctypes.c_uint64, ctypes.c_void_p]
    floor.chain_sessions.restype = ctypes.c_longlong
    floor.chain_sessions.argtypes = [ctypes.c_void_p, ctypes.c_longlong] + [ctypes.c_longlong] * 3 + [
        ctypes.POINTER(ctypes.c_longlong), ctypes.c_int, ctypes.c_longlong,
        ctypes.POINTER(ctypes.c_longlong), ctypes.POINTER(ctypes.c_longlong)]
    allocations = ctypes.PyDLL(str(alloc_lib))  # called with the interpreter lock held
    allocations.alloc_count_start.restype = None
    allocations.alloc_count_stop.restype = ctypes.c_ulonglong
    return floor, allocations


# ---- workloads ------------------------------------------------------------------

class FakeHost:
    """The host's `Rondavo` as the search needs it: the table's base units."""

    def __init__(self, base_units):
        self.base_units = base_units

    def get_base_units(self, casino, table, currency):
        return list(self.base_units)


@contextlib.contextmanager
def bound(namespace, **names):
    """Binds module-level names for the duration, as a host or user would."""
    saved = {name: getattr(namespace, name) for name in names}
    for name, value in names.items():
        setattr(namespace, name, value)
    try:
        yield
    finally:
        for name, value in saved.items():
            setattr(namespace, name, value)


class Workload:
    def __init__(self, name, call, *, standard=True, module_setup=None, both_setup=None, seed=20260101,
                 sessions=()):
        self.name = name
        self.call = call                  # call(api) with api the module or the rendition
        self.standard = standard          # the module draws from the standard random
        self.module_setup = module_setup  # context for the module's runs only
        self.both_setup = both_setup      # context for both sides
        self.seed = seed
        self.sessions = sessions          # the sessions it plays, in order: ((amounts), count), ...

    def run(self, api):
        with contextlib.ExitStack() as stack:
            if self.both_setup is not None:
                stack.enter_context(self.both_setup(api))
            if api is tz and self.module_setup is not None:
                stack.enter_context(self.module_setup())
            with contextlib.redirect_stdout(io.StringIO()):
                return self.call(api)


def estimate(*amounts):
    return lambda api: api.Tarvin_Zedezor_Percentage(*amounts, "bench", True)


def search_on(candidates, *amounts):
    host = FakeHost(candidates)

    def setup(api):
        return bound(api, Rondavo=host)

    def call(api):
        return api.Tarvin_Zedezor_Optimal_Base_Unit("casino", "table", "EUR", *amounts, "bench")

    return call, setup


def simulator_calls(count, *amounts):
    def call(api):
        simulate = api.Tarvin_Zedezor_Simulator
        return sum(simulate(*amounts) == "yes" for _ in range(count))

    return call


def rebound_random():
    # A stand-in whose randint is the standard one: same stream, per-spin calls.
    return bound(tz, random=types.SimpleNamespace(randint=random.randint))


def workloads():
    D = decimal.Decimal
    candidates = [0.5, 1, 1.5, 2, 2.5, 3, 4, 5, 7.5, 10]  # all within (1000, 100, 500): each estimated
    search_call, search_setup = search_on(candidates, 1000, 100, 500)
    return [
        Workload("estimate (1, 1000, 100, 500)", estimate(1, 1000, 100, 500),
                 sessions=[((1, 1000, 100, 500), 10000)]),
        Workload("estimate, deep floor (1, 10000, 100, 9000)", estimate(1, 10000, 100, 9000),
                 sessions=[((1, 10000, 100, 9000), 10000)]),
        Workload("search, 10 candidates (1000, 100, 500)", search_call, both_setup=search_setup,
                 sessions=[((unit, 1000, 100, 500), 10000) for unit in candidates]),
        Workload("simulator, 10000 calls (1, 100, 20, 50)", simulator_calls(10000, 1, 100, 20, 50)),
        Workload("generic: Decimal estimate (1, 1000, 100, 500)",
                 estimate(D(1), D(1000), D(100), D(500)), standard=False),
        Workload("generic: rebound random (1, 1000, 100, 500)", estimate(1, 1000, 100, 500),
                 standard=False, module_setup=rebound_random),
    ]


# ---- measuring ------------------------------------------------------------------

def count_spins(workload):
    """Runs the rendition once with a counting randint; returns (spins, result, state)."""
    spins = 0
    randint = random.randint

    def counting_randint(a, b):
        nonlocal spins
        spins += 1
        return randint(a, b)

    random.seed(workload.seed)
    with bound(rendition, random=types.SimpleNamespace(randint=counting_randint)):
        result = workload.run(rendition)
    return spins, result, random.getstate()


def timed(workload, api, knob=None):
    previous = os.environ.get(DRAW_KNOB)
    if knob is not None:
        os.environ[DRAW_KNOB] = knob
    try:
        random.seed(workload.seed)
        start = time.perf_counter_ns()
        result = workload.run(api)
        elapsed = time.perf_counter_ns() - start
        return elapsed, result, random.getstate()
    finally:
        if knob is not None:
            if previous is None:
                del os.environ[DRAW_KNOB]
            else:
                os.environ[DRAW_KNOB] = previous


def floor_ns(floor, workload, spins, expected_state, repeats=5):
    """Nanoseconds a native loop takes for the workload's words; also checks
    that replaying its draws natively ends in the module's final state."""
    random.seed(workload.seed)
    start = random.getstate()
    replay = MtState.of(start)
    words = floor.mt_draws(ctypes.byref(replay), spins)
    replay_matches = replay.as_random_state(start) == expected_state
    best = None
    checksum = ctypes.c_uint32()
    for _ in range(repeats):
        copy = MtState.of(start)
        elapsed = floor.mt_words(ctypes.byref(copy), words, ctypes.byref(checksum))
        best = elapsed if best is None else min(best, elapsed)
    return best, words, replay_matches


# Numbers that win the simulator's bet, as a bit mask.
WINNING = sum(1 << number for number in (1, 2, 3, 13, 14, 15, 25, 26, 27, 4, 5, 6, 16, 17, 18, 28, 29, 30))


def cent_stakes(base_unit):
    """The rendition's progression (40 Fibonacci numbers) as stakes in cents."""
    prog = rendition.betting_oracle.sequence(rendition.betting_oracle.FIBONACCI)
    return [round(round(6 * entry * base_unit, 2) * 100) for entry in prog]


def chain_ns(floor, workload, spins, repeats=3):
    """Nanoseconds the sessions' serial chain takes on the workload's own
    draws, made beforehand; also the reached counts, one per estimate, to
    check against the workload's result."""
    random.seed(workload.seed)
    state = MtState.of(random.getstate())
    wins = (ctypes.c_uint8 * spins)()
    floor.mt_wins(ctypes.byref(state), spins, WINNING, wins)
    best, counts = None, []
    for _ in range(repeats):
        total, offset, counts = 0, 0, []
        for (base_unit, balance, goal, max_loss), sessions in workload.sessions:
            stakes = cent_stakes(base_unit)
            reached, used = ctypes.c_longlong(), ctypes.c_longlong()
            total += floor.chain_sessions(
                ctypes.addressof(wins) + offset, spins - offset, round(balance * 100), round((balance + goal) * 100),
                round((balance - max_loss) * 100), (ctypes.c_longlong * len(stakes))(*stakes), len(stakes),
                sessions, ctypes.byref(reached), ctypes.byref(used))
            if used.value < 0:
                return None, None
            offset += used.value
            counts.append(reached.value)
        best = total if best is None else min(best, total)
    return best, counts


def chain_agrees(workload, result, counts):
    """Whether the chain's reached counts give the workload's result."""
    if counts is None:
        return False
    shares = [round(reached * 100 / sessions, 2) for reached, (_, sessions) in zip(counts, workload.sessions)]
    if isinstance(result, tuple):  # the search: the first best candidate and its percentage
        best = max(shares)
        return result == (workload.sessions[shares.index(best)][0][0], best)
    return shares == [result]


def allocations_per_call(allocations, workload):
    random.seed(workload.seed)
    allocations.alloc_count_start()
    try:
        workload.run(tz)
    finally:
        counted = allocations.alloc_count_stop()
    return counted


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--reps", type=int, default=3, help="alternating timed runs per side (default 3)")
    parser.add_argument("--only", help="run only the workloads whose name contains this text")
    parser.add_argument("--helpers", type=Path, default=REPO / "build" / "bench",
                        help="folder for the compiled native helpers (default build/bench)")
    options = parser.parse_args()

    floor, allocations = build_helpers(options.helpers)
    chosen = [w for w in workloads() if options.only is None or options.only in w.name]
    failures = 0
    rows = []
    ways = []
    for workload in chosen:
        print(f"... {workload.name}", file=sys.stderr, flush=True)
        spins, expected, expected_state = count_spins(workload)
        times = {"rendition": [], "module": []}
        same = True
        for _ in range(options.reps):
            for side, api in (("rendition", rendition), ("module", tz)):
                elapsed, result, state = timed(workload, api)
                times[side].append(elapsed)
                same = same and result == expected and state == expected_state
        rendition_ns = min(times["rendition"])
        module_ns = min(times["module"])
        row = {
            "name": workload.name, "result": expected, "same": same, "spins": spins,
            "ratio": rendition_ns / module_ns,
            "rendition": rendition_ns / spins, "module": module_ns / spins,
            "standard": workload.standard,
        }
        if workload.standard:
            best_floor, words, replay_matches = floor_ns(floor, workload, spins, expected_state)
            row.update(floor=best_floor / spins, words=words, over_floor=module_ns / best_floor)
            same = same and replay_matches
            if workload.sessions:
                chain, counts = chain_ns(floor, workload, spins)
                same = same and chain_agrees(workload, expected, counts)
                if chain is not None:
                    row.update(chain=chain / spins, over_chain=module_ns / chain)
            row["same"] = same
            row["alloc"] = allocations_per_call(allocations, workload) / spins
            if "estimate" in workload.name or "search" in workload.name:
                way_times = {}
                for knob in ("bits", "native"):
                    runs = [timed(workload, tz, knob) for _ in range(options.reps)]
                    same = same and all(r == expected and s == expected_state for _, r, s in runs)
                    way_times[knob] = min(t for t, _, _ in runs) / spins
                row["same"] = same
                ways.append((workload.name, way_times["bits"], way_times["native"], module_ns / spins))
        else:
            row["alloc"] = allocations_per_call(allocations, workload) / spins
        failures += not same
        rows.append(row)

    print_table(rows, ways)
    return 1 if failures else 0


def print_table(rows, ways):
    print()
    print(f"CPython {sys.version.split()[0]}, one process, alternating runs; times are the best of each side.")
    print()
    header = (f"{'workload':<48} {'result':>14} {'same':>5} {'spins':>9} {'ratio':>8} "
              f"{'rendition':>10} {'module':>8} {'floor':>7} {'x floor':>8} {'chain':>7} {'x chain':>8} "
              f"{'alloc/spin':>11}  target")
    print(header)
    print(f"{'':<48} {'':>14} {'':>5} {'':>9} {'':>8} {'ns/spin':>10} {'ns/spin':>8} {'ns/spin':>7} {'':>8} "
          f"{'ns/spin':>7}")
    print("-" * len(header))
    for row in rows:
        result = row["result"]
        shown = f"{result[0]}, {result[1]}" if isinstance(result, tuple) else str(result)
        floor = f"{row['floor']:7.1f}" if "floor" in row else f"{'-':>7}"
        over = f"{row['over_floor']:8.2f}" if "over_floor" in row else f"{'-':>8}"
        chain = f"{row['chain']:7.1f}" if "chain" in row else f"{'-':>7}"
        over_chain = f"{row['over_chain']:8.2f}" if "over_chain" in row else f"{'-':>8}"
        if row["standard"]:
            # The chain is the bound: the words could be made alongside it.
            target = "ratio >= 100, x chain <= 3"
            met = row["ratio"] >= 100 and row.get("over_chain", row.get("over_floor", 99)) <= 3
        else:
            target = "ratio >= 2"
            met = row["ratio"] >= 2
        if "simulator" in row["name"]:
            target, met = "(per-call path, no target)", None
        verdict = "" if met is None else ("met" if met else "MISSED")
        print(f"{row['name']:<48} {shown:>14} {'yes' if row['same'] else 'NO':>5} {row['spins']:>9} "
              f"{row['ratio']:8.1f} {row['rendition']:10.1f} {row['module']:8.1f} {floor} {over} {chain} {over_chain} "
              f"{row['alloc']:11.4f}  {target} {verdict}")
    if ways:
        print()
        print("The two fast draws on the same workloads (module ns/spin):")
        print(f"{'workload':<48} {'getrandbits':>12} {'native MT':>10} {'as shipped':>11}")
        for name, bits, native, shipped in ways:
            print(f"{name:<48} {bits:12.1f} {native:10.1f} {shipped:11.1f}")
    print()
    print("same: equal result and equal random.getstate() from the same seed (and, on the standard")
    print("      random, a native replay of the counted spins ends in that state too, and the chain floor")
    print("      gives the same result).")
    print("floor: a native loop making only the Mersenne Twister words those spins consume, a block at a")
    print("       time and vectorised (built for this machine's own instructions).")
    print("chain: a native loop stepping only the sessions' serial chain (balance, balance to win back,")
    print("       progression index, stake) in whole cents on the same draws made beforehand; it must give")
    print("       the workload's result. Neither floor alone is the module's bound: it does both.")
    print("alloc/spin: interpreter allocations during one module call, per spin (free lists not seen).")


if __name__ == "__main__":
    sys.exit(main())
