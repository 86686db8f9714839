"""The grid and repeated play, each beside one exact solve of the grid's largest cell.

Grid: 200 base units (0.1 to 20 by 0.1) by 19 goals (50 to 950 by 50) at
balance 10000 and loss limit 9000, solved on all cores
(zedezor_exact.grid.solve_grid). Repeated play: the total of 1000 sessions
(zedezor_exact.repeat.repeated_play) of the largest cell, base unit 0.1 at
goal 950, the one with the most states. Each time is set beside the time of
one exact solve of that cell in the same run, and the ratio printed, since the
machine is shared. No display is needed.

Run: .venv/bin/python bench/landscape_bench.py [--repeat N]
"""

import argparse
import os
import statistics
import time

import zedezor_exact
from zedezor_exact.grid import solve_grid
from zedezor_exact.repeat import repeated_play

BALANCE, MAX_LOSS = 10000, 9000
BASE_UNITS = [round(0.1 * k, 1) for k in range(1, 201)]
GOALS = list(range(50, 951, 50))
LARGEST = (0.1, BALANCE, 950, MAX_LOSS)
SESSIONS = 1000


def timed(function, repeat):
    """(median seconds, last result) over `repeat` calls."""
    times, result = [], None
    for _ in range(repeat):
        start = time.perf_counter()
        result = function()
        times.append(time.perf_counter() - start)
    return statistics.median(times), result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=3, help="calls per timing (median)")
    args = parser.parse_args()

    single, odds = timed(lambda: zedezor_exact.session_odds(*LARGEST), args.repeat)
    grid_time, grid = timed(lambda: solve_grid(BASE_UNITS, BALANCE, GOALS, max_loss=MAX_LOSS), args.repeat)
    repeat_time, repeated = timed(
        lambda: repeated_play(odds.final_balances, BALANCE, SESSIONS, max_loss=MAX_LOSS), args.repeat)

    refused = sum(cell.odds is None for row in grid.cells for cell in row)
    best = grid.best
    print(f"Largest cell {LARGEST}: {odds.states} states, {len(odds.final_balances)} final balances; "
          f"median of {args.repeat}; {os.cpu_count()} cores")
    print(f"{'work':<46}{'ms':>10}{'x one solve':>13}  result")
    print(f"{'one exact solve of the largest cell':<46}{single * 1e3:>10.1f}{1:>12.2f}x  {odds.percentage:.4f} %")
    print(f"{f'grid {len(BASE_UNITS)} base units x {len(GOALS)} goals':<46}{grid_time * 1e3:>10.1f}"
          f"{grid_time / single:>12.2f}x  best {best.base_unit} at goal {best.goal}: "
          f"{100 * best.odds.chance:.4f} %, {refused} refused")
    print(f"{f'repeated play, {SESSIONS} sessions of the largest cell':<46}{repeat_time * 1e3:>10.1f}"
          f"{repeat_time / single:>12.2f}x  ahead {100 * repeated.chance_ahead:.4g} %, "
          f"{len(repeated.probabilities)} totals, total probability 1 {repeated.total_probability - 1:+.1e}")


if __name__ == "__main__":
    main()
