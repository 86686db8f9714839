"""The run of `zedezor analyze`: the exact solves, the estimates, the output and the pictures."""

from __future__ import annotations

import json
import sys

from ..sampling import estimate_all
from ..solving import solve_all
from .args import plot_format
from .output import best_row, describe, document, print_landscape, print_repeat, print_table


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


def progress_bar(total):
    """A bar on stderr, drawn only on a terminal (the bar's library is only
    imported then)."""
    if not sys.stderr.isatty():
        return NoBar()
    from tqdm import tqdm

    class Bar(tqdm):
        monitor_interval = 0  # no watcher thread left running: the bar is redrawn as steps finish

    return Bar(total=total, file=sys.stderr, unit="step", disable=None, leave=False, dynamic_ncols=True)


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
    """The whole run; the exit status (1 when any candidate had an error)."""
    refusal = needs_matplotlib(args)
    if refusal:
        print(refusal, file=sys.stderr)
        return 2
    rows = [{"base_unit": unit, "odds": None, "estimate": None, "errors": []} for unit in args.base_units]
    options = dict(progression=args.progression, table_limit=args.table_limit, max_memory=args.max_memory << 20)
    landscape = args.goals or args.max_losses
    steps = len(rows) * (1 if args.no_estimate else 2) + (len(rows) * len(landscape) if landscape else 0)

    with progress_bar(steps) as bar:
        grid = None
        if landscape:  # first: it may choose the table's goal or loss limit
            bar.set_description("landscape")
            grid = solve_landscape(args, options, lambda finished, total: bar.update())
        bar.set_description("exact")
        solve_rows(args, rows, options, bar)
        if not args.no_estimate:
            estimate_rows(args, rows, bar)
        best = best_row(args, rows)
        played = None
        if args.repeat and best is not None:
            bar.set_description("repeated play")
            played = play_again(args, best)

    result = document(args, rows, best, played, grid)
    if args.json:
        print(json.dumps(result, indent=2))
    else:
        print_table(args, rows, best)
        print_repeat(args, best, played)
        print_landscape(grid)
    if (args.plot or args.report) and not write_pictures(args, result, draw_figures(args, rows, best, played, grid)):
        return 1
    return 1 if any(row["errors"] for row in rows) else 0


def solve_rows(args, rows, options, bar):
    """The exact figures of every candidate, on the cores; a refusal is the row's error."""

    def solved(index, result):
        if isinstance(result, BaseException):
            rows[index]["errors"].append(f"exact refused: {result}")
        else:
            rows[index]["odds"] = result
        bar.set_description(f"solved {rows[index]['base_unit']}")  # (redrawn now, whatever the bar's pace)
        bar.update()

    solve_all([row["base_unit"] for row in rows], args.balance, args.goal, args.max_loss, done=solved, **options)


def estimate_rows(args, rows, bar):
    """The simulated estimate of every candidate, on the cores, each on its
    own generator derived from the seed; a refusal is the row's error."""

    def estimated(index, result):
        if isinstance(result, BaseException):
            rows[index]["errors"].append(f"estimate failed: {type(result).__name__}: {result}")
        else:
            rows[index]["estimate"] = result
        bar.set_description(f"estimated {rows[index]['base_unit']}")
        bar.update()

    estimate_all([row["base_unit"] for row in rows], args.balance, args.goal, args.max_loss, sessions=args.sessions,
                 seed=args.seed, progression=args.progression, table_limit=args.table_limit, done=estimated)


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
        except ValueError as error:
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
        points = [(args.balance - cell.odds.expected_final_balance, cell.odds.chance, getattr(cell, grid.axis))
                  for row in grid.cells for cell in row if cell.odds is not None]
        figures.append(("tradeoff", "Chance against expected loss, every cell of the landscape a point",
                        plot.tradeoff_figure(points, "Chance of reaching the goal against the expected loss",
                                             colour_label=label[:-1])))
    return figures
