"""The grid of base units by goals or loss limits: each cell the exact
solve of its amounts, a refused cell its own entry, the best by the
ranking's rule."""

import dataclasses
import math

import pytest

import zedezor_exact
from chain_reference import reference
from zedezor_exact.grid import solve_grid

# What a cell's figures are allowed beside the solve of its amounts alone:
# the same chain, summed in another order where a larger goal's level holds
# more states. held_states and held_bytes tell what the solve that answered
# the cell held, and are left out.
EXACT = ("base_unit", "wheel", "states", "levels", "bound", "final_balances")
CHANCES = ("chance", "chance_loss_floor", "chance_table_limit")
MOMENTS = ("expected_spins", "spins_sd", "expected_stake", "expected_final_balance", "expected_loss")


def assert_same_figures(cell_odds, odds):
    for name in EXACT:
        assert getattr(cell_odds, name) == getattr(odds, name), name
    for name in CHANCES:
        assert getattr(cell_odds, name) == pytest.approx(getattr(odds, name), abs=zedezor_exact.TOLERANCE), name
    for name in MOMENTS:
        assert getattr(cell_odds, name) == pytest.approx(getattr(odds, name), rel=1e-12, abs=1e-9), name
    assert cell_odds.residual <= cell_odds.tolerance


def solve_alone(unit, initial_balance, goal, max_loss, **options):
    """session_odds without its final balances, or the exception that refused it."""
    try:
        return dataclasses.replace(zedezor_exact.session_odds(unit, initial_balance, goal, max_loss, **options),
                                   final_balances=())
    except Exception as error:
        return error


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
            assert_same_figures(cell.odds, dataclasses.replace(odds, final_balances=()))
            assert chances[r, c] == cell.odds.chance
            assert grid.expected_losses()[r, c] == 100 - cell.odds.expected_final_balance
            assert cell.fits == zedezor_exact.fits(unit, 100, goal, max_loss)
    # The best by the ranking: a cell that does not fit counts as 0.
    best = max((cell for row in grid.cells for cell in row), key=lambda cell: cell.odds.chance if cell.fits else 0)
    assert grid.best is best
    for chosen in grid.best_in_rows():
        first = zedezor_exact.rank_base_units(units, 100, chosen.goal, chosen.max_loss)[0]
        assert (chosen.base_unit, chosen.odds.chance) == (first.base_unit, first.odds.chance)


# Grids along the goals, each cell answered by a solve at a larger goal of
# its base unit wherever one passes it: goals off the cent grid, at the
# start, in any order, twice over; refusals that a larger goal meets and a
# smaller one does not (a Martingale run past its end, the memory bound).
GOAL_GRIDS = [
    ((0.5, 1, 2, 1e-12), 100, (25, 5, 12.345, 0, 10, 10.0), 30, {}),
    ((0.5, 1, 2.5), 1000, (10, 50, 100, 7.5), 300, {"progression": "martingale"}),
    ((1, 2.5), 1000, (10, 20, 50, 100), 300, {"progression": "martingale", "table_limit": 20}),
    ((0.01,), 70000, (1, 100, 10, 30), 62900, {"progression": "martingale"}),
    ((0.25, 1), 100, (3, 10, 20), 20, {"progression": "flat", "wheel": "american"}),
    ((0.0625, 0.1), 20.125, (0.004, 1.5, 2, 4), 6, {"table_limit": 1, "wheel": "american"}),
    ((0.1, 1), 10000, (50, 2000), 300, {"max_memory": 1 << 20}),
]


@pytest.mark.parametrize("units, balance, goals, max_loss, options", GOAL_GRIDS)
def test_a_goal_column_is_each_goal_solved_alone(units, balance, goals, max_loss, options):
    grid = solve_grid(units, balance, goals, max_loss=max_loss, **options)
    for r, goal in enumerate(goals):
        for c, unit in enumerate(units):
            cell, alone = grid.cells[r][c], solve_alone(unit, balance, goal, max_loss, **options)
            if isinstance(alone, Exception):
                assert cell.odds is None and cell.error == str(alone)
            else:
                assert cell.error is None
                assert_same_figures(cell.odds, alone)


def test_the_refusals_a_larger_goal_meets_leave_the_smaller_goals_solved():
    # A higher level lets a loss streak run deeper: past the progression's 20 entries from goal 30 on.
    martingale = solve_grid((0.01,), 70000, (1, 100, 10, 30), max_loss=62900, progression="martingale")
    assert [cell.odds is not None for row in martingale.cells for cell in row] == [True, False, True, False]
    assert "a loss streak reaches index 20" in martingale.cells[1][0].error
    bounded = solve_grid((0.1,), 10000, (50, 2000), max_loss=300, max_memory=1 << 20)
    assert bounded.cells[0][0].odds is not None and "max_memory=1048576" in bounded.cells[1][0].error


@pytest.mark.parametrize(
    "units, balance, goals, max_loss, options",
    [
        ((1, 0.5), 100, (10, 5, 7.5), 30, {}),
        ((0.25,), 50, (2, 5), 10, {"progression": "martingale", "wheel": "american"}),
        ((2.5,), 1000, (20, 50), 300, {"table_limit": 10}),
    ],
)
def test_a_goal_column_matches_the_plain_python_chain(units, balance, goals, max_loss, options):
    grid = solve_grid(units, balance, goals, max_loss=max_loss, **options)
    for r, goal in enumerate(goals):
        for c, unit in enumerate(units):
            expected, odds = reference(unit, balance, goal, max_loss, **options), grid.cells[r][c].odds
            assert odds.states == expected["states"]
            for name in CHANCES:
                assert getattr(odds, name) == pytest.approx(expected[name], abs=1e-10), name
            for name in ("expected_spins", "spins_sd", "expected_stake", "expected_final_balance"):
                assert getattr(odds, name) == pytest.approx(expected[name], rel=1e-9, abs=1e-9), name


# The columns after the largest in a pool beside it, or in this thread once it was quick.
@pytest.mark.parametrize("quick", [0.0, 60.0])
def test_a_goal_column_is_the_same_on_any_number_of_threads(monkeypatch, quick):
    monkeypatch.setattr(zedezor_exact.grid, "QUICK_COLUMN", quick)
    seen = []
    one = solve_grid((0.1, 0.5, 2), 1000, (50, 100, 200), max_loss=500, threads=1)
    many = solve_grid((0.1, 0.5, 2), 1000, (50, 100, 200), max_loss=500, threads=4,
                      done=lambda finished, total: seen.append((finished, total)))
    assert one.cells == many.cells and seen == [(k, 9) for k in range(1, 10)]

    def give_up(finished, total):
        if finished == 4:
            raise LookupError("the caller gives up")

    with pytest.raises(LookupError):
        solve_grid((0.1, 0.5, 2), 1000, (50, 100, 200), max_loss=500, threads=4, done=give_up)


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
        # Amounts no cell could take, refused before any cell is solved.
        (lambda: solve_grid((1,), 100, ["100"], max_loss=30), TypeError, "goal must be a plain int or float, not str"),
        (lambda: solve_grid((1,), 100, ["10"], axis="max_loss", goal=5), TypeError, "max_loss must be a plain int"),
        (lambda: solve_grid((1,), 100, (10, math.nan), max_loss=30), ValueError, "goal must be finite"),
        (lambda: solve_grid((1,), 100, (1e20,), max_loss=30), ValueError, r"goal 1e\+20 is out of range"),
        (lambda: solve_grid((1, "2"), 100, (10,), max_loss=30), TypeError, "base_unit must be a plain int or float"),
        (lambda: solve_grid((1, -1), 100, (10,), max_loss=30), ValueError, "base_unit must be positive"),
        (lambda: solve_grid((1,), "100", (10,), max_loss=30), TypeError, "initial_balance must be a plain int"),
        (lambda: solve_grid((1,), 100, (10,), max_loss=30, table_limit="5"), TypeError, "table_limit must be"),
        (lambda: solve_grid((1,), 100, (10,), max_loss=30, progresion="flat"), TypeError, "progresion"),
        (lambda: solve_grid((1,), 100, (10,), max_loss=30, progress=print), TypeError, "takes no progress"),
    ],
)
def test_refusals(call, error, words):
    with pytest.raises(error, match=words):
        call()
