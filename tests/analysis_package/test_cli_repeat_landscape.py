"""zedezor analyze --repeat, --goals and --max-losses: the tables, the JSON,
the pictures beside the plot, and the rules between the arguments."""

import json
import re

import pytest

from zedezor_exact.__main__ import main
from zedezor_exact.grid import solve_grid
from zedezor_exact.tradeoff import undominated
from zedezor_exact._repeat import ladder
from zedezor_exact._solving import rank_base_units

AMOUNTS = ["--balance", "100", "--goal", "10", "--max-loss", "30"]


def section(out, heading):
    """The lines of the table under `heading`, up to the next blank line."""
    lines = out.split(heading, 1)[1].split("\n\n", 1)[0].splitlines()
    return [line.split() for line in lines[2:] if re.match(r"\s*\d", line)]


def test_repeat_table_and_json_are_the_best_candidate_played_again(capsys):
    assert main(["analyze", *AMOUNTS, "--base-units", "0.5,1,2", "--no-estimate", "--repeat", "30"]) == 0
    out = capsys.readouterr().out
    best = rank_base_units([0.5, 1, 2], 100, 10, 30)[0]
    expected = ladder(best.odds.final_balances, 100, 30, max_loss=30)
    assert f"Played again: base unit {best.base_unit}, each session from the balance of 100" in out
    rows = section(out, "Played again")
    assert [row[0] for row in rows] == ["1", "5", "10", "20", "30"]
    for row, repeated in zip(rows, expected):
        assert row[1:] == [f"{100 * repeated.chance_ahead:.2f}", "%", f"{100 * repeated.chance_even:.2f}", "%",
                           f"{100 * repeated.chance_losing_max_loss:.2f}", "%", f"{repeated.expected_total:.2f}"]

    assert main(["analyze", *AMOUNTS, "--base-units", "0.5,1,2", "--no-estimate", "--repeat", "30", "--json"]) == 0
    document = json.loads(capsys.readouterr().out)
    assert document["repeat"] == {"base_unit": best.base_unit, "rows": [r.row() for r in expected]}
    assert document["landscape"] is None


@pytest.mark.parametrize(
    "option, values, fixed, axis",
    [
        ("--goals", "5:25:5", ["--max-loss", "30"], "goal"),
        ("--max-losses", "10,30,60", ["--goal", "10"], "max_loss"),
    ],
)
def test_landscape_table_and_json(option, values, fixed, axis, capsys):
    argv = ["analyze", "--balance", "100", *fixed, "--base-units", "0.5,1,2,1e-12", "--no-estimate",
            option, values]
    assert main(argv) == 1  # 1e-12 is refused: in every row, and in the table
    out = capsys.readouterr().out
    parsed = [5, 10, 15, 20, 25] if axis == "goal" else [10, 30, 60]
    other = {"max_loss": 30} if axis == "goal" else {"goal": 10}
    grid = solve_grid([0.5, 1, 2, 1e-12], 100, parsed, axis=axis, **other)
    best = grid.best
    # The table is at the value of the grid's best cell when none is given.
    shown = {"goal": best.goal if axis == "goal" else 10, "max loss": best.max_loss if axis == "max_loss" else 30}
    assert f"goal {shown['goal']}, max loss {shown['max loss']}," in out
    rows = section(out, "Landscape:")
    assert len(rows) == len(parsed)
    for row, value, chosen in zip(rows, parsed, grid.best_in_rows()):
        assert row == [str(value), str(chosen.base_unit), f"{100 * chosen.odds.chance:.4f}", "%",
                       f"{100 - chosen.odds.expected_final_balance:.2f}", "1"]
    name, given = ("goal", "--goal") if axis == "goal" else ("loss limit", "--max-loss")
    assert (f"The table's {name}, {getattr(best, axis)}, is that of the landscape's cell of the highest chance "
            f"({given} not given)") in out
    # the trade-off cells, as undominated() finds them
    tradeoff = section(out, "Trade-off:")
    assert tradeoff == [[str(getattr(cell, axis)), str(cell.base_unit), f"{100 * cell.odds.chance:.4f}", "%",
                         f"{cell.odds.expected_loss:.2f}"] for cell in undominated(grid)]

    main([*argv, "--json"])
    landscape = json.loads(capsys.readouterr().out)["landscape"]
    assert landscape["axis"] == axis and landscape["values"] == parsed
    assert landscape["best"]["base_unit"] == best.base_unit and landscape["best"]["chance"] == best.odds.chance
    assert len(landscape["cells"]) == 4 * len(parsed)
    assert [cell["error"] is not None for cell in landscape["cells"]] == [False, False, False, True] * len(parsed)
    assert [(cell["base_unit"], cell[axis]) for cell in landscape["tradeoff"]] == [
        (cell.base_unit, getattr(cell, axis)) for cell in undominated(grid)]


def test_a_given_goal_stays_the_table_goal(capsys):
    main(["analyze", *AMOUNTS, "--base-units", "1,2", "--no-estimate", "--goals", "5,25"])
    assert "Session: balance 100, goal 10, max loss 30," in capsys.readouterr().out


def test_plot_draws_each_picture_beside_the_first(tmp_path, capsys):
    pytest.importorskip("matplotlib")
    plot = tmp_path / "analysis.png"
    status = main(["analyze", *AMOUNTS, "--base-units", "0.5:2:0.5", "--no-estimate", "--repeat", "10",
                   "--goals", "5:20:5", "--plot", str(plot)])
    assert status == 0
    out = capsys.readouterr().out
    for name in ("analysis.png", "analysis-repeat.png", "analysis-landscape.png", "analysis-tradeoff.png"):
        path = tmp_path / name
        assert path.read_bytes().startswith(b"\x89PNG") and f"plot written to {path}: " in out


@pytest.mark.parametrize(
    "argv, words",
    [
        (["--balance", "100", "--goals", "5,10", "--max-losses", "30", "--base-units", "1"],
         "argument --goals: a landscape varies the goal or the loss limit, not both"),
        (["--balance", "100", "--max-loss", "30", "--base-units", "1"],
         "the following arguments are required: --goal (or --goals)"),
        (["--balance", "100", "--goal", "10", "--base-units", "1"],
         "the following arguments are required: --max-loss (or --max-losses)"),
        ([*AMOUNTS, "--base-units", "1", "--goals", "0,5"], "argument --goals: goals must be more than 0, not 0"),
        ([*AMOUNTS, "--base-units", "1", "--max-losses", ","], "argument --max-losses: give at least one loss limit"),
        ([*AMOUNTS, "--base-units", "1", "--goals", "5:1:1"], "argument --goals: a range start:stop:step needs"),
        ([*AMOUNTS, "--base-units", "1", "--repeat", "0"], "argument --repeat: must be at least 1"),
        ([*AMOUNTS, "--base-units", "1", "--report", "page.png"], "argument --report: the file must end in .html"),
    ],
)
def test_refusals_are_one_line_with_status_2(argv, words, capsys):
    with pytest.raises(SystemExit) as exit:
        main(["analyze", *argv])
    assert exit.value.code == 2
    out, err = capsys.readouterr()
    assert out == "" and err.count("\n") == 1 and err.startswith("zedezor: error: ") and words in err


def test_repeated_play_too_large_keeps_the_counts_before_it(capsys):
    # A session spread over every cent: 200 sessions or more need more than
    # the memory allowed, the counts below that are shown.
    status = main(["analyze", "--balance", "10000", "--goal", "1000", "--max-loss", "9000", "--base-units", "0.1",
                   "--no-estimate", "--repeat", "1000", "--max-memory", "64"])
    out = capsys.readouterr().out
    assert status == 1 and "repeated play refused: 200 sessions of" in out and "more than the 64.0 MiB" in out
    assert [row[0] for row in section(out, "Played again")] == ["1", "5", "10", "20", "50", "100"]
