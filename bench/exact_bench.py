"""Exact analysis beside the strategy's estimate, timed in one run.

For two amount sets: the time and state count of zedezor_exact.session_odds
and the time of Tarvin_Zedezor_Percentage (10000 simulated sessions) for the
same amounts; then a ten-candidate ranking beside the strategy's base-unit
search over the same candidates. Prints ratios, since the machine is shared.

Run: tools/with_display.sh .venv/bin/python bench/exact_bench.py [--repeat N]
(the strategy module needs a display; the host stand-ins are put on the path
here).
"""

import argparse
import contextlib
import io
import random
import statistics
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tests" / "fakehost"))

import fakehost  # noqa: E402
import Tarvin_Zedezor  # noqa: E402

import zedezor_exact  # noqa: E402

AMOUNT_SETS = [(1, 1000, 100, 500), (1, 10000, 100, 9000)]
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=5, help="calls per exact timing (median); estimates run 3")
    args = parser.parse_args()
    random.seed(2024)

    print("Exact analysis beside the strategy's estimate (median times)")
    print(f"{'amounts':<24}{'states':>8}{'exact ms':>11}{'estimate ms':>13}{'estimate/exact':>16}"
          f"{'exact %':>10}{'estimate %':>12}")
    for amounts in AMOUNT_SETS:
        exact_time, odds = timed(lambda: zedezor_exact.session_odds(*amounts), args.repeat)
        estimate_time, estimate = timed(lambda: Tarvin_Zedezor.Tarvin_Zedezor_Percentage(*amounts, "bench", True), 3)
        print(f"{str(amounts):<24}{odds.states:>8}{exact_time * 1e3:>11.2f}{estimate_time * 1e3:>13.1f}"
              f"{estimate_time / exact_time:>15.1f}x{odds.percentage:>10.3f}{estimate:>12.2f}")

    balance, goal, max_loss = RANKING_AMOUNTS
    rank_time, ranked = timed(lambda: zedezor_exact.rank_base_units(CANDIDATES, balance, goal, max_loss), args.repeat)
    host = fakehost.FakeHost().respond("get_base_units", lambda casino, table, currency: list(CANDIDATES))
    Tarvin_Zedezor.Rondavo = host.rondavo  # this process only: the search asks it for the candidates

    def search():
        with contextlib.redirect_stdout(io.StringIO()):  # its progress line
            return Tarvin_Zedezor.Tarvin_Zedezor_Optimal_Base_Unit("casino", "table", "EUR", balance, goal, max_loss, "bench")

    search_time, (chosen, estimate) = timed(search, 3)
    states = sum(entry.odds.states for entry in ranked)
    best = ranked[0]
    print()
    print(f"Ranking of {len(CANDIDATES)} base units {CANDIDATES} for balance {balance}, goal {goal}, max loss {max_loss}")
    print(f"{'':<24}{'states':>8}{'exact ms':>11}{'search ms':>13}{'search/exact':>16}")
    print(f"{'ranking':<24}{states:>8}{rank_time * 1e3:>11.2f}{search_time * 1e3:>13.1f}{search_time / rank_time:>15.1f}x")
    exact_of_chosen = zedezor_exact.session_odds(chosen, balance, goal, max_loss).percentage
    print(f"exact best: {best.base_unit} ({best.odds.percentage:.3f} %); "
          f"the search chose {chosen} (estimate {estimate:.2f} %, exact {exact_of_chosen:.3f} %)")


if __name__ == "__main__":
    main()
