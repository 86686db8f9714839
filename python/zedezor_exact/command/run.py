"""The run of `zedezor analyze`: the exact solves, the estimates (each row
printed as it finishes), the output and the pictures."""

from __future__ import annotations

import json
import sys
import threading
import time

from ..sampling import estimate_all
from ..solving import solve_all
from .args import plot_format
from .output import (
    best_row,
    describe,
    document,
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
        from .. import plot  # noqa: F401
    except ImportError as error:
        option = "--plot" if args.plot else "--report"
        return (f"zedezor: error: argument {option}: needs matplotlib ({error}); "
                "install it with: pip install 'tarvin-zedezor[plot]'")
    return None


def analyze(args):
    """The whole run; the exit status (1 when any candidate had an error,
    130 when Ctrl-C cut it short)."""
    refusal = needs_matplotlib(args)
    if refusal:
        print(refusal, file=sys.stderr)
        return 2
    rows = [{"base_unit": unit, "odds": None, "flat": None, "estimate": None, "errors": []} for unit in args.base_units]
    options = dict(
        progression=args.progression, table_limit=args.table_limit, max_memory=args.max_memory << 20, wheel=args.wheel
    )
    landscape = args.goals or args.max_losses
    grid = played = None
    late = []  # errors of a row already printed: those of its repeated play
    flat_late = []  # and those of flat betting
    printed = set()  # the rows in the table so far, by index

    def finish(index):
        """A candidate done: its row printed now (the JSON document waits for all)."""
        if not args.json:
            write(table_row(args, rows[index]))
        printed.add(index)

    try:
        if landscape:  # first: it may choose the table's goal or loss limit
            with progress_bar(len(rows) * len(landscape), "cell") as bar:
                bar.set_description("landscape")
                grid = solve_landscape(args, options, lambda finished, total: bar.update())
        if not args.json:
            write(table_top(args))
        begun = time.monotonic()
        solve_rows(args, rows, options, finish if args.no_estimate else None)
        if not args.no_estimate:
            estimate_rows(args, rows, time.monotonic() - begun, finish)
        # The baseline beside the strategy, flat betting of each opening
        # stake, last: the rows are printed by then, its refusals below.
        if args.progression != "flat":
            known = [len(row["errors"]) for row in rows]
            solve_rows(args, rows, {**options, "progression": "flat"}, into="flat")
            flat_late = [f"{'':>12}{row['base_unit']}: {error}" for row, count in zip(rows, known)
                         for error in row["errors"][count:]]
        best = best_row(args, rows)
        if args.repeat and best is not None:
            known = len(best["errors"])
            played = play_again(args, best)
            late = best["errors"][known:]
    except KeyboardInterrupt:
        return interrupted(args, rows, grid, printed)

    result = document(args, rows, best, played, grid)
    if args.json:
        print(json.dumps(result, indent=2))
    else:
        write(table_end(args, rows, best))
        write((bound_lines(args) + cost_lines(args, rows) if best is not None else []) + flat_late)
        print_repeat(args, best, played)
        write(late)
        print_landscape(grid)
    if (args.plot or args.report) and not write_pictures(args, result, draw_figures(args, rows, best, played, grid)):
        return 1
    return 1 if any(row["errors"] for row in rows) else 0


def interrupted(args, rows, grid, printed):
    """Ctrl-C: what is done stays. The rows solved and not yet printed, the
    ranking of those solved (or the JSON of what there is); status 130."""
    best = best_row(args, rows)
    if args.json:
        print(json.dumps({**document(args, rows, best, None, grid), "interrupted": True}, indent=2))
    else:
        write([line for index, row in enumerate(rows) if index not in printed and row["odds"] is not None
               for line in table_row(args, row)])
        write(table_end(args, rows, best))
    unsolved = sum(row["odds"] is None and not row["errors"] for row in rows)
    print(f"zedezor: interrupted: {unsolved} of {len(rows)} candidates not solved", file=sys.stderr)
    return 130


def solve_rows(args, rows, options, finish=None, *, into="odds"):
    """The exact figures of every candidate, on the cores, into each row's
    `into` ("odds", or "flat" for flat betting); a refusal is the row's
    error. `finish(index)` as each is solved, when given. The bar moves as
    each solve carries its levels, so that one long solve shows how far it
    is."""
    told = [0.0] * len(rows)
    counting = threading.Lock()

    with progress_bar(len(rows), "candidate", shares=True) as bar:

        def move(index, share):  # on the solving threads, and in this one
            with counting:
                if share > told[index]:
                    bar.update(share - told[index])
                    told[index] = share

        def solved(index, result):
            if isinstance(result, BaseException):
                text = refusal_text(args, result)
                rows[index]["errors"].append(text if into == "odds" else text.replace("exact", "flat betting", 1))
            else:
                rows[index][into] = result
            bar.set_description(f"solved {rows[index]['base_unit']}")  # (redrawn now, whatever the bar's pace)
            move(index, 1.0)
            if finish is not None:
                finish(index)

        solve_all([row["base_unit"] for row in rows], args.balance, args.goal, args.max_loss, done=solved,
                  progress=move, **options)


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


def write_pictures(args, result, figures):
    """The plot files and the report page; False (with the reason said) when
    no candidate was solved, so there is nothing to draw."""
    if not figures:
        print("zedezor: error: nothing to plot: every candidate was refused", file=sys.stderr)
        return False
    if args.plot:
        for path, (_, caption, figure) in zip(plot_paths(args.plot, figures), figures):
            figure.savefig(path, format=plot_format(args.plot))
            if not args.json:
                print(f"plot written to {path}: {caption}")
    if args.report:
        from ..report import write_report

        write_report(args.report, result, figures, title=f"Exact analysis: {describe(args)}")
        if not args.json:
            print(f"report written to {args.report}")
    return True


def play_again(args, best):
    """The best candidate played again, for each count up to --repeat; the
    counts before the first one refused are kept, the refusal noted."""
    from ..repeat import ladder_counts, repeated_play  # numpy, only when asked

    played = []
    for sessions in ladder_counts(args.repeat):
        try:
            played.append(repeated_play(best["odds"].final_balances, args.balance, sessions,
                                        max_loss=args.max_loss, max_memory=args.max_memory << 20))
        except (ValueError, MemoryError) as error:  # beyond --max-memory, or beyond the memory there is
            best["errors"].append(f"repeated play refused: {error}")
            break
    return played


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
    return grid


def plot_paths(path, figures):
    """The first picture at `path`, the others beside it named by their
    section: analysis.png, analysis-repeat.png, analysis-landscape.png ..."""
    stem, dot, suffix = path.rpartition(".")
    names = []
    for index, (section, _, _) in enumerate(figures):
        names.append(path if index == 0 else f"{stem}-{section}{dot}{suffix}")
    return names


def draw_figures(args, rows, best, played, grid):
    """(section, caption, figure) of every picture the analysis has; none
    when no candidate was solved."""
    if best is None:
        return []
    from .. import plot

    amounts = (args.balance, args.goal, args.max_loss)
    figures = [("candidates", "The candidates: exact chance beside the estimate, expected final balance, "
                "and the best one's final balance", plot.analysis_figure(rows, f"Exact analysis: {describe(args)}",
                                                                        amounts, best))]
    if played:
        figures.append(("repeat", f"Base unit {best['base_unit']} played again: the total's chances",
                        plot.repeat_figure(played, best["base_unit"], args.max_loss)))
    if grid is not None and grid.best is not None:
        label = "goals" if grid.axis == "goal" else "loss limits"
        figures.append(("landscape", f"The landscape: base units by {label}",
                        plot.grid_figure(grid, f"Landscape: balance {args.balance}, "
                                               + (f"max loss {args.max_loss}" if grid.axis == "goal"
                                                  else f"goal {args.goal}"))))
        figures.append(("tradeoff", "Chance against expected loss: every cell of the landscape a point, beside "
                        "flat betting and the bound", tradeoff(args, grid, label[:-1])))
    return figures


def tradeoff(args, grid, label):
    """The trade-off picture: the strategy at every cell, flat betting of
    each cell's opening stake (solved here, it is quick), and bold play, the
    bound, at each goal or loss limit."""
    from .. import plot
    from ..grid import solve_grid

    def points(of):
        return [(cell.odds.expected_loss, cell.odds.chance, getattr(cell, grid.axis))
                for row in of.cells for cell in row if cell.odds is not None]

    flat = None
    if args.progression != "flat":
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
    return plot.tradeoff_figure(points(grid), "Chance of reaching the goal against the expected loss",
                                colour_label=label, bound=bound, flat=points(flat) if flat else ())
