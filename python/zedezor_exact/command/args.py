"""The `zedezor` command's arguments: what each one accepts, and the parser."""

from __future__ import annotations

import argparse
import difflib
import sys
from decimal import Decimal, InvalidOperation

from .._amounts import AMOUNT_BOUND, DECIMAL_COMMA
from .._amounts import amount_argument as number
from .._core import DEFAULT_MAX_MEMORY, LARGEST_AMOUNT
from .._rules import DEFAULT_SPINS_PER_HOUR, PROGRESSIONS, WHEELS
from .._sampling import SESSIONS
from .._whole_file import check_writable

PLOT_FORMATS = ("png", "svg", "pdf")
# A range a:b:step beyond this many candidates is surely a typing error.
MOST_CANDIDATES = 10000
# Every error the command reports begins so, the parser's as the run's.
ERROR = "zedezor: error: "


def positive(text):
    value = number(text)
    if value <= 0:
        raise argparse.ArgumentTypeError(f"must be more than 0, not {text!r}")
    return value


def amount(text):
    """An amount above 0 within the bound the exact solve keeps exact."""
    return within_bound(positive(text), text)


def within_bound(value, text):
    if value > LARGEST_AMOUNT:
        raise argparse.ArgumentTypeError(f"must be at most {AMOUNT_BOUND}, not {text!r}")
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


def number_list(text, plural, example, *, bounded=False):
    """Comma-separated numbers above 0, each a number or a range
    start:stop:step; amounts (`bounded`) within the exact solve's bound."""
    values = []
    for part in (item.strip() for item in text.split(",")):
        if not part:
            continue
        if ":" in part:
            pieces = part.split(":")
            if len(pieces) != 3:
                raise argparse.ArgumentTypeError(f"a range is start:stop:step, not {part!r}")
            values.extend(spaced(*pieces))
        else:
            values.append(number(part))
    if not values:
        raise argparse.ArgumentTypeError(f"give at least one {plural[:-1]}, for example {example}")
    for value in values:
        if value <= 0:
            hint = (f" (decimals take a point: {text.strip().replace(',', '.')})"
                    if looks_like_a_decimal_comma(text) else "")
            raise argparse.ArgumentTypeError(f"{plural} must be more than 0, not {value!r}{hint}")
        if bounded and value > LARGEST_AMOUNT:
            raise argparse.ArgumentTypeError(f"{plural} must be at most {AMOUNT_BOUND}, not {value!r}")
    return values


class BaseUnits(list):
    """The candidates, and whether they were written as one number with a
    decimal comma looks (1,5: two base units, or one and a half?)."""

    decimal_comma = None  # the text, when it looks so


def base_units(text):
    """Comma-separated base units, each a number or a range start:stop:step."""
    units = BaseUnits(number_list(text, "base units", "0.5,1,2 or 0.1:20:0.1"))
    if looks_like_a_decimal_comma(text):
        units.decimal_comma = text.strip()
    return units


def decimal_comma_warning(units):
    """The warning for a list that may be one number with a decimal comma; None if it is not one."""
    text = getattr(units, "decimal_comma", None)
    if text is None:
        return None
    first, second = units
    return (f"zedezor: warning: --base-units {text} is read as two base units, {first} and {second}; "
            f"for one base unit of {text.replace(',', '.')}, write it with a point")


def looks_like_a_decimal_comma(text):
    """Whether a list reads as one number written with a decimal comma (1,5)."""
    return DECIMAL_COMMA.fullmatch(text.strip()) is not None


def goals(text):
    return number_list(text, "goals", "50,100,200 or 50:500:25", bounded=True)


def max_losses(text):
    return number_list(text, "loss limits", "200,500 or 100:900:100", bounded=True)


def count(text, most=2**63 - 1):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1, not {text!r}")
    if value > most:
        raise argparse.ArgumentTypeError(f"must be at most {most}, not {text!r}")
    return value


def mebibytes(text):
    """--max-memory: MiB whose bytes the solver can count."""
    return count(text, most=(2**63 - 1) >> 20)


def progression(text):
    """A progression by any of its names, in any case: the core's name."""
    names = {name.casefold(): core for name, core in PROGRESSIONS.items()}
    try:
        return names[text.casefold()]
    except KeyError:
        choices = ", ".join(repr(name) for name in PROGRESSIONS)
        raise argparse.ArgumentTypeError(f"invalid choice: {text!r} (choose from {choices}, in any case)") from None


def writable(text):
    """A file that can be written: not a folder, in a folder that takes files."""
    reason = check_writable(text)
    if reason is not None:
        raise argparse.ArgumentTypeError(reason)
    return text


def plot_format(path):
    """The figure's format, named by the file's extension: png, svg or pdf;
    None for any other."""
    suffix = path[path.rfind(".") + 1 :].lower() if "." in path else ""
    return suffix if suffix in PLOT_FORMATS else None


def report_file(text):
    if not text.lower().endswith((".html", ".htm")):
        raise argparse.ArgumentTypeError(f"the file must end in .html or .htm, not {text!r}")
    return writable(text)


def plot_file(text):
    if plot_format(text) is None:
        raise argparse.ArgumentTypeError(f"the file must end in .png, .svg or .pdf, not {text!r}")
    return writable(text)


# The pictures beside the first plot file, by the section each draws.
PLOT_SECTIONS = ("repeat", "landscape", "tradeoff")


def plot_paths(path, sections):
    """The first picture at `path`, the others beside it named by their
    section: analysis.png, analysis-repeat.png, analysis-landscape.png ..."""
    stem, dot, suffix = path.rpartition(".")
    return [path if index == 0 else f"{stem}-{section}{dot}{suffix}" for index, section in enumerate(sections)]


class Parser(argparse.ArgumentParser):
    """Refusals in one line, naming the argument, with exit status 2; an
    unknown option named, with the nearest real one."""

    def error(self, message):
        self.exit(2, f"{ERROR}{message}\n")

    def parse_known_args(self, args=None, namespace=None):
        # Before argparse's own checks: otherwise a mistyped --balanse is
        # reported as --balance missing, and never named.
        self.refuse_unknown_options(sys.argv[1:] if args is None else args)
        return super().parse_known_args(args, namespace)

    def refuse_unknown_options(self, argv):
        known = [option for action in self._actions for option in action.option_strings if option.startswith("--")]
        subcommands = {}
        for action in self._actions:
            if isinstance(action, argparse._SubParsersAction):
                subcommands = action.choices
        for index, word in enumerate(argv):
            if word == "--":
                return
            if word in subcommands:  # the rest is the subcommand's to check
                return
            if subcommands and not word.startswith("-"):
                nearest = difflib.get_close_matches(word.lower(), list(subcommands), n=1, cutoff=0.6)
                hint = f"; did you mean {nearest[0]}?" if nearest else f" (choose from {', '.join(subcommands)})"
                self.error(f"unknown command {word!r}{hint}")
            name = word.split("=", 1)[0]
            if not name.startswith("--") or name in known:
                continue
            if [option for option in known if option.startswith(name)]:
                continue  # an abbreviation argparse takes (or names as ambiguous)
            if index and argv[index - 1] in known and not self._takes_no_value(argv[index - 1]):
                continue  # the value of the option before it
            nearest = difflib.get_close_matches(name.replace("_", "-").lower(), known, n=1, cutoff=0.6)
            hint = f"; did you mean {nearest[0]}?" if nearest else f" (see {self.prog} --help)"
            self.error(f"unknown option {name}{hint}")

    def _takes_no_value(self, option):
        return any(option in action.option_strings and action.nargs == 0 for action in self._actions)


EXAMPLES = """\
examples:
  zedezor analyze --balance 1000 --goal 100 --max-loss 500 --base-units 0.5,1,2:10:2
  zedezor analyze --balance 1000 --goal 100 --max-loss 500 --base-units 1 --progression martingale --table-limit 50
  zedezor analyze --balance 1000 --goal 100 --max-loss 500 --base-units 0.1:5:0.1 --no-estimate --plot chances.png
  zedezor analyze --balance 1000 --max-loss 500 --base-units 1,2,5 --goals 50:500:50 --json
"""


def parser():
    top = Parser(prog="zedezor", description="Exact analysis of a Tarvin Zedezor session, beside its estimate.",
                 epilog=EXAMPLES, formatter_class=argparse.RawDescriptionHelpFormatter)
    top.add_argument("--version", action="version", version=f"%(prog)s {version()}")
    commands = top.add_subparsers(dest="command", required=True, metavar="COMMAND", parser_class=Parser)
    analyze = commands.add_parser(
        "analyze",
        help="exact chance and figures per candidate base unit, beside the simulated estimate",
        description="Exact chance and figures per candidate base unit, beside the simulated estimate. "
                    f"Amounts are at most {AMOUNT_BOUND}, the bound within which the exact solve's "
                    "arithmetic in cents is exact.",
        epilog=EXAMPLES, formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    analyze.add_argument("--version", action="version", version=f"zedezor {version()}")
    analyze.add_argument("--balance", type=amount, required=True, help=f"initial balance, at most {AMOUNT_BOUND}")
    analyze.add_argument("--goal", type=amount,
                         help=f"profit goal, at most {AMOUNT_BOUND} (with --goals: that of the table)")
    analyze.add_argument("--max-loss", type=amount,
                         help="loss limit, at most the balance (with --max-losses: that of the table)")
    analyze.add_argument(
        "--base-units", type=base_units, required=True, help="candidates: numbers and ranges start:stop:step, comma-separated"
    )
    analyze.add_argument(
        "--progression",
        type=progression,
        default="fibonacci",
        help="fibonacci (the default, the simulator's), martingale or flat (the opening stake every spin), in any case",
    )
    analyze.add_argument(
        "--wheel",
        choices=list(WHEELS),
        default="european",
        help="european (one zero, the strategy's) or american (two zeros) (default: %(default)s)",
    )
    analyze.add_argument(
        "--spins-per-hour",
        type=positive,
        default=DEFAULT_SPINS_PER_HOUR,
        metavar="N",
        help="spin rate the cost per hour is reckoned at (default: %(default)s, a busy live table)",
    )
    analyze.add_argument("--table-limit", type=amount, help="highest stake per street; the session stops above it")
    analyze.add_argument("--sessions", type=count, default=SESSIONS, help="sessions per estimate (default: %(default)s)")
    analyze.add_argument("--no-estimate", action="store_true", help="the exact figures alone")
    analyze.add_argument("--no-flat", action="store_true",
                         help="leave out flat betting of each opening stake, the baseline beside the strategy "
                              "(its solve can take longer than the strategy's)")
    analyze.add_argument(
        "--seed", type=int, help="seed of the estimates; each candidate draws from its own generator derived from it"
    )
    analyze.add_argument(
        "--max-memory",
        type=mebibytes,
        default=DEFAULT_MAX_MEMORY >> 20,
        metavar="MIB",
        help="memory one exact solve may take, in MiB (default: %(default)s)",
    )
    analyze.add_argument(
        "--goals", type=goals, metavar="LIST",
        help="the landscape: every base unit at each of these goals (numbers and ranges start:stop:step)")
    analyze.add_argument(
        "--max-losses", type=max_losses, metavar="LIST",
        help="the landscape: every base unit at each of these loss limits (numbers and ranges)")
    analyze.add_argument(
        "--repeat", type=count, metavar="N",
        help="the best candidate played N times from the same balance: the total's exact chances "
             "for 1, 5, 10, 20, 50, ... sessions up to N")
    analyze.add_argument("--json", action="store_true", help="print one JSON document instead of the table")
    analyze.add_argument("--report", type=report_file, metavar="FILE",
                         help="write the whole analysis as one self-contained page, FILE.html (or .htm)")
    analyze.add_argument(
        "--plot", type=plot_file, metavar="FILE",
        help="draw the analysis: FILE.png, FILE.svg or FILE.pdf (repeated play and the landscape beside it, "
             "as FILE-repeat.png ...)")
    top.analyze = analyze  # for the checks between its arguments
    return top


def version():
    from importlib.metadata import PackageNotFoundError, version as installed

    try:
        return installed("tarvin-zedezor")
    except PackageNotFoundError:  # run from a source tree
        return "(not installed)"


def checked(top, args):
    """The rules between arguments, refused as the parser refuses one: all
    before any work."""
    analyze = top.analyze
    if args.goals is not None and args.max_losses is not None:
        analyze.error("argument --goals: a landscape varies the goal or the loss limit, not both: "
                  "give --goals or --max-losses")
    if args.goal is None and args.goals is None:
        analyze.error("the following arguments are required: --goal (or --goals)")
    if args.max_loss is None and args.max_losses is None:
        analyze.error("the following arguments are required: --max-loss (or --max-losses)")
    # The demo's rule: the loss limit is money on the table. (The API, like
    # the simulator, answers a larger one: the floor is below zero.)
    for option, limits in (("--max-loss", [args.max_loss]), ("--max-losses", args.max_losses or [])):
        above = [limit for limit in limits if limit is not None and limit > args.balance]
        if above:
            analyze.error(f"argument {option}: cannot be more than the --balance on the table "
                          f"({above[0]} > {args.balance})")
    if args.plot:  # the pictures beside it too, whichever of them the run draws
        for path in plot_paths(args.plot, ("candidates", *PLOT_SECTIONS))[1:]:
            reason = check_writable(path)
            if reason is not None:
                analyze.error(f"argument --plot: {reason}")
    return args


def parse(argv=None):
    """The arguments of the command line, checked."""
    top = parser()
    return checked(top, top.parse_args(argv))
