"""The run of `zedezor analyze`: the exact solves, the estimates (each row
printed in the order given, as soon as it and those before it are done), the
output and the pictures; Ctrl-C at any point keeps what was solved."""

from __future__ import annotations

import sys
import threading
import time

from .._sampling import estimate_all
from .._solving import solve_all
from .args import decimal_comma_warning, plot_format, plot_paths
from .output import (
    best_row,
    describe,
    document,
    json_text,
    print_landscape,
    print_repeat,
    bound_lines,
    cost_lines,
    refusal as refusal_text,
    table_end,
    table_row,
    table_top,
)


class NoBar:
    """What the run asks of a bar, drawing nothing."""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False

    def update(self, steps=1):
        pass

    def set_description(self, text):
        pass


def progress_bar(total, unit, *, shares=False):
    """A bar on stderr, drawn only on a terminal (the bar's library is only
    imported then). With `shares` its count moves by parts of a step too,
    and is shown to two places."""
    if not sys.stderr.isatty():
        return NoBar()
    from tqdm import tqdm

    class Bar(tqdm):
        monitor_interval = 0  # no watcher thread left running: the bar is redrawn as steps finish

    count = "{n:.2f}/{total_fmt}" if shares else "{n_fmt}/{total_fmt}"
    return Bar(total=total, file=sys.stderr, unit=unit, disable=None, leave=False, dynamic_ncols=True,
               bar_format="{l_bar}{bar}| " + count + " [{elapsed}<{remaining}, {rate_fmt}{postfix}]")


def write(lines, file=None):
    """Lines printed at once, and around the bar when one is drawn."""
    file = file or sys.stdout
    if sys.stderr.isatty():
        from tqdm import tqdm

        for line in lines:
            tqdm.write(line, file=file)
    else:
        for line in lines:
            print(line, file=file)
    file.flush()


def needs_matplotlib(args):
    """The refusal, before any work, of a picture that cannot be drawn."""
    if not (args.plot or args.report):
        return None
    try:
        from .. import _plot as plot  # noqa: F401
    except ImportError as error:
        option = "--plot" if args.plot else "--report"
        return (f"zedezor: error: argument {option}: needs matplotlib ({error}); "
                "install it with: pip install 'tarvin-zedezor[plot]'")
    return None


# The landscape's size, checked before any work: a run takes at most this
# many cells, each of which the grid holds at about CELL_BYTES.
MOST_CELLS = 200_000
CELL_BYTES = 2500


def landscape_too_large(args):
    """The refusal, before any work, of a landscape too large to hold; None if it fits."""
    values = args.goals or args.max_losses
    if not values:
        return None
    cells = len(args.base_units) * len(values)
    if cells <= MOST_CELLS:
        return None
    name = "goals" if args.goals else "loss limits"
    fit = MOST_CELLS // len(args.base_units)
    return (f"zedezor: error: a landscape of {len(args.base_units)} base units by {len(values)} {name} is {cells} "
            f"cells (about {cells * CELL_BYTES / 2**30:.1f} GiB), more than the {MOST_CELLS} a run takes "
            f"(about {MOST_CELLS * CELL_BYTES / 2**20:.0f} MiB); with these base units, at most {fit} {name} fit")


class InOrder:
    """The table's rows printed in the order given, each as soon as every
    one before it is done, however the threads finish them."""

    def __init__(self, count, show):
        self.done, self.shown, self.show = [False] * count, 0, show
        self.begun = False  # whether the table's header is out

    def finish(self, index):
        self.done[index] = True
        while self.shown < len(self.done) and self.done[self.shown]:
            self.shown += 1  # first: Ctrl-C while it is shown must not show it again
            self.show(self.shown - 1)

    def rest(self):
        """The indices not yet shown, in order."""
        return range(self.shown, len(self.done))


def analyze(args):
    """The whole run; the exit status (1 when any candidate had an error,
    130 when Ctrl-C cut it short)."""
    refusal = needs_matplotlib(args) or landscape_too_large(args)
    if refusal:
        print(refusal, file=sys.stderr)
        return 2
    hint = decimal_comma_warning(args.base_units)
    if hint:
        print(hint, file=sys.stderr)
    rows = [{"base_unit": unit, "odds": None, "flat": None, "estimate": None, "errors": []} for unit in args.base_units]
    options = dict(
        progression=args.progression, table_limit=args.table_limit, max_memory=args.max_memory << 20, wheel=args.wheel
    )
    landscape = args.goals or args.max_losses
    grid = played = None
    late = []  # errors of a row already printed: those of its repeated play
    flat_late = []  # and those of flat betting
    # A candidate done: its row printed in its turn (the JSON document waits for all).
    table = InOrder(len(rows), lambda index: None if args.json else write(table_row(args, rows[index])))

    try:
        if landscape:  # first: it may choose the table's goal or loss limit
            with progress_bar(len(rows) * len(landscape), "cell") as bar:
                bar.set_description("landscape")
                grid = solve_landscape(args, options, lambda finished, total: bar.update())
        if not args.json:
            write(table_top(args))
        table.begun = True
        begun = time.monotonic()
        solve_rows(args, rows, options, table.finish if args.no_estimate else None)
        solve_seconds = time.monotonic() - begun
        if not args.no_estimate:
            estimate_rows(args, rows, solve_seconds, table.finish)
        # The baseline beside the strategy, flat betting of each opening
        # stake, last: the rows are printed by then, its refusals below.
        if args.progression != "flat" and not args.no_flat:
            known = [len(row["errors"]) for row in rows]
            solve_rows(args, rows, {**options, "progression": "flat"}, into="flat")
            flat_late = [f"{'':>12}{row['base_unit']}: {error}" for row, count in zip(rows, known)
                         for error in row["errors"][count:]]
        best = best_row(args, rows)
        if args.repeat and best is not None:
            known = len(best["errors"])
            played = play_again(args, best)
            late = best["errors"][known:]
    except KeyboardInterrupt as cut:
        grid = getattr(cut, "grid", grid)  # a landscape cut short: the cells solved
        return interrupted(args, rows, grid, table)

    result = document(args, rows, best, played, grid)
    if args.report and best is not None:
        result["ten_sessions"] = ten_sessions(args, best, played)
    if args.json:
        print(json_text(result))
    else:
        write(table_end(args, rows, best))
        write((bound_lines(args) + cost_lines(args, rows) if best is not None else []) + flat_late)
        print_repeat(args, best, played)
        write(late)
        print_landscape(grid, args)
    if (args.plot or args.report) and not write_pictures(args, result, draw_figures(args, rows, best, played, grid)):
        return 1
    return 1 if any(row["errors"] for row in rows) else 0


def interrupted(args, rows, grid, table):
    """Ctrl-C: what is done stays. The rows not yet printed, in their turn
    (those not solved said so), the ranking of those solved, the landscape's
    cells solved (or the JSON of all that); the pictures of it; what was not
    solved, on stderr; status 130."""
    amounts_known = args.goal is not None and args.max_loss is not None
    best = best_row(args, rows) if amounts_known else None
    result = {**document(args, rows, best, None, grid), "interrupted": True}
    if args.json:
        print(json_text(result))
    elif table.begun:
        write([line for index in table.rest() for line in table_row(args, rows[index], interrupted=True)])
        write(table_end(args, rows, best))
    if not args.json:
        print_landscape(grid, args)
    said = []
    if table.begun:
        unsolved = sum(row["odds"] is None and not row["errors"] for row in rows)
        said.append(f"{unsolved} of {len(rows)} candidates not solved")
    else:
        said.append(f"the {len(rows)} candidates not begun")
    if grid is not None and grid.not_solved:
        said.append(f"{grid.not_solved} of {len(grid.values) * len(grid.base_units)} landscape cells not solved")
    print(f"zedezor: interrupted: {'; '.join(said)}", file=sys.stderr)
    if args.plot or args.report:
        solved = any(row["odds"] is not None for row in rows) or (grid is not None and grid.best is not None)
        if solved:
            write_pictures(args, result, draw_figures(args, rows, best, None, grid, interrupted=True),
                           interrupted=True)
    return 130


def solve_rows(args, rows, options, finish=None, *, into="odds"):
    """The exact figures of every candidate, on the cores, into each row's
    `into` ("odds", or "flat" for flat betting); a refusal is the row's
    error. `finish(index)` as each is solved, when given. The bar moves as
    each solve carries its levels, so that one long solve shows how far it
    is; flat betting's says so, and warns when it will take long."""
    told = [0.0] * len(rows)
    counting = threading.Lock()
    flat = into == "flat"
    began, warned = time.monotonic(), []

    with progress_bar(len(rows), "candidate", shares=True) as bar:
        if flat:
            bar.set_description("flat betting")

        def move(index, share):  # on the solving threads, and in this one
            with counting:
                if share > told[index]:
                    bar.update(share - told[index])
                    told[index] = share
                if not flat or warned:
                    return
                spent, done = time.monotonic() - began, sum(told) / len(told)
                if spent < JUDGED_AFTER or done <= 0 or done >= 1 or spent / done - spent < LONG_FLAT:
                    return
                warned.append(True)
            write([f"zedezor: warning: flat betting of each opening stake, the baseline beside the strategy, "
                   f"will take about {duration(spent / done - spent)} more; --no-flat leaves it out"],
                  file=sys.stderr)

        def solved(index, result):
            if isinstance(result, BaseException):
                text = refusal_text(args, result)
                rows[index]["errors"].append(text if into == "odds" else text.replace("exact", "flat betting", 1))
            else:
                rows[index][into] = result
            bar.set_description(f"{'flat betting' if flat else 'solved'} {rows[index]['base_unit']}")  # (redrawn now, whatever the bar's pace)
            move(index, 1.0)
            if finish is not None:
                finish(index)

        solve_all([row["base_unit"] for row in rows], args.balance, args.goal, args.max_loss, done=solved,
                  progress=move, **options)


# Flat betting's solve, after the strategy's, is worth a warning when what
# is left of it will take longer than this.
LONG_FLAT = 30.0
# An estimate is worth a warning when it will take longer than this, and
# ten times longer than the exact solves.
LONG_ESTIMATE = 60.0
# ... judged once it has run this long: its first sessions' pace, with many
# estimates taking turns at the interpreter lock, can be mostly waiting.
JUDGED_AFTER = 1.0


def estimate_rows(args, rows, solve_seconds, finish):
    """The simulated estimate of every candidate, on the cores, each on its
    own generator derived from the seed; a refusal is the row's error. The
    bar counts sessions; `finish(index)` as each candidate is estimated."""
    played_by = [0] * len(rows)
    began = [None] * len(rows)
    warned = set()
    counting = threading.Lock()

    with progress_bar(len(rows) * args.sessions, "session") as bar:

        def progress(index, played):  # on the estimating threads
            now = time.monotonic()
            with counting:
                if played == 0:
                    began[index] = now
                    return
                bar.update(played - played_by[index])
                played_by[index] = played
                whole = (now - began[index]) / played * args.sessions
                if (index in warned or played >= args.sessions or now - began[index] < JUDGED_AFTER
                        or whole < max(LONG_ESTIMATE, 10 * solve_seconds)):
                    return
                warned.add(index)
            write([f"zedezor: warning: the estimate of {args.sessions} sessions for base unit "
                   f"{rows[index]['base_unit']} will take about {duration(whole)} (the exact solves took "
                   f"{duration(solve_seconds)}); fewer --sessions, or --no-estimate, shortens it"], file=sys.stderr)

        def estimated(index, result):
            if isinstance(result, BaseException):
                rows[index]["errors"].append(f"estimate failed: {type(result).__name__}: {result}")
            else:
                rows[index]["estimate"] = result
            with counting:
                bar.update(args.sessions - played_by[index])
                played_by[index] = args.sessions
            bar.set_description(f"estimated {rows[index]['base_unit']}")
            finish(index)

        estimate_all([row["base_unit"] for row in rows], args.balance, args.goal, args.max_loss,
                     sessions=args.sessions, seed=args.seed, progression=args.progression,
                     table_limit=args.table_limit, done=estimated, progress=progress, wheel=args.wheel)


def duration(seconds):
    """A time as a person says it: 40 s, 12 min, 5 h 30 min, 3 days."""
    if seconds < 90:
        return f"{seconds:.0f} s" if seconds >= 1 else f"{seconds:.1f} s"
    minutes = seconds / 60
    if minutes < 90:
        return f"{minutes:.0f} min"
    hours, minutes = divmod(round(minutes), 60)
    if hours < 48:
        return f"{hours} h {minutes} min"
    return f"{hours / 24:.0f} days"


def write_pictures(args, result, figures, *, interrupted=False):
    """The plot files and the report page, each whole or not at all; False
    (with the reason said) when there is nothing to draw or a file could not
    be written. Cut short by Ctrl-C, the page is of what was solved, and
    the plots are drawn when any candidate was."""
    from .._whole_file import NotWritten

    if not figures and not interrupted:
        print("zedezor: error: nothing to plot: every candidate was refused", file=sys.stderr)
        return False
    try:
        if args.plot and figures:
            from .._plot import write_figure

            sections = [section for section, _, _ in figures]
            for path, (_, caption, figure) in zip(plot_paths(args.plot, sections), figures):
                write_figure(path, figure, plot_format(args.plot))
                if not args.json:
                    print(f"plot written to {path}: {caption}")
        if args.report:
            from .._report import write_report

            write_report(args.report, result, figures, title=f"Exact analysis: {describe(args)}")
            if not args.json:
                print(f"report written to {args.report}" + (" (of what was solved)" if interrupted else ""))
    except NotWritten as error:
        print(f"zedezor: error: {error}", file=sys.stderr)
        return False
    return True


def play_again(args, best):
    """The best candidate played again, for each count up to --repeat; the
    counts before the first one refused are kept, the refusal noted."""
    from .._repeat import ladder_counts, repeated_play  # numpy, only when asked

    played = []
    for sessions in ladder_counts(args.repeat):
        try:
            played.append(repeated_play(best["odds"].final_balances, args.balance, sessions,
                                        max_loss=args.max_loss, max_memory=args.max_memory << 20))
        except (ValueError, MemoryError) as error:  # beyond --max-memory, or beyond the memory there is
            best["errors"].append(f"repeated play refused: {error}")
            break
    return played


def ten_sessions(args, best, played):
    """Ten sessions of the best candidate, for the report page's answer: from
    --repeat when it has them, else solved here (quick); None if refused."""
    found = next((repeated for repeated in played or () if repeated.sessions == 10), None)
    if found is None:
        from .._repeat import repeated_play

        try:
            found = repeated_play(best["odds"].final_balances, args.balance, 10, max_loss=args.max_loss,
                                  max_memory=args.max_memory << 20)
        except ValueError:
            return None
    return found.row()


def solve_landscape(args, options, done):
    """The grid of the base units by --goals or --max-losses; the table's
    goal or loss limit, when not given, is that of the grid's best cell."""
    from ..grid import solve_grid  # numpy, only when asked

    axis = "goal" if args.goals else "max_loss"
    values = args.goals or args.max_losses
    fixed = {"max_loss": args.max_loss} if axis == "goal" else {"goal": args.goal}
    grid = solve_grid(args.base_units, args.balance, values, axis=axis, done=done, **fixed, **options)
    if getattr(args, axis) is None:
        best = grid.best
        setattr(args, axis, values[0] if best is None else getattr(best, axis))
        args.chosen_from_landscape = True
    return grid


def draw_figures(args, rows, best, played, grid, *, interrupted=False):
    """(section, caption, figure) of every picture the analysis has: the
    candidates' when one can be played, the landscape's when a cell was
    solved; none when nothing was. Cut short, nothing more is solved for
    them (flat betting's cells)."""
    from .. import _plot as plot

    figures = []
    if best is not None:
        amounts = (args.balance, args.goal, args.max_loss)
        beside = " beside the estimate" if any(row["estimate"] is not None for row in rows) else ""
        figures.append(("candidates", f"Each base unit's exact chance{beside} and expected final balance, "
                        f"and how base unit {best['base_unit']}'s sessions end",
                        plot.analysis_figure(rows, f"Exact analysis: {describe(args)}", amounts, best)))
    if played:
        figures.append(("repeat", f"Base unit {best['base_unit']} played again: the total's chances",
                        plot.repeat_figure(played, best["base_unit"], args.max_loss)))
    if grid is not None and grid.best is not None:
        label = "goals" if grid.axis == "goal" else "loss limits"
        figures.append(("landscape", f"The landscape: base units by {label}",
                        plot.grid_figure(grid, f"Landscape: balance {args.balance}, "
                                               + (f"max loss {args.max_loss}" if grid.axis == "goal"
                                                  else f"goal {args.goal}"))))
        figures.append(("tradeoff", "Chance against expected loss: the best base unit of each "
                        f"{label[:-1]} joined, the cells no other beats ringed; below, beside flat betting and "
                        "the bound", tradeoff(args, grid, label[:-1], flat=not interrupted)))
    return figures


def tradeoff(args, grid, label, *, flat=True):
    """The trade-off picture: the strategy at every cell, flat betting of
    each cell's opening stake (solved here, it is quick), and bold play, the
    bound, at each goal or loss limit."""
    from .. import _plot as plot
    from ..grid import solve_grid

    def points(of):
        return [(cell.odds.expected_loss, cell.odds.chance, getattr(cell, grid.axis))
                for row in of.cells for cell in row if cell.odds is not None]

    if args.progression == "flat" or args.no_flat or not flat:
        flat = None
    else:
        fixed = {"max_loss": args.max_loss} if grid.axis == "goal" else {"goal": args.goal}
        flat = solve_grid(grid.base_units, args.balance, grid.values, axis=grid.axis, progression="flat",
                          table_limit=args.table_limit, wheel=args.wheel, max_memory=args.max_memory << 20, **fixed)
    bound = []
    for row in grid.cells:
        cell = next((cell for cell in row if cell.odds is not None), None)
        if cell is not None and cell.odds.bound is not None:
            # Bold play ends on the goal or on the floor, so its expected loss
            # follows from its chance.
            chance = cell.odds.bound
            bound.append(((1 - chance) * cell.max_loss - chance * cell.goal, chance, getattr(cell, grid.axis)))
    from ..tradeoff import undominated

    def point(cell):
        return cell.odds.expected_loss, cell.odds.chance, getattr(cell, grid.axis)

    return plot.tradeoff_figure(points(grid), "Chance of reaching the goal against the expected loss",
                                colour_label=label, bound=bound, flat=points(flat) if flat else (),
                                best=[point(cell) for cell in grid.best_in_rows() if cell is not None],
                                frontier=[point(cell) for cell in undominated(grid)])
