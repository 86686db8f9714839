"""The landscape in two dimensions: every base unit against every goal (or loss limit)."""

from __future__ import annotations

from dataclasses import dataclass

import numpy as np

from . import _core
from ._core import DEFAULT_MAX_MEMORY
from .bound import best_chance
from ._parallel import each_at_once
from ._rules import fits, progression_name, thread_count, wheel_pockets
from ._solving import odds_of, session_odds, solve_sessions

AXES = ("goal", "max_loss")
# Seconds a grid's largest column may take for the rest to be solved in the
# calling thread one after another rather than in a pool.
QUICK_COLUMN = 0.002


@dataclass(frozen=True)
class Cell:
    """One base unit at one goal and loss limit: its exact figures, or why
    the solve refused it."""

    base_unit: int | float
    goal: int | float
    max_loss: int | float
    fits: bool  # whether the base-unit search would estimate it at all
    odds: object = None  # the Odds without its final balances, None when refused
    error: str | None = None  # the refusal, None when solved

    @property
    def score(self) -> float:
        """The ranking's measure: the exact chance, 0 for a refused cell or
        one the search would not estimate."""
        return self.odds.chance if self.odds is not None and self.fits else 0.0


class GridInterrupted(KeyboardInterrupt):
    """Ctrl-C during solve_grid: `grid` holds every cell solved by then; a
    cell not reached has neither odds nor an error."""

    def __init__(self, grid):
        super().__init__("the grid was interrupted")
        self.grid = grid


@dataclass(frozen=True)
class Grid:
    """Cells of base units (across) by goals or loss limits (down)."""

    initial_balance: int | float
    axis: str  # "goal" or "max_loss": what varies down the grid
    values: tuple  # the goals or loss limits, one row each
    base_units: tuple  # one column each
    cells: tuple  # rows of Cell, cells[row][column]

    def __repr__(self):
        best = self.best
        found = "none solved" if best is None else (
            f"best base unit {best.base_unit} at {self.axis} {getattr(best, self.axis)}: {100 * best.odds.chance:.4f} %")
        refused = sum(cell.odds is None for row in self.cells for cell in row)
        return (f"Grid({len(self.values)} {self.axis} x {len(self.base_units)} base units, "
                f"balance {self.initial_balance}, {refused} refused, {found})")

    def _figure(self, read):
        return np.array([[np.nan if cell.odds is None else read(cell) for cell in row] for row in self.cells])

    def chances(self) -> np.ndarray:
        """The exact chance of each cell (rows by columns), nan where refused."""
        return self._figure(lambda cell: cell.odds.chance)

    def expected_losses(self) -> np.ndarray:
        """The expected loss of one session in each cell, nan where refused."""
        return self._figure(lambda cell: cell.odds.expected_loss)

    @property
    def not_solved(self) -> int:
        """The cells an interrupt left without figures or a refusal."""
        return sum(cell.odds is None and cell.error is None for row in self.cells for cell in row)

    @property
    def best(self) -> Cell | None:
        """The best cell by the ranking's rule, the first of equal scores
        (rows in order, then columns); None when no cell was solved."""
        solved = [cell for row in self.cells for cell in row if cell.odds is not None]
        return max(solved, key=lambda cell: cell.score, default=None)

    def best_in_rows(self) -> list:
        """Per row, the base unit the search would choose there (None when
        none of the row was solved)."""
        return [max((c for c in row if c.odds is not None), key=lambda c: c.score, default=None) for row in self.cells]

    def rows(self) -> list[dict]:
        """One flat dict per cell (pandas.DataFrame takes the list)."""
        table = []
        for row in self.cells:
            for cell in row:
                odds = cell.odds
                table.append({
                    "base_unit": cell.base_unit,
                    "goal": cell.goal,
                    "max_loss": cell.max_loss,
                    "fits": cell.fits,
                    "chance": None if odds is None else odds.chance,
                    "expected_loss": None if odds is None else odds.expected_loss,
                    "bound": None if odds is None else odds.bound,
                    "expected_spins": None if odds is None else odds.expected_spins,
                    "error": cell.error,
                })
        return table


def solve_grid(base_units, initial_balance, values, *, axis="goal", goal=None, max_loss=None, done=None, **options):
    """The exact figures of every base unit at every one of `values`, the
    goals (axis "goal", with `max_loss` fixed) or the loss limits (axis
    "max_loss", with `goal` fixed).

    A candidate the solve refuses is a cell with its reason, not an end to
    the grid; an amount the solve cannot take at all (a str, nan, beyond
    LARGEST_AMOUNT, a base unit not above 0) is refused before any cell is
    solved. The cells keep each solve's figures without its final-balance
    distribution (session_odds gives it for a cell). Along the goals, one
    solve of a base unit at its largest goal gives the figures of every
    smaller goal as it passes them (a cell's held_states and held_bytes are
    those of the solve that answered it); the loss limits are solved a cell
    each. The solves run in one pool on the cores; `done(finished, total)`
    is called in this thread as cells finish. `options` are those of
    session_odds (progression, table_limit, max_memory, threads, wheel,
    cancel, share) but progress: `done` tells how far the grid is.
    """
    if axis not in AXES:
        raise ValueError(f"axis must be one of {AXES}, not {axis!r}")
    fixed = max_loss if axis == "goal" else goal
    if fixed is None:
        raise TypeError(f"give {'max_loss' if axis == 'goal' else 'goal'} beside the {axis} values")
    if "progress" in options:
        raise TypeError("solve_grid takes no progress: done(finished, total) tells how far it is")
    units, values = tuple(base_units), tuple(values)
    if not units or not values:
        raise ValueError("a grid needs at least one base unit and one value")
    amounts = [(value, fixed) if axis == "goal" else (fixed, value) for value in values]
    _check_amounts(units, initial_balance, amounts, options)
    total = len(units) * len(values)
    results = [None] * total  # as the cells finish: what an interrupt keeps
    finished = 0

    def cell_done(index, result):
        nonlocal finished
        results[index] = result
        finished += 1
        if done is not None:
            done(finished, total)

    def column_done(column, answers):
        for row, answer in enumerate(answers):
            cell_done(row * len(units) + column, answer)

    try:
        if axis == "goal":
            _solve_columns(units, initial_balance, values, fixed, column_done, options)
        else:
            # Every cell in one pool, so that no row waits for its slowest
            # cell. A cell keeps the figures, not the final-balance
            # distribution: a fine grid's distributions would hold billions
            # of pairs.
            solve_sessions([(unit, initial_balance, *pair) for pair in amounts for unit in units],
                           done=cell_done, final_balances=False, **options)
    except KeyboardInterrupt:
        raise GridInterrupted(_grid(initial_balance, axis, values, units, amounts, results)) from None
    return _grid(initial_balance, axis, values, units, amounts, results)


def _grid(initial_balance, axis, values, units, amounts, results):
    """The Grid of the results by cell, rows first (None: a cell not reached)."""
    rows = []
    for row, pair in enumerate(amounts):
        rows.append(tuple(
            Cell(unit, *pair, fits(unit, initial_balance, *pair),
                 odds=None if result is None or isinstance(result, BaseException) else result,
                 error=str(result) if isinstance(result, BaseException) else None)
            for unit, result in zip(units, results[row * len(units):(row + 1) * len(units)])
        ))
    return Grid(initial_balance, axis, values, units, tuple(rows))


def _check_amounts(units, initial_balance, amounts, options):
    """Refuses, before any solve, what no cell could take: the options, a
    base unit or an amount the core does not take as an amount (its own
    messages). A candidate the solve refuses for what it leads to (a zero
    stake, a chain too large) stays a cell of its own."""
    for unit in units:
        session_odds(unit, 1, 0, 1, **options)  # the options and the base unit; nothing is played
    for goal, max_loss in amounts:
        _core.cents_frame(initial_balance, goal, max_loss)


def _solve_columns(units, initial_balance, goals, max_loss, column_done, options):
    """By base unit, the Odds (or the refusal) at each goal, given to
    `column_done(column, answers)` as each column ends: the core answers a
    column from as few solves as it takes, the columns solved at once in a
    pool unless they are quick."""
    progression = progression_name(options.get("progression", "fibonacci"))
    wheel = options.get("wheel", "european")
    cores = thread_count(options.get("threads"))
    share = options.get("share") or _core.CoreShare(cores)
    cancel = options.get("cancel") or _core.Cancel()
    # The smaller base units first: their chains are the largest, so the
    # pool ends with the quick ones. (One whose opening stake rounds to 0
    # is mostly refused at once: last.)
    order = sorted(range(len(units)), key=lambda c: (round(6 * units[c], 2) == 0, units[c]))
    # The bound is a goal's, whatever the base unit.
    bounds = [best_chance(initial_balance, goal, max_loss, wheel=wheel) for goal in goals]

    def column(task):
        unit = units[order[task]]
        try:
            answers = _core.solve_goals(unit, initial_balance, goals, max_loss, progression,
                                        options.get("table_limit"), options.get("max_memory", DEFAULT_MAX_MEMORY),
                                        cores, cancel, wheel_pockets(wheel), share, None)
        except KeyboardInterrupt:
            raise
        except Exception as error:  # MemoryError, ...: every cell of the column refused by it
            return [error] * len(goals)
        return [answer if isinstance(answer, BaseException) else
                odds_of(answer, unit, initial_balance, goal, max_loss, wheel, bound)  # (no final balances)
                for goal, bound, answer in zip(goals, bounds, answers)]

    if cores == 1:  # the columns one after another, in this thread
        for task in range(len(units)):
            column_done(order[task], column(task))
    else:
        # The largest chain's column first: when it is quick, every other
        # is too, and they are solved in this thread.
        each_at_once(len(units), column, min(len(units), cores), cancel,
                     done=lambda task, answers: column_done(order[task], answers), name="zedezor-grid",
                     quick=QUICK_COLUMN)
