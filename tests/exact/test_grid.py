"""The grid of base units by goals or loss limits: each cell the exact
solve of its amounts, a refused cell its own entry, the best by the
ranking's rule."""

import dataclasses
import math

import pytest

import zedezor_exact
from zedezor_exact.grid import solve_grid


@pytest.mark.parametrize(
    "axis, values, fixed, amounts",
    [
        ("goal", (5, 10, 25), {"max_loss": 30}, lambda value: (value, 30)),
        ("max_loss", (10, 30, 60), {"goal": 10}, lambda value: (10, value)),
    ],
)
def test_every_cell_is_the_solve_of_its_amounts(axis, values, fixed, amounts):
    units = (0.5, 1, 2, 40)
    seen = []
    grid = solve_grid(units, 100, values, axis=axis, done=lambda finished, total: seen.append((finished, total)),
                      **fixed)
    assert seen == [(k, 12) for k in range(1, 13)]
    assert grid.values == values and grid.base_units == units and grid.axis == axis
    chances = grid.chances()
    for r, value in enumerate(values):
        goal, max_loss = amounts(value)
        for c, unit in enumerate(units):
            cell = grid.cells[r][c]
            odds = zedezor_exact.session_odds(unit, 100, goal, max_loss)
            assert (cell.goal, cell.max_loss, cell.base_unit) == (goal, max_loss, unit)
            # The figures without the distribution, which the grid does not keep.
            assert cell.odds == dataclasses.replace(odds, final_balances=()) and chances[r, c] == odds.chance
            assert grid.expected_losses()[r, c] == 100 - odds.expected_final_balance
            assert cell.fits == zedezor_exact.fits(unit, 100, goal, max_loss)
    # The best by the ranking: a cell that does not fit counts as 0.
    best = max((cell for row in grid.cells for cell in row), key=lambda cell: cell.odds.chance if cell.fits else 0)
    assert grid.best is best
    for chosen in grid.best_in_rows():
        first = zedezor_exact.rank_base_units(units, 100, chosen.goal, chosen.max_loss)[0]
        assert (chosen.base_unit, chosen.odds.chance) == (first.base_unit, first.odds.chance)


def test_a_refused_candidate_is_its_own_cell():
    grid = solve_grid((1e-12, 0.1, 10), 10000, (300, 9000), axis="max_loss", goal=100, max_memory=1 << 20)
    for row in grid.cells:
        tiny, small, ten = row
        assert tiny.odds is None and "opening stake" in tiny.error and tiny.score == 0
        assert ten.odds is not None and ten.error is None
    # One MiB is too little for base unit 0.1 with a loss limit of 9000, not of 300.
    assert grid.cells[0][1].odds is not None
    assert grid.cells[1][1].odds is None and "needs more than the bound max_memory=1048576" in grid.cells[1][1].error
    assert math.isnan(grid.chances()[1, 1]) and math.isnan(grid.expected_losses()[0, 0])
    best = max((c for row in grid.cells for c in row if c.odds), key=lambda c: c.odds.chance)
    assert grid.best is best
    assert "refused" in repr(grid) and len(repr(grid)) < 200


def test_nothing_solved_has_no_best():
    grid = solve_grid((1e-12,), 100, (10,), max_loss=30)
    assert grid.best is None and grid.best_in_rows() == [None] and "none solved" in repr(grid)


def test_rows_are_flat_one_per_cell():
    grid = solve_grid((1, 1e-12), 100, (5, 10), max_loss=30)
    rows = grid.rows()
    assert [(row["goal"], row["base_unit"]) for row in rows] == [(5, 1), (5, 1e-12), (10, 1), (10, 1e-12)]
    assert rows[0]["chance"] == grid.cells[0][0].odds.chance and rows[1]["chance"] is None
    assert rows[1]["error"] and all(not isinstance(v, (dict, list, tuple)) for row in rows for v in row.values())


@pytest.mark.parametrize(
    "call, error, words",
    [
        (lambda: solve_grid((1,), 100, (10,), axis="balance", max_loss=30), ValueError, "axis must be one of"),
        (lambda: solve_grid((1,), 100, (10,)), TypeError, "give max_loss beside the goal values"),
        (lambda: solve_grid((1,), 100, (10,), axis="max_loss"), TypeError, "give goal beside the max_loss values"),
        (lambda: solve_grid((), 100, (10,), max_loss=30), ValueError, "at least one base unit and one value"),
    ],
)
def test_refusals(call, error, words):
    with pytest.raises(error, match=words):
        call()
