"""Command line: python -m zedezor_exact analyze --balance 1000 --goal 100
--max-loss 500 --base-units 0.5,1,2,5 [--plot chances.png]

Prints, per candidate base unit, the exact chance of reaching the goal, the
expected spins and final balance, and the strategy's own estimate (10000
simulated sessions) with its Wilson 95 % interval. The estimate needs the
strategy module, which imports the host's modules and needs a display; when
it cannot be imported, the exact figures are printed alone.
"""

from __future__ import annotations

import argparse
import random
import sys
import time

from . import (
    DEFAULT_MAX_STATES,
    PROGRESSIONS,
    ChainTooLargeError,
    fits,
    session_odds,
    wilson_interval,
)


def amount(text):
    """An amount as the strategy takes it: an int when written as one."""
    try:
        return int(text)
    except ValueError:
        pass
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    return value


def amounts(text):
    values = [amount(part.strip()) for part in text.split(",") if part.strip()]
    if not values:
        raise argparse.ArgumentTypeError("give at least one base unit, for example 0.5,1,2")
    return values


def positive_int(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1: {text!r}")
    return value


def parser():
    top = argparse.ArgumentParser(prog="python -m zedezor_exact", description="Exact analysis of a Tarvin Zedezor session.")
    commands = top.add_subparsers(dest="command", required=True, metavar="COMMAND")
    analyze = commands.add_parser(
        "analyze",
        help="exact chance and expected figures per candidate base unit, beside the simulated estimate",
        description="Exact chance and expected figures per candidate base unit, beside the simulated estimate.",
    )
    analyze.add_argument("--balance", type=amount, required=True, help="initial balance")
    analyze.add_argument("--goal", type=amount, required=True, help="profit goal")
    analyze.add_argument("--max-loss", type=amount, required=True, help="loss limit")
    analyze.add_argument("--base-units", type=amounts, required=True, help="candidate base units, comma-separated")
    analyze.add_argument(
        "--progression",
        choices=sorted({name for name in PROGRESSIONS if name.islower()}),
        default="fibonacci",
        help="progression (default: fibonacci, the simulator's)",
    )
    analyze.add_argument("--table-limit", type=amount, help="highest stake per street; the session stops above it")
    analyze.add_argument("--max-states", type=positive_int, default=DEFAULT_MAX_STATES, help="bound on chain states (default: %(default)s)")
    analyze.add_argument("--no-estimate", action="store_true", help="skip the simulated estimate")
    analyze.add_argument("--seed", type=int, help="seed the random generator before the estimates")
    analyze.add_argument("--plot", metavar="FILE.png", help="draw chance and expected final balance against the base unit")
    return top


class Progress:
    """A bar on stderr: redrawn in place on a terminal, one line per
    finished step elsewhere (a log gets no half-done lines)."""

    WIDTH = 30

    def __init__(self, total, stream=None):
        self.total = max(1, total)
        self.done = 0
        self.stream = stream or sys.stderr
        self.live = self.stream.isatty()
        self.started = time.monotonic()

    def _draw(self, label, last=False):
        filled = self.WIDTH * self.done // self.total
        bar = "#" * filled + "-" * (self.WIDTH - filled)
        line = f"[{bar}] {self.done}/{self.total} {label}"
        if self.live:
            self.stream.write("\r\x1b[K" + line + ("\n" if last else ""))
        else:
            self.stream.write(line + "\n")
        self.stream.flush()

    def start(self, label):
        """Shows what is being worked on (on a terminal only)."""
        if self.live:
            self._draw(label)

    def step(self, label):
        self.done += 1
        self._draw(label)

    def finish(self):
        self.done = self.total
        self._draw(f"done in {time.monotonic() - self.started:.1f} s", last=True)


def load_estimator(args):
    """Tarvin_Zedezor_Percentage, or None with the reason on stderr."""
    if args.no_estimate:
        return None
    if args.progression != "fibonacci" or args.table_limit is not None:
        print(
            "note: no estimate, the strategy's simulator plays the Fibonacci progression without a table limit",
            file=sys.stderr,
        )
        return None
    try:
        import Tarvin_Zedezor
    except Exception as error:  # a missing host module, no display, ...
        print(f"note: no estimate, the strategy module did not import ({type(error).__name__}: {error})", file=sys.stderr)
        return None
    return Tarvin_Zedezor.Tarvin_Zedezor_Percentage


def describe(args):
    text = (
        f"balance {args.balance}, goal {args.goal}, max loss {args.max_loss}, "
        f"{args.progression.capitalize()} progression"
    )
    if args.table_limit is not None:
        text += f", table limit {args.table_limit} per street"
    return text


def analyze(args):
    estimator = load_estimator(args)
    if estimator is not None and args.seed is not None:
        random.seed(args.seed)
    units = args.base_units
    progress = Progress(len(units) * (2 if estimator else 1))
    rows = []
    failed = False
    for base_unit in units:
        row = {"base_unit": base_unit, "odds": None, "estimate": None, "errors": []}
        progress.start(f"base unit {base_unit}: exact")
        try:
            row["odds"] = session_odds(
                base_unit,
                args.balance,
                args.goal,
                args.max_loss,
                progression=args.progression,
                table_limit=args.table_limit,
                max_states=args.max_states,
            )
        except (ValueError, TypeError, ChainTooLargeError) as error:
            row["errors"].append(f"exact refused: {error}")
        progress.step(f"base unit {base_unit}: exact")
        if estimator is not None:
            progress.start(f"base unit {base_unit}: estimate")
            try:
                row["estimate"] = estimator(base_unit, args.balance, args.goal, args.max_loss, "", True)
            except (ValueError, TypeError, IndexError) as error:
                row["errors"].append(f"estimate failed: {type(error).__name__}: {error}")
            progress.step(f"base unit {base_unit}: estimate")
        failed |= bool(row["errors"])
        rows.append(row)
    progress.finish()

    print_table(args, rows, estimator is not None)
    if args.plot:
        draw_plot(args, rows)
        print(f"plot written to {args.plot}")
    return 1 if failed else 0


def rank_order(args, rows):
    """The analysed candidates best first, by the ranking rule of
    rank_base_units: a candidate that does not fit counts as 0, the first of
    equal chances comes first."""
    solved = [row for row in rows if row["odds"] is not None]
    return sorted(
        solved,
        key=lambda row: -(row["odds"].chance if fits(row["base_unit"], args.balance, args.goal, args.max_loss) else 0.0),
    )


def print_table(args, rows, estimated):
    print(f"Session: {describe(args)}")
    header = f"{'base unit':>10}  {'rank':>4}  {'exact chance':>12}  {'exp. spins':>10}  {'exp. final':>11}"
    if estimated:
        header += f"  {'estimate':>9}  {'95% interval':>15}"
    print(header)
    ranks = {id(row): place for place, row in enumerate(rank_order(args, rows), 1)}
    any_unfit = False
    for row in rows:
        unit = row["base_unit"]
        unfit = not fits(unit, args.balance, args.goal, args.max_loss)
        any_unfit |= unfit
        mark = "*" if unfit else " "
        odds = row["odds"]
        if odds is None:
            line = f"{unit:>10}{mark} {'-':>4}  {'refused':>12}"
        else:
            line = (
                f"{unit:>10}{mark} {ranks[id(row)]:>4}  {odds.percentage:>10.4f} %  "
                f"{odds.expected_spins:>10.1f}  {odds.expected_final_balance:>11.2f}"
            )
        if estimated and row["estimate"] is not None:
            low, high = wilson_interval(row["estimate"])
            line = line.ljust(len(header) - 28)
            line += f"  {row['estimate']:>7.2f} %  {low:>6.2f} - {high:>6.2f}"
        print(line.rstrip())
        for error in row["errors"]:
            print(f"{'':>12}{error}")
    if any_unfit:
        print("* above the goal, the balance or the loss limit: the base-unit search counts it as 0 %")
    summarize(args, rows, estimated)


def summarize(args, rows, estimated):
    if not rows or any(row["odds"] is None for row in rows):
        return
    best = rank_order(args, rows)[0]
    print(f"Best base unit by the exact chance: {best['base_unit']} ({best['odds'].percentage:.4f} %)")
    if estimated and all(row["estimate"] is not None for row in rows):
        # The search's own rule: non-fitting candidates count 0.0, the first
        # of equal maxima wins.
        scores = [
            row["estimate"] if fits(row["base_unit"], args.balance, args.goal, args.max_loss) else 0.0
            for row in rows
        ]
        chosen = rows[scores.index(max(scores))]
        print(
            f"The search on estimates would choose: {chosen['base_unit']} "
            f"(estimate {max(scores):.2f} %, exact {chosen['odds'].percentage:.4f} %)"
        )


def draw_plot(args, rows):
    from .plot import Point, draw

    points = []
    for row in rows:
        point = Point(base_unit=row["base_unit"])
        if row["odds"] is not None:
            point.chance = row["odds"].percentage
            point.final_balance = row["odds"].expected_final_balance
        if row["estimate"] is not None:
            point.estimate = row["estimate"]
            point.interval = wilson_interval(row["estimate"])
        points.append(point)
    draw(args.plot, points, f"Exact analysis: {describe(args)}", args.balance)


def main(argv=None):
    args = parser().parse_args(argv)
    try:
        return analyze(args)
    except KeyboardInterrupt:
        print("\ninterrupted", file=sys.stderr)
        return 130
    except OSError as error:  # the plot file could not be written
        print(f"error: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
