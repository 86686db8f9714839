"""Plays one live session of the strategy on the sandbox table, then shows
the strategy's estimate and its best base unit for that table.

    python -m sandbox.demo [--group CD] [--progression fibonacci] [--seed 7] ...

The table runs on a virtual clock paced at --speed virtual seconds per real
second, so a session of half an hour on the table takes seconds.

Exit status: 0 after a whole session whose balance the table's own account
agrees with; 1 when the session was cut short (a host operation failed, the
table refused a request) or could not start; 2 for options it cannot use;
3 when the accounts disagree; 130 after Ctrl-C, 143 after SIGTERM and 129
after SIGHUP (128 and the signal's number), each written up as a session cut
short."""

import argparse
import contextlib
import difflib
import importlib.util
import io
import math
import os
import random
import re
import shutil
import signal
import sys
import tempfile
import time
from pathlib import Path

import sandbox
from sandbox import analysis, files, interruption, plans
from sandbox.money import money
from sandbox.records import UnusableFolder, accounts_agree, check_address, prepare_folder
from sandbox.table import DEFAULT_CHIPS
from sandbox.terms import PROGRESSIONS as OPTION_VALUES
from sandbox.terms import Terms
import zedezor_exact
from zedezor_exact import AMOUNT_BOUND, LARGEST_AMOUNT
from zedezor_exact import amount_argument as amount  # the analysis command's own rule for an amount

CASINO = "Sandbox Casino"
TABLE = "European Roulette 1"
CURRENCY = "EUR"
VERSION = "sandbox-1"
STRATEGY = "Tarvin Zedezor"

GROUPS = {
    "AB": "Groups A and B", "AC": "Groups A and C", "AD": "Groups A and D",
    "BC": "Groups B and C", "BD": "Groups B and D", "CD": "Groups C and D",
    "change": "Tarvin change streets",
}
# The analysis's short name of each progression -> the strategy's option value.
PROGRESSIONS = {name: option for option, name in OPTION_VALUES.items()}
INTERRUPTED, DISAGREE, CTRL_C = 1, 3, 130


def parse_args(argv):
    parser = argparse.ArgumentParser(prog="python -m sandbox.demo", description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.ArgumentDefaultsHelpFormatter)
    parser.add_argument("--group", choices=GROUPS, default="change",
                        help="pair of street groups to bet on; 'change' follows the two groups missing longest")
    parser.add_argument("--progression", choices=PROGRESSIONS, default="fibonacci",
                        help="how the stake grows after losses")
    parser.add_argument("--base-unit", type=amount, default=1, help="stake per street at the start")
    parser.add_argument("--balance", type=amount, default=100, help="balance at the start")
    parser.add_argument("--goal", type=amount, default=50, help="profit at which the session stops")
    parser.add_argument("--max-loss", type=amount, default=100, help="loss limit of the session")
    parser.add_argument("--seed", type=int, default=3, help="seed of the wheel (and of the estimate)")
    parser.add_argument("--table-limit", type=amount, default=500, help="table limit on one street")
    # The option's first name, kept for what still uses it.
    parser.add_argument("--street-limit", type=amount, dest="table_limit", default=argparse.SUPPRESS,
                        help=argparse.SUPPRESS)
    parser.add_argument("--out", type=Path, default=Path("out/demo"), help="folder for records, e-mail and chart")
    parser.add_argument("--to", default="player@example.org", help="address of the e-mail report")
    parser.add_argument("--speed", type=float, default=400,
                        help="virtual seconds per real second (0: no waiting at all)")
    parser.add_argument("--no-window", action="store_true", help="no chart window, only the PNG")
    parser.add_argument("--linger", type=float, default=3, help="seconds the chart window stays up at the end")
    args = parser.parse_args(argv)
    problems = []
    if args.base_unit <= 0:
        problems.append("--base-unit must be positive")
    if args.balance <= 0:
        problems.append("--balance must be positive")
    if args.goal < 0 or args.max_loss < 0:
        problems.append("--goal and --max-loss cannot be negative")
    if args.max_loss > args.balance:
        problems.append("--max-loss cannot be more than the --balance on the table")
    if args.table_limit <= 0:
        problems.append("--table-limit must be positive")
    problems += amount_problems(args)
    try:
        check_address(args.to, "--to")
    except ValueError as error:
        problems.append(str(error))
    if not (math.isfinite(args.speed) and math.isfinite(args.linger)):
        problems.append("--speed and --linger must be finite numbers")
    elif args.speed < 0 or args.linger < 0:
        problems.append("--speed and --linger cannot be negative")
    if problems:
        parser.error("; ".join(problems))
    return args, parser


def amount_problems(args):
    """What the table and the analysis cannot take of the amounts: above the
    bound the analysis keeps exact; a balance, table limit or base unit the
    table cannot hold in whole cents; a base unit its chips cannot make."""
    problems = [f"--{name.replace('_', '-')} must be at most {AMOUNT_BOUND}, the bound of the exact analysis"
                for name in ("base_unit", "balance", "goal", "max_loss", "table_limit")
                if getattr(args, name) > LARGEST_AMOUNT]
    if problems:
        return problems
    for name in ("balance", "table_limit"):
        value = getattr(args, name)
        if value > 0 and not whole_cents(value):
            problems.append(f"--{name.replace('_', '-')} must be a whole number of cents, at least 0.01, not {value}")
    chips = plans.ChipSet(DEFAULT_CHIPS)
    if args.base_unit > 0 and not (whole_cents(args.base_unit) and chips.fewest_chips(plans.to_cents(args.base_unit))):
        problems.append(f"A base unit of {args.base_unit} cannot be made from the table's chips "
                        f"({', '.join(map(str, chips.values))})")
    return problems


def whole_cents(value):
    """Whether the table holds `value` as it is: a whole number of cents, at least one."""
    try:
        return plans.to_cents(value) > 0
    except ValueError:
        return False


class SpinPrinter:
    """Prints one line per spin as the table settles it."""

    def __call__(self, spin):
        if spin.bet is None:
            print(f"  watching    number {spin.number:>2}   (no bet)", flush=True)
            return
        mark = "won " if spin.payout else "lost"
        print(f"  spin {spin.bet:>4}   number {spin.number:>2}   stake {money(spin.stake):>9}   "
              f"{mark}   balance {money(spin.balance):>9}", flush=True)


def check_display():
    """The strategy module's packages connect to the X display when it loads,
    whether or not a chart window is wanted."""
    if sys.platform.startswith(("linux", "freebsd", "openbsd")) and not os.environ.get("DISPLAY"):
        sys.exit("There is no X display ($DISPLAY is not set), and the strategy module needs one to load, "
                 "even with --no-window: run `make demo`, or start the demo under a virtual screen "
                 "(tools/with_display.sh .venv/bin/python -m sandbox.demo ...).")


def check_output(folder):
    try:
        prepare_folder(folder, room=files.ROOM_NEEDED)
    except UnusableFolder as error:
        sys.exit(f"The output folder cannot be used: {error}. Choose another with --out DIR.")


def load_strategy():
    sandbox.put_host_on_path()
    try:
        import Tarvin_Zedezor
    except ImportError as error:
        sys.exit(f"The strategy module cannot be loaded ({error}).\n"
                 "Build and install it first: `make demo` does both.")
    except Exception as error:  # e.g. an X display named by $DISPLAY that does not answer
        sys.exit(f"The strategy module cannot be loaded ({type(error).__name__}: {error}); it needs a working "
                 "X display: run `make demo`, or start the demo under a virtual screen.")
    import Glimmerplot
    import Rondavo
    host = sandbox.HOST_DIR
    if not all(Path(m.__file__).resolve().parent == host for m in (Rondavo, Glimmerplot)):
        # Other modules of these names were imported first: use fresh copies of ours.
        fresh = sandbox.load_host()
        Rondavo, Glimmerplot = fresh.Rondavo, fresh.Glimmerplot
    return Tarvin_Zedezor, Rondavo, Glimmerplot


class NoLivePlay(Exception):
    """This build of the strategy has no live play."""


def play(tz, rondavo, glimmerplot, session, args, group, progression):
    """One live session; the exception or Ctrl-C that cut it short, or None
    when it ran to its end."""
    saved = tz.Rondavo, tz.Glimmerplot, tz.time
    tz.Rondavo, tz.Glimmerplot, tz.time = rondavo, glimmerplot, session.clock
    try:
        tz.Tarvin_Zedezor_Strategy(CASINO, TABLE, CURRENCY, args.base_unit, args.balance, args.goal,
                                   args.max_loss, [group, progression], args.to, VERSION, True)
    except NotImplementedError as error:
        raise NoLivePlay(str(error)) from None
    except (Exception, KeyboardInterrupt) as fault:
        return fault
    finally:
        tz.Rondavo, tz.Glimmerplot, tz.time = saved
    return None


class Stopped(KeyboardInterrupt):
    """SIGTERM or SIGHUP (a `kill`, a closed terminal), taken as Ctrl-C is:
    the session cut short and written up, not the process ended mid-file."""

    def __init__(self, signum):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


# The signals that stop the demo as Ctrl-C does (SIGHUP is not on every system).
STOPPING = tuple(getattr(signal, name) for name in ("SIGTERM", "SIGHUP") if hasattr(signal, name))


def _raise_stopped(signum, frame):
    raise Stopped(signum)


@contextlib.contextmanager
def stopping_on_signals():
    """SIGTERM and SIGHUP raise Stopped in the block (in the main thread;
    elsewhere signals cannot be handled, and are left as they are)."""
    previous = {}
    with contextlib.suppress(ValueError):
        for signum in STOPPING:
            previous[signum] = signal.signal(signum, _raise_stopped)
    try:
        yield
    finally:
        for signum, handler in previous.items():
            signal.signal(signum, handler)


def status_of(fault, pressed=()):
    """The exit status of a session stopped by `fault` or by the signals
    `pressed` meanwhile: 128 and the signal's number, as a shell reports it."""
    if isinstance(fault, Stopped):
        return 128 + fault.signum
    if isinstance(fault, KeyboardInterrupt):
        return CTRL_C
    return 128 + pressed[0] if pressed else INTERRUPTED


def describe_fault(fault):
    """What cut the session short, in one line."""
    if isinstance(fault, Stopped):
        return f"stopped by {fault.args[0]}"
    if isinstance(fault, KeyboardInterrupt):
        return "stopped by Ctrl-C"
    if isinstance(fault, sandbox.TableError):
        return f"the sandbox table refused the strategy's request: {fault}"
    text = " ".join(str(fault).split())
    return f"{type(fault).__name__}: {text}" if text else type(fault).__name__


@contextlib.contextmanager
def ctrl_c_deferred():
    """A Ctrl-C, SIGTERM or SIGHUP in the block waits for its end, so that
    the records of a session cut short are all written; yields a list that
    then holds the signals' numbers."""
    pressed = []
    previous = {}
    try:
        for signum in (signal.SIGINT, *STOPPING):
            previous[signum] = signal.signal(signum, lambda number, _: pressed.append(number))
    except ValueError:  # not the main thread: nothing to defer
        yield pressed
        return
    try:
        yield pressed
    finally:
        for signum, handler in previous.items():
            signal.signal(signum, handler)


def report_interrupted(session, table, args, fault):
    """Writes what the session cut short left unwritten, from the table's
    account, says so and what is where; the exit status."""
    cause = describe_fault(fault)
    with ctrl_c_deferred() as pressed:
        salvage = interruption.complete(session, table, cause, to_addr=args.to)
    records = session.records
    print()
    # A session cut short at its very end has its outcome word already.
    outcome = records.saved_rows[-1][7] if records.saved_rows else interruption.OUTCOME
    print(f"Outcome: {outcome} after {len(table.bets)} settled bets; the table's own balance is "
          f"{money(table.balance)} {CURRENCY} (start {money(args.balance)}).")
    if salvage.left_on_layout:
        print(f"  {salvage.left_on_layout[0].upper()}{salvage.left_on_layout[1:]}.")
    print(f"Session {session.id}; files in {records.folder} (what the strategy did not hand over is written "
          "from the table's account):")
    shown = {"Journal": records.journal_path, "Lists": records.balances_path, "Summary": records.sessions_path,
             "E-mail": records.sent[-1] if records.sent else None,
             "Chart": next((c.png_path for c in session.charts if c.png_path), None), "Report": session.report_path,
             **salvage.written}
    for label, path in shown.items():
        if label in salvage.failed:
            print(f"  {label + ':':<8} {salvage.failed[label]}")
        elif path is not None and path.exists():
            print(f"  {label + ':':<8} {path}")
    print(f"The session was cut short after {len(table.bets)} settled bets: {cause}.", file=sys.stderr)
    return status_of(fault, pressed)


def report_session(session, table, args, real_seconds):
    records = session.records
    row = records.saved_rows[-1]
    _, _, _, _, _, _, balance, outcome, duration = row
    print()
    print(f"Outcome: {outcome}. Balance {money(balance)} {CURRENCY} after {len(table.bets)} spins "
          f"(start {money(args.balance)}, goal +{money(args.goal)}, loss limit {money(args.max_loss)}); "
          f"{duration} on the table clock, {real_seconds:.1f} s here.")
    if session.ending is not None:
        print(f"  Why: {session.ending.reason}.")
    agree = accounts_agree(balance, table.balance)
    if agree:
        print("  The table's own account agrees with the strategy's balance.")
    else:
        print(f"  WARNING: the table's own account says {money(table.balance)}; the summary row, the e-mail and "
              "the report page say so too.")
    print(f"Session {session.id}; files in {records.folder}:")
    print(f"  Journal: {records.journal_path} (every spin)")
    print(f"  Records: {records.balances_path} (spins and balances), {records.sessions_path} (summary)")
    if records.sent:
        print(f"  E-mail:  {records.sent[-1]}")
    charts = [c.png_path for c in session.charts if c.png_path]
    if charts:
        print(f"  Chart:   {charts[-1]}")
    if session.report_path:
        print(f"  Report:  {session.report_path}")
    return agree


def report_analysis(tz, rondavo, session, table, args):
    found = session.analysis(table)
    print()
    print(f"Analysis of this session ({found.describe()}):")
    rows = found.rows()
    width = max(len(label) for label, _ in rows)
    for label, value in rows:
        print(f"  {label + ':':<{width + 1}} {value}")
    print(f"  {analysis.SAME_FOR_EVERY_PAIR}")
    print(f"The strategy's own estimate (10000 simulated sessions of {analysis.STRATEGY_ESTIMATE}):")
    random.seed(args.seed)
    estimate = tz.Tarvin_Zedezor_Percentage(args.base_unit, args.balance, args.goal, args.max_loss, "demo", False)
    print(f"  chance of reaching the goal: {estimate:.2f} %")
    same = found.same_as_strategy_estimate
    if same is False:
        played = [found.terms.progression.split()[-1]]
        if found.limit_matters:
            played.append(f"a table limit of {money(args.table_limit)} per street that can stop it")
        print(f"  That simulates another session than this one ({' with '.join(played)}); "
              "the exact figures above are this session's.")
    elif same is None:
        print("  It knows no table limit: where the limit can stop this session, it simulates another one.")

    candidates = list(rondavo.get_base_units(CASINO, TABLE, CURRENCY))
    if not candidates:
        print("The table offers no base units, so there is no best one for the strategy's search to find.")
        return
    print(f"Optimal base unit by the strategy's search (candidates {', '.join(map(money, candidates))}; "
          "its estimates too simulate Fibonacci without a table limit):")
    base_unit, percentage = tz.Tarvin_Zedezor_Optimal_Base_Unit(CASINO, TABLE, CURRENCY, args.balance, args.goal,
                                                                args.max_loss, "demo")
    print(f"  {money(base_unit)} {CURRENCY} per street, with an estimated {percentage:.2f} %")
    if base_unit > args.table_limit:
        print(f"  That is over this table's limit of {money(args.table_limit)} per street: no bet of it could be "
              "placed here.")
    if percentage == 0:
        fitting = [b for b in candidates if zedezor_exact.fits(b, args.balance, args.goal, args.max_loss)]
        if not fitting:
            print("  No candidate fits these amounts: the search counts a base unit above the goal, the balance "
                  "or the loss limit as 0 % without estimating it, and then returns the first candidate.")
        else:
            print("  No simulated session of a fitting candidate reached the goal, so the search returns the "
                  "first candidate.")


def _summarise_insertions(name, before, after):
    """What the installer added to one file: strategy entries, menus with their
    choices, functions and calls, read from the lines that are new."""
    added = [line[2:] for line in difflib.ndiff(before.splitlines(), after.splitlines()) if line.startswith("+ ")]
    entries, menus, functions, calls = [], {}, [], []
    menu = None
    for line in added:
        if m := re.search(r'<select[^>]*\bname="([^"]+)"', line):
            menu = m.group(1)
            menus[menu] = 0
        elif "</select>" in line:
            menu = None
        elif m := re.search(r'<option value="([^"]+)"', line):
            if menu is None:
                entries.append(m.group(1))
            else:
                menus[menu] += 1
        elif m := re.search(r"function\s+(\w+)\s*\(", line):
            functions.append(m.group(1))
        elif m := re.fullmatch(r"\s*(\w+)\(\);\s*", line):
            calls.append(m.group(1))
    parts = [f"+{len(added)} lines"]
    parts += [f'strategy entry "{entry}"' for entry in entries]
    parts += [f"menu {menu} ({count} choices)" for menu, count in menus.items()]
    parts += [f"function {function}()" for function in functions]
    parts += [f"call {call}()" for call in calls]
    return f"  {name}: " + "; ".join(parts)


def show_installer():
    """Installs the strategy into a copy of the sample host page and script, when both are here."""
    ui = Path(sandbox.__file__).resolve().parent / "host_ui"
    files = [ui / "index.html", ui / "scripts.js"]
    if not all(f.is_file() for f in files) or importlib.util.find_spec("Add_strategy_Tarvin_Zedezor") is None:
        return
    print()
    if "Add_strategy_Tarvin_Zedezor" in sys.modules:
        print("Installer: already imported in this process, so it will not install again.")
        return
    print("Installer (into a copy of the sample host page and script):")
    with tempfile.TemporaryDirectory(prefix="tz-ui-") as folder:
        before = {}
        for f in files:
            shutil.copy(f, folder)
            before[f.name] = f.read_text()
        had, old = hasattr(sys, "_MEIPASS"), getattr(sys, "_MEIPASS", None)
        sys._MEIPASS = folder
        messages = io.StringIO()
        try:
            with contextlib.redirect_stdout(messages):
                import Add_strategy_Tarvin_Zedezor  # noqa: F401 - importing it is the install
        finally:
            if had:
                sys._MEIPASS = old
            else:
                del sys._MEIPASS
        for line in messages.getvalue().splitlines():
            print(f"  installer says: {line}")
        for f in files:
            print(_summarise_insertions(f.name, before[f.name], (Path(folder) / f.name).read_text()))


def main(argv=None):
    with stopping_on_signals():
        try:
            return play_demo(argv)
        except KeyboardInterrupt as stop:  # before the session opened: nothing to write up
            print(f"{describe_fault(stop).capitalize()} before the session began.", file=sys.stderr)
            return status_of(stop)


def play_demo(argv):
    args, _ = parse_args(argv)
    group, progression = GROUPS[args.group], PROGRESSIONS[args.progression]
    check_display()
    tz, rondavo, glimmerplot = load_strategy()
    check_output(args.out)

    terms = Terms(args.base_unit, args.balance, args.goal, args.max_loss, group, progression)
    session = sandbox.open_session(args.out, speed=args.speed, chart_window=False if args.no_window else None,
                                   chart_linger=args.linger, terms=terms, currency=CURRENCY, seed=args.seed)
    try:
        limits = (0.1, 100, args.table_limit, max(5000, 6 * args.table_limit))
        table = session.add_table(CASINO, TABLE, currency=CURRENCY, version=VERSION, bankroll=args.balance,
                                  seed=args.seed, limits=limits)
        table.listeners.append(SpinPrinter())
        session.message_listeners.append(lambda message: print(f"  host says: {message}"))

        print(f"{STRATEGY} at the sandbox table '{TABLE}' ({CASINO}, seed {args.seed}, "
              f"limit {money(args.table_limit)} {CURRENCY} per street)")
        print(f"  {group}, {progression.split()[-1]}; base unit {money(args.base_unit)}, "
              f"balance {money(args.balance)}, goal +{money(args.goal)}, loss limit {money(args.max_loss)}")
        started = time.perf_counter()
        try:
            fault = play(tz, rondavo, glimmerplot, session, args, group, progression)
        except NoLivePlay as error:
            print(f"  This build of the strategy has no live play yet: {error}.")
            status = INTERRUPTED
        else:
            if fault is not None:
                return report_interrupted(session, table, args, fault)
            status = 0 if report_session(session, table, args, time.perf_counter() - started) else DISAGREE
        report_analysis(tz, rondavo, session, table, args)
        show_installer()
        return status
    except KeyboardInterrupt as stop:  # after the session, whose records are written by then
        print(f"\n{describe_fault(stop).capitalize()}.", file=sys.stderr)
        return status_of(stop)
    finally:
        session.close()


if __name__ == "__main__":
    sys.exit(main())
