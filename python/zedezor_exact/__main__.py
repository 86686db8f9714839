"""The `zedezor` command (also python -m zedezor_exact):

    zedezor analyze --balance 1000 --goal 100 --max-loss 500 --base-units 0.5,1,2:10:2

prints, per candidate base unit, the exact chance of reaching the goal, the
chances of the other two ends (loss floor, table limit), the expected spins
with their standard deviation, the expected final balance, and an estimate
of 10000 simulated sessions with its Wilson 95 % interval; then the best
candidate. `--json` prints the same as one JSON document, `--plot FILE`
draws it (PNG, SVG or PDF by the file's extension; needs the `plot` extra).
Nothing here needs a display, the strategy module or the host.
"""

from __future__ import annotations

import argparse
import dataclasses
import json
import math
import random
import sys
from decimal import Decimal, InvalidOperation

from . import (
    DEFAULT_MAX_MEMORY,
    PROGRESSIONS,
    SESSIONS,
    ChainTooLargeError,
    estimate,
    fits,
    solve_all,
)

PLOT_FORMATS = ("png", "svg", "pdf")
# A range a:b:step beyond this many candidates is surely a typing error.
MOST_CANDIDATES = 10000


def number(text):
    """A finite number as the strategy takes it: an int when written as one."""
    try:
        return int(text)
    except ValueError:
        pass
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"must be a finite number, not {text!r}")
    return value


def positive(text):
    value = number(text)
    if value <= 0:
        raise argparse.ArgumentTypeError(f"must be more than 0, not {text!r}")
    return value


def spaced(start, stop, step):
    """start, start + step, ... up to stop included, computed in decimal so
    that 0.1:0.3:0.1 gives 0.1, 0.2, 0.3."""
    try:
        a, b, s = Decimal(start), Decimal(stop), Decimal(step)
    except InvalidOperation:
        raise argparse.ArgumentTypeError(f"not a range start:stop:step of numbers: {start}:{stop}:{step}") from None
    if not (a.is_finite() and b.is_finite() and s.is_finite()) or s <= 0 or b < a:
        raise argparse.ArgumentTypeError(
            f"a range start:stop:step needs finite numbers, a step above 0 and stop >= start: {start}:{stop}:{step}"
        )
    count = int((b - a) / s) + 1
    if count > MOST_CANDIDATES:
        raise argparse.ArgumentTypeError(f"the range {start}:{stop}:{step} has {count} values, more than {MOST_CANDIDATES}")
    whole = all(x == x.to_integral_value() for x in (a, s))
    return [int(a + k * s) if whole else float(a + k * s) for k in range(count)]


def base_units(text):
    """Comma-separated base units, each a number or a range start:stop:step."""
    units = []
    for part in (item.strip() for item in text.split(",")):
        if not part:
            continue
        if ":" in part:
            pieces = part.split(":")
            if len(pieces) != 3:
                raise argparse.ArgumentTypeError(f"a range is start:stop:step, not {part!r}")
            units.extend(spaced(*pieces))
        else:
            units.append(number(part))
    if not units:
        raise argparse.ArgumentTypeError("give at least one base unit, for example 0.5,1,2 or 0.1:20:0.1")
    for unit in units:
        if unit <= 0:
            raise argparse.ArgumentTypeError(f"base units must be more than 0, not {unit!r}")
    return units


def count(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1, not {text!r}")
    return value


def plot_format(path):
    """The figure's format, named by the file's extension: png, svg or pdf;
    None for any other."""
    suffix = path[path.rfind(".") + 1 :].lower() if "." in path else ""
    return suffix if suffix in PLOT_FORMATS else None


def plot_file(text):
    if plot_format(text) is None:
        raise argparse.ArgumentTypeError(f"the file must end in .png, .svg or .pdf, not {text!r}")
    return text


class Parser(argparse.ArgumentParser):
    """Refusals in one line, naming the argument, with exit status 2."""

    def error(self, message):
        self.exit(2, f"{self.prog}: error: {message}\n")


def parser():
    top = Parser(prog="zedezor", description="Exact analysis of a Tarvin Zedezor session, beside its estimate.")
    commands = top.add_subparsers(dest="command", required=True, metavar="COMMAND", parser_class=Parser)
    analyze = commands.add_parser(
        "analyze",
        help="exact chance and figures per candidate base unit, beside the simulated estimate",
        description="Exact chance and figures per candidate base unit, beside the simulated estimate.",
    )
    analyze.add_argument("--balance", type=positive, required=True, help="initial balance")
    analyze.add_argument("--goal", type=positive, required=True, help="profit goal")
    analyze.add_argument("--max-loss", type=positive, required=True, help="loss limit")
    analyze.add_argument(
        "--base-units", type=base_units, required=True, help="candidates: numbers and ranges start:stop:step, comma-separated"
    )
    analyze.add_argument(
        "--progression",
        choices=sorted({name for name in PROGRESSIONS if name.islower()}),
        default="fibonacci",
        help="progression (default: fibonacci, the simulator's)",
    )
    analyze.add_argument("--table-limit", type=positive, help="highest stake per street; the session stops above it")
    analyze.add_argument("--sessions", type=count, default=SESSIONS, help="sessions per estimate (default: %(default)s)")
    analyze.add_argument("--no-estimate", action="store_true", help="the exact figures alone")
    analyze.add_argument("--seed", type=int, help="seed of the estimates' random generator")
    analyze.add_argument(
        "--max-memory",
        type=count,
        default=DEFAULT_MAX_MEMORY >> 20,
        metavar="MIB",
        help="memory one exact solve may take, in MiB (default: %(default)s)",
    )
    analyze.add_argument("--json", action="store_true", help="print one JSON document instead of the table")
    analyze.add_argument("--plot", type=plot_file, metavar="FILE", help="draw the analysis: FILE.png, FILE.svg or FILE.pdf")
    return top


def describe(args):
    text = (
        f"balance {args.balance}, goal {args.goal}, max loss {args.max_loss}, "
        f"{args.progression.capitalize()} progression"
    )
    if args.table_limit is not None:
        text += f", table limit {args.table_limit} per street"
    return text


def progress_bar(total):
    """A bar on stderr, drawn only on a terminal."""
    from tqdm import tqdm

    class Bar(tqdm):
        monitor_interval = 0  # no watcher thread left running: the bar is redrawn as steps finish

    return Bar(total=total, file=sys.stderr, unit="step", disable=None, leave=False, dynamic_ncols=True)


def analyze(args):
    if args.plot:
        try:
            from . import plot  # noqa: F401  (refused now rather than after the work)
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
        from .plot import draw

        if not draw(args.plot, plot_format(args.plot), rows, f"Exact analysis: {describe(args)}", args.balance, best):
            print("zedezor: error: nothing to plot: every candidate was refused", file=sys.stderr)
            return 1
        if not args.json:
            print(f"plot written to {args.plot}")
    return 1 if any(row["errors"] for row in rows) else 0


def score(args, row):
    """The ranking rule of rank_base_units: a candidate that does not fit
    counts as 0."""
    return row["odds"].chance if fits(row["base_unit"], args.balance, args.goal, args.max_loss) else 0.0


def best_row(args, rows):
    """The best solved candidate, the first of equal chances; None if none."""
    solved = [row for row in rows if row["odds"] is not None]
    return max(solved, key=lambda row: score(args, row), default=None)


def print_table(args, rows, best):
    print(f"Session: {describe(args)}")
    limit = args.table_limit is not None
    header = f"{'base unit':>10}  {'rank':>4}  {'exact chance':>12}  {'floor':>8}  "
    if limit:
        header += f"{'limit':>8}  "
    header += f"{'exp. spins':>10}  {'spins sd':>8}  {'exp. final':>11}  {'estimate':>9}  {'95% interval':>15}"
    print(header)
    solved = sorted((row for row in rows if row["odds"] is not None), key=lambda row: -score(args, row))
    ranks = {id(row): place for place, row in enumerate(solved, 1)}
    any_unfit = False
    for row in rows:
        unit = row["base_unit"]
        unfit = not fits(unit, args.balance, args.goal, args.max_loss)
        any_unfit |= unfit
        mark = "*" if unfit else " "
        odds = row["odds"]
        if odds is None:
            line = f"{unit:>10}{mark} {'-':>4}  {'refused':>12}"
            width = len(header) - 28
        else:
            line = f"{unit:>10}{mark} {ranks[id(row)]:>4}  {odds.percentage:>10.4f} %  {100 * odds.chance_loss_floor:>6.2f} %  "
            if limit:
                line += f"{100 * odds.chance_table_limit:>6.2f} %  "
            line += f"{odds.expected_spins:>10.1f}  {odds.spins_sd:>8.1f}  {odds.expected_final_balance:>11.2f}"
            width = len(line)
        if row["estimate"] is not None:
            found = row["estimate"]
            line = line.ljust(width) + f"  {found.percentage:>7.2f} %  {found.low:>6.2f} - {found.high:>6.2f}"
        print(line.rstrip())
        for error in row["errors"]:
            print(f"{'':>12}{error}")
    if any_unfit:
        print("* above the goal, the balance or the loss limit: the base-unit search counts it as 0 %")
    if best is None:
        print("No candidate could be solved exactly.")
        return
    refused = sum(row["odds"] is None for row in rows)
    among = f" (of the {len(rows) - refused} solved; {refused} refused)" if refused else ""
    print(f"Best base unit by the exact chance: {best['base_unit']} ({best['odds'].percentage:.4f} %){among}")


def document(args, rows, best):
    def odds_fields(odds):
        if odds is None:
            return None
        return {
            "chance": odds.chance,
            "chance_loss_floor": odds.chance_loss_floor,
            "chance_table_limit": odds.chance_table_limit,
            "expected_spins": odds.expected_spins,
            "spins_sd": odds.spins_sd,
            "expected_stake": odds.expected_stake,
            "expected_final_balance": odds.expected_final_balance,
            "states": odds.states,
            "final_balances": [list(pair) for pair in odds.final_balances],
        }

    return {
        "session": {
            "balance": args.balance,
            "goal": args.goal,
            "max_loss": args.max_loss,
            "progression": args.progression,
            "table_limit": args.table_limit,
            "seed": args.seed,
        },
        "candidates": [
            {
                "base_unit": row["base_unit"],
                "fits": fits(row["base_unit"], args.balance, args.goal, args.max_loss),
                "exact": odds_fields(row["odds"]),
                "estimate": None if row["estimate"] is None else dataclasses.asdict(row["estimate"]),
                "errors": row["errors"],
            }
            for row in rows
        ],
        "best_base_unit": None if best is None else best["base_unit"],
    }


def main(argv=None):
    args = parser().parse_args(argv)
    try:
        return analyze(args)
    except KeyboardInterrupt:
        print("\ninterrupted", file=sys.stderr)
        return 130
    except OSError as error:  # the plot file could not be written
        print(f"zedezor: error: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
