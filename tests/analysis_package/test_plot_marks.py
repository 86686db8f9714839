"""What the pictures mark: the axis a range is drawn on, the best candidate,
the goal and the floor, the floor's and the limit's chances when a table
limit stops sessions, and the landscape's best cell."""

import pytest

import zedezor_exact
from zedezor_exact.tradeoff import undominated

plot = pytest.importorskip("zedezor_exact._plot")


@pytest.mark.parametrize(
    "values, scale",
    [
        ([0.1 * k for k in range(1, 201)], "linear"),  # 0.1:20:0.1 spans two decades, evenly
        ([0.1, 0.2, 0.5, 1, 2, 5, 10, 20], "log"),
        ([0.5, 1, 2], "linear"),  # less than a factor of 20
        ([1, 2, 3, 40], "log"),
        ([5], "linear"),
    ],
)
def test_the_axis_of_a_range_is_linear(values, scale):
    assert plot.scale_for(values) == scale


def labels(axes):
    return [text.get_text() for text in axes.get_legend().get_texts()]


def rows_of(units, amounts, **options):
    return [{"base_unit": u, "odds": zedezor_exact.session_odds(u, *amounts, **options), "estimate": None}
            for u in units]


@pytest.mark.parametrize("limit", [None, 1.5])
def test_the_analysis_marks_the_best_the_goal_and_the_floor(limit):
    amounts = (100, 10, 30)
    rows = rows_of([0.5, 1, 2], amounts, progression="martingale", table_limit=limit)
    best = max(rows, key=lambda row: row["odds"].chance)
    chance, final, spread = plot.analysis_figure(rows, "t", amounts, best).axes
    assert f"best: base unit {best['base_unit']}" in labels(chance) and f"best: base unit {best['base_unit']}" in labels(final)
    assert {"goal 110", "loss floor 70", "initial balance"} <= set(labels(spread))
    ends = {"exact: stopped at the loss floor", "exact: stopped at the table limit"}
    assert (ends <= set(labels(chance))) == (limit is not None)
    assert chance.get_xscale() == "linear"


def test_the_landscape_stars_its_best_cell():
    from zedezor_exact.grid import solve_grid

    grid = solve_grid([2, 1e-12, 0.5, 1], 100, [10, 5], max_loss=30)
    chances, losses = plot.grid_figure(grid, "t").axes[:2]
    best = grid.best
    assert f"highest chance: base unit {best.base_unit}, goal {best.goal}" in labels(chances)
    star = [line for line in chances.get_lines() if line.get_marker() == "*"][0]
    assert (star.get_xdata()[0], star.get_ydata()[0]) == (best.base_unit, best.goal)
    # The column no cell of which was solved is left out; the rest ascend.
    mesh = chances.collections[0]
    assert mesh.get_array().shape == (2, 3)
    assert chances.get_xlim()[0] > 0.2


def test_the_analysis_draws_flat_betting_and_the_bound():
    amounts = (1000, 100, 500)
    rows = [dict(row, flat=zedezor_exact.session_odds(row["base_unit"], *amounts, progression="flat"))
            for row in rows_of([0.5, 1, 2], amounts)]
    best = max(rows, key=lambda row: row["odds"].chance)
    chance, final, _ = plot.analysis_figure(rows, "t", amounts, best).axes
    assert {"flat betting of the opening stake", "bound: bold play, 81.95 %"} <= set(labels(chance))
    assert "flat betting of the opening stake" in labels(final)
    bound = [line for line in chance.get_lines() if line.get_label().startswith("bound")][0]
    assert list(bound.get_ydata()) == [100 * zedezor_exact.best_chance(*amounts)] * 2


def test_the_tradeoff_sets_flat_betting_and_bold_play_beside_every_cell():
    from zedezor_exact.command import run
    from zedezor_exact.command.args import parse

    args = parse(["analyze", "--balance", "100", "--max-loss", "30", "--goals", "5,10", "--base-units", "1,2,1e-12",
                  "--no-estimate"])
    grid = run.solve_landscape(args, {"max_memory": 1 << 30}, lambda finished, total: None)
    near, wide = run.tradeoff(args, grid, "goal").axes[:2]  # (then the colour bar's)
    # Above: the strategy's cells, each goal's best joined, the trade-off cells ringed.
    every, best, ringed = near.collections
    assert len(every.get_offsets()) == 4
    assert best.get_offsets().tolist() == [[c.odds.expected_loss, 100 * c.odds.chance] for c in grid.best_in_rows()]
    assert len(ringed.get_offsets()) == len(undominated(grid))
    axes = wide
    cells, flat, bound = axes.collections
    assert len(cells.get_offsets()) == 4 and len(flat.get_offsets()) == 4  # the refused column left out
    assert labels(axes) == ["strategy, each cell", "flat betting of the opening stake",
                            "bound: bold play, the best chance any betting has"]
    for (loss, percent), goal in zip(bound.get_offsets(), (5, 10)):
        chance = zedezor_exact.best_chance(100, goal, 30)
        # Bold play ends on the goal or on the floor.
        assert percent == pytest.approx(100 * chance) and loss == pytest.approx((1 - chance) * 30 - chance * goal)
    flat_odds = zedezor_exact.session_odds(2, 100, 10, 30, progression="flat")
    assert [flat_odds.expected_loss, 100 * flat_odds.chance] in flat.get_offsets().tolist()
