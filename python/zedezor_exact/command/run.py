"""The run of `zedezor analyze`: the exact solves, the estimates, then the
table or JSON and the plot."""

from __future__ import annotations

import json
import random
import sys

from ..sampling import estimate
from ..solving import solve_all
from .args import plot_format
from .output import best_row, describe, document, print_table


def progress_bar(total):
    """A bar on stderr, drawn only on a terminal."""
    from tqdm import tqdm

    class Bar(tqdm):
        monitor_interval = 0  # no watcher thread left running: the bar is redrawn as steps finish

    return Bar(total=total, file=sys.stderr, unit="step", disable=None, leave=False, dynamic_ncols=True)


def analyze(args):
    if args.plot:
        try:
            from .. import plot  # noqa: F401  (refused now rather than after the work)
        except ImportError as error:
            print(f"zedezor: error: argument --plot: needs matplotlib ({error}); "
                  "install it with: pip install 'tarvin-zedezor[plot]'", file=sys.stderr)
            return 2
    units = args.base_units
    rows = [{"base_unit": unit, "odds": None, "estimate": None, "errors": []} for unit in units]
    options = dict(progression=args.progression, table_limit=args.table_limit, max_memory=args.max_memory << 20)
    amounts = (args.balance, args.goal, args.max_loss)

    with progress_bar(len(units) * (1 if args.no_estimate else 2)) as bar:
        def solved(index, result):
            if isinstance(result, BaseException):
                rows[index]["errors"].append(f"exact refused: {result}")
            else:
                rows[index]["odds"] = result
            bar.update()

        solve_all(units, *amounts, done=solved, **options)
        if not args.no_estimate:
            rng = random.Random(args.seed)
            for row in rows:
                bar.set_description(f"estimate {row['base_unit']}")
                try:
                    row["estimate"] = estimate(
                        row["base_unit"], *amounts, sessions=args.sessions, progression=args.progression,
                        table_limit=args.table_limit, rng=rng,
                    )
                except (ValueError, TypeError, IndexError) as error:
                    row["errors"].append(f"estimate failed: {type(error).__name__}: {error}")
                bar.update()

    best = best_row(args, rows)
    if args.json:
        print(json.dumps(document(args, rows, best), indent=2))
    else:
        print_table(args, rows, best)
    if args.plot:
        from ..plot import draw

        if not draw(args.plot, plot_format(args.plot), rows, f"Exact analysis: {describe(args)}", args.balance, best):
            print("zedezor: error: nothing to plot: every candidate was refused", file=sys.stderr)
            return 1
        if not args.json:
            print(f"plot written to {args.plot}")
    return 1 if any(row["errors"] for row in rows) else 0
