"""The exact analysis beside the 10000-session estimate, timed in one run.

For each amount set: the exact solve (zedezor_exact.session_odds, on all
cores and on one), with its states, levels and the states of one level held
at once, and the estimate of 10000 sessions of the same amounts
(zedezor_exact.estimate: the strategy's own simulation, the code
Tarvin_Zedezor_Percentage runs); then a ten-candidate ranking beside ten
estimates, which is what the strategy's base-unit search runs. Peak memory is
the resident high-water mark of a fresh process doing the exact solve alone,
beside that of one that only imports the package. Prints ratios, since the
machine is shared.

Run: .venv/bin/python bench/exact_bench.py [--repeat N]   (no display needed)
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import textwrap
import time

import zedezor_exact

ROWS = [
    (1, 1000, 100, 500),
    (1, 10000, 100, 9000),
    (1, 100000, 10000, 50000),
    (0.1, 10000, 1000, 9000),
]
RANKING_AMOUNTS = (1000, 100, 500)
CANDIDATES = [0.5, 1, 2, 2.5, 5, 10, 20, 25, 50, 100]


def timed(function, repeat):
    """(median seconds, last result) over `repeat` calls."""
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        result = function()
        times.append(time.perf_counter() - start)
    return statistics.median(times), result


def peak_mib(statement):
    """Peak resident memory (MiB) of a fresh interpreter running `statement`."""
    code = textwrap.dedent(f"""
        import resource, zedezor_exact
        {statement}
        print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
    """)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    return int(result.stdout.split()[-1]) / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=3, help="calls per timing (median)")
    args = parser.parse_args()
    rng = random.Random(2024)
    baseline = peak_mib("pass")

    print(f"Exact solve beside the estimate of 10000 sessions (median of {args.repeat}; {os.cpu_count()} cores;"
          f" a process importing the package peaks at {baseline:.0f} MiB)")
    print(f"{'amounts':<26}{'states':>12}{'levels':>7}{'held':>8}{'exact ms':>10}{'1 core ms':>11}"
          f"{'estimate ms':>13}{'est/exact':>11}{'peak MiB':>10}{'exact %':>10}{'estimate %':>12}")
    for amounts in ROWS:
        exact_time, odds = timed(lambda: zedezor_exact.session_odds(*amounts), args.repeat)
        single_time, _ = timed(lambda: zedezor_exact.session_odds(*amounts, threads=1), args.repeat)
        estimate_time, found = timed(lambda: zedezor_exact.estimate(*amounts, rng=rng), args.repeat)
        peak = peak_mib(f"zedezor_exact.session_odds{amounts!r}")
        print(f"{str(amounts):<26}{odds.states:>12}{odds.levels:>7}{odds.held_states:>8}{exact_time * 1e3:>10.1f}"
              f"{single_time * 1e3:>11.1f}{estimate_time * 1e3:>13.1f}{estimate_time / exact_time:>10.2f}x"
              f"{peak:>10.0f}{odds.percentage:>10.3f}{found.percentage:>12.2f}")

    balance, goal, max_loss = RANKING_AMOUNTS
    rank_time, ranked = timed(lambda: zedezor_exact.rank_base_units(CANDIDATES, balance, goal, max_loss), args.repeat)

    def estimates():
        return [zedezor_exact.estimate(unit, balance, goal, max_loss, rng=rng) for unit in CANDIDATES]

    estimates_time, _ = timed(estimates, args.repeat)
    peak = peak_mib(f"zedezor_exact.rank_base_units({CANDIDATES!r}, {balance}, {goal}, {max_loss})")
    states = sum(entry.odds.states for entry in ranked)
    print(f"{'ranking of 10':<26}{states:>12}{'':>7}{'':>8}{rank_time * 1e3:>10.1f}{'':>11}"
          f"{estimates_time * 1e3:>13.1f}{estimates_time / rank_time:>10.2f}x{peak:>10.0f}")
    print(f"  candidates {CANDIDATES} for balance {balance}, goal {goal}, max loss {max_loss}; "
          f"exact best {ranked[0].base_unit} ({ranked[0].odds.percentage:.3f} %)")


if __name__ == "__main__":
    main()
