"""The landscape's trade-off cells against a search of every pair of cells."""

from types import SimpleNamespace

import pytest

from zedezor_exact.grid import solve_grid
from zedezor_exact.tradeoff import undominated


def beaten(cell, by, axis):
    """Whether `by` asks at least as much and does at least as well on both, better on one."""
    asks = by.goal >= cell.goal if axis == "goal" else by.max_loss <= cell.max_loss
    mine, theirs = (cell.odds.chance, -cell.odds.expected_loss), (by.odds.chance, -by.odds.expected_loss)
    return asks and theirs[0] >= mine[0] and theirs[1] >= mine[1] and (theirs != mine or by_asks_more(cell, by, axis))


def by_asks_more(cell, by, axis):
    return by.goal > cell.goal if axis == "goal" else by.max_loss < cell.max_loss


@pytest.mark.parametrize("axis, values, fixed", [
    ("goal", [10, 20, 30, 40, 60], {"max_loss": 60}),
    ("max_loss", [20, 40, 60, 80], {"goal": 20}),
])
def test_the_cells_kept_are_those_no_other_beats(axis, values, fixed):
    grid = solve_grid([0.5, 1, 1.5, 2, 3, 1e-12], 100, values, axis=axis, **fixed)
    solved = [cell for row in grid.cells for cell in row if cell.odds is not None]
    expected = [cell for cell in solved if not any(beaten(cell, other, axis) for other in solved if other is not cell)]
    assert {id(cell) for cell in undominated(grid)} == {id(cell) for cell in expected}
    kept = undominated(grid)
    assert [getattr(cell, axis) for cell in kept] == sorted(getattr(cell, axis) for cell in kept)


def test_ties_keep_one_and_a_larger_goal_at_the_same_figures_wins():
    def cell(unit, goal, chance, loss):
        return SimpleNamespace(base_unit=unit, goal=goal, max_loss=50, odds=SimpleNamespace(chance=chance,
                                                                                           expected_loss=loss))
    rows = ((cell(1, 10, 0.8, 5), cell(2, 10, 0.8, 5), cell(3, 10, 0.9, 9)),
            (cell(1, 20, 0.8, 5), cell(2, 20, 0.5, 1), cell(3, 20, None, None)))
    rows[1][2].odds = None
    grid = SimpleNamespace(axis="goal", cells=rows)
    assert [(c.base_unit, c.goal) for c in undominated(grid)] == [(3, 10), (1, 20), (2, 20)]
