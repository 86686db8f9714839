"""zedezor analyze (python -m zedezor_exact analyze): the table, the
estimate beside it, ranges, refusals, JSON, the plot and the progress bar."""

import io
import json
import os
import re
import subprocess
import sys

import pytest

import zedezor_exact
from zedezor_exact.__main__ import main
from zedezor_exact.command.args import base_units

AMOUNTS = ["--balance", "100", "--goal", "10", "--max-loss", "30"]


def rows(stdout):
    """Table rows by base unit: (unfit mark, the fields after it); the cost
    table below the bound is not read."""
    table = {}
    for line in stdout.split("\nBound: ")[0].splitlines():
        match = re.match(r"\s*([\d.e-]+)(\*?)\s+(\d.*|refused)$", line)
        if match:
            table[match.group(1)] = (match.group(2), match.group(3).replace("%", "").split())
    return table


def test_table_beside_the_seeded_estimates(capsys):
    status = main(["analyze", *AMOUNTS, "--base-units", "0.5,1,2,40", "--seed", "3"])
    out, err = capsys.readouterr()
    assert status == 0 and err == ""  # no bar when stderr is no terminal

    table = rows(out)
    assert set(table) == {"0.5", "1", "2", "40"}
    for index, (text, unit) in enumerate((("0.5", 0.5), ("1", 1), ("2", 2), ("40", 40))):
        mark, fields = table[text]
        odds = zedezor_exact.session_odds(unit, 100, 10, 30)
        # each candidate on its own generator from the seed
        found = zedezor_exact.estimate(unit, 100, 10, 30, rng=zedezor_exact.candidate_rng(3, index))
        assert fields == [
            f"{odds.percentage:.4f}",
            f"{100 * odds.chance_loss_floor:.2f}",
            f"{odds.expected_spins:.1f}",
            f"{odds.spins_sd:.1f}",
            f"{odds.expected_final_balance:.2f}",
            f"{found.percentage:.2f}",
            f"{found.low:.2f}",
            "-",
            f"{found.high:.2f}",
        ]
        assert mark == ("*" if unit == 40 else "")
    assert "Ranked by the exact chance: 2, 1, 0.5, 40\n" in out
    best = zedezor_exact.session_odds(2, 100, 10, 30).percentage
    assert f"Best base unit by the exact chance: 2 ({best:.4f} %)\n" in out
    assert "the base-unit search counts it as 0 %" in out


def test_table_limit_and_martingale(capsys):
    status = main(["analyze", *AMOUNTS, "--base-units", "1,2", "--progression", "martingale",
                   "--table-limit", "1.5", "--no-estimate"])
    out, _ = capsys.readouterr()
    assert status == 0
    odds = zedezor_exact.session_odds(1, 100, 10, 30, progression="martingale", table_limit=1.5)
    assert rows(out)["1"][1][:3] == [f"{odds.percentage:.4f}", f"{100 * odds.chance_loss_floor:.2f}",
                                     f"{100 * odds.chance_table_limit:.2f}"]
    assert odds.chance_table_limit > 0


@pytest.mark.parametrize(
    "text, expected",
    [
        ("0.5,1,2", [0.5, 1, 2]),
        ("0.1:0.5:0.1", [0.1, 0.2, 0.3, 0.4, 0.5]),
        ("1:3:1", [1, 2, 3]),
        ("0.5, 2:4:1", [0.5, 2, 3, 4]),
        ("1:2:0.3", [1.0, 1.3, 1.6, 1.9]),
    ],
)
def test_base_units_as_lists_and_ranges(text, expected):
    assert base_units(text) == expected


def test_a_landscape_range():
    units = base_units("0.1:20:0.1")
    assert len(units) == 200 and units[:3] == [0.1, 0.2, 0.3] and units[-1] == 20.0


@pytest.mark.parametrize(
    "change, argument, words",
    [
        (["--balance", "-1000"], "--balance", "must be more than 0, not '-1000'"),
        (["--max-loss", "-500"], "--max-loss", "must be more than 0"),
        (["--goal", "0"], "--goal", "must be more than 0, not '0'"),
        (["--balance", "nan"], "--balance", "must be a finite number, not 'nan'"),
        (["--goal", "inf"], "--goal", "must be a finite number"),
        (["--balance", "lots"], "--balance", "not a number: 'lots'"),
        (["--base-units", "0,1"], "--base-units", "base units must be more than 0, not 0"),
        (["--base-units", "one,two"], "--base-units", "not a number"),
        (["--base-units", ","], "--base-units", "give at least one base unit"),
        (["--base-units", "3:1:1"], "--base-units", "stop >= start"),
        (["--base-units", "1:2:0"], "--base-units", "a step above 0"),
        (["--base-units", "1:2"], "--base-units", "a range is start:stop:step"),
        (["--table-limit", "-5"], "--table-limit", "must be more than 0"),
        (["--sessions", "0"], "--sessions", "must be at least 1"),
        (["--max-memory", "0"], "--max-memory", "must be at least 1"),
        (["--plot", "x.jpg"], "--plot", "must end in .png, .svg or .pdf, not 'x.jpg'"),
        (["--progression", "labouchere"], "--progression", "invalid choice"),
        (["--wheel", "french"], "--wheel", "invalid choice"),
        (["--spins-per-hour", "0"], "--spins-per-hour", "must be more than 0"),
    ],
)
def test_bad_arguments_are_one_line_naming_them_with_status_2(change, argument, words, capsys):
    argv = ["analyze", *AMOUNTS, "--base-units", "1"]
    for option, value in zip(change[::2], change[1::2]):
        if option in argv:
            argv[argv.index(option) + 1] = value
        else:
            argv += [option, value]
    with pytest.raises(SystemExit) as exit:
        main(argv)
    assert exit.value.code == 2
    out, err = capsys.readouterr()
    assert out == "" and err.count("\n") == 1
    assert err.startswith(f"zedezor: error: argument {argument}") and words in err


def test_missing_arguments_are_named(capsys):
    with pytest.raises(SystemExit) as exit:
        main(["analyze", "--balance", "100", "--goal", "10", "--base-units", "1"])
    assert exit.value.code == 2
    assert "the following arguments are required: --max-loss" in capsys.readouterr().err


def test_best_of_the_solved_is_named_when_others_are_refused(capsys):
    status = main(["analyze", "--balance", "10000", "--goal", "1000", "--max-loss", "9000",
                   "--base-units", "0.1,10,1e-12", "--max-memory", "1", "--no-estimate"])
    out, _ = capsys.readouterr()
    assert status == 1
    assert "exact refused: needs more than --max-memory 1 MiB" in out
    assert "exact refused: base_unit 1e-12 gives an opening stake" in out
    best = zedezor_exact.session_odds(10, 10000, 1000, 9000).percentage
    assert f"Best base unit by the exact chance: 10 ({best:.4f} %) (of the 1 solved; 2 refused)" in out


def test_json_document(capsys):
    status = main(["analyze", *AMOUNTS, "--base-units", "1,2,1e-12", "--seed", "5", "--json"])
    out, _ = capsys.readouterr()
    assert status == 1
    document = json.loads(out)
    assert document["session"] == {"balance": 100, "goal": 10, "max_loss": 30, "progression": "fibonacci",
                                   "table_limit": None, "wheel": "european", "spins_per_hour": 40, "seed": 5}
    assert document["best_base_unit"] == 2
    one, two, refused = document["candidates"]
    odds = zedezor_exact.session_odds(1, 100, 10, 30)
    assert one["exact"]["chance"] == odds.chance and one["exact"]["spins_sd"] == odds.spins_sd
    assert [tuple(pair) for pair in one["exact"]["final_balances"]] == list(odds.final_balances)
    found = zedezor_exact.estimate(1, 100, 10, 30, rng=zedezor_exact.candidate_rng(5, 0))
    assert one["estimate"] == {**vars(found)}
    assert refused["exact"] is None and refused["estimate"] is None and refused["flat"] is None
    assert len(refused["errors"]) == 3  # the exact solve, flat betting and the estimate


@pytest.mark.parametrize("wheel", ["european", "american"])
def test_the_bound_the_cost_and_flat_betting_beside_the_chance(wheel, capsys):
    argv = ["analyze", *AMOUNTS, "--base-units", "1,2", "--wheel", wheel, "--spins-per-hour", "60", "--no-estimate"]
    assert main(argv) == 0
    out, _ = capsys.readouterr()
    assert main([*argv, "--json"]) == 0
    document = json.loads(capsys.readouterr().out)
    bound = zedezor_exact.best_chance(100, 10, 30, wheel=wheel)
    assert document["bound"]["chance"] == bound and f"Bound: {100 * bound:.4f} %" in out
    best = zedezor_exact.session_odds(document["best_base_unit"], 100, 10, 30, wheel=wheel)
    assert document["cost"]["expected_loss"] == best.expected_loss
    assert document["cost"]["loss_per_hour"] == best.loss_per_hour(60)
    assert document["session"]["wheel"] == wheel and document["session"]["spins_per_hour"] == 60
    share = {"european": "1/37", "american": "2/38"}[wheel]
    assert f"Cost: each spin keeps {share}" in out
    for candidate in document["candidates"]:
        unit = candidate["base_unit"]
        odds = zedezor_exact.session_odds(unit, 100, 10, 30, wheel=wheel)
        flat = zedezor_exact.session_odds(unit, 100, 10, 30, wheel=wheel, progression="flat")
        exact = candidate["exact"]
        assert exact["chance"] == odds.chance and exact["expected_loss"] == odds.expected_loss
        assert exact["house_edge"] == odds.house_edge and exact["loss_per_hour"] == odds.loss_per_hour(60)
        assert candidate["flat"]["chance"] == flat.chance
        cost_row = (f"{unit:>10}  {odds.expected_stake:>11.2f}  {odds.expected_loss:>10.2f}  "
                    f"{odds.loss_per_spin:>9.4f}  {odds.loss_per_hour(60):>9.2f}  "
                    f"{flat.percentage:>9.4f} %  {flat.expected_loss:>10.2f}\n")
        assert cost_row in out
        assert flat.chance <= odds.bound and odds.chance <= odds.bound


@pytest.mark.parametrize(
    "amounts, limit, optimum, words",
    [
        ((100, 10, 30), [], True, "the best chance any way of betting whole cents has of reaching the goal,\n"
                                  "  reached by bold play"),
        ((100, 10, 30), ["--table-limit", "5"], False, "(it leaves out the table limit"),
        # the floor's test in cents refuses some of bold play's stakes here
        ((1464.04, 3.14, 1313.79), [], False, "(the loss floor's test in cents refuses some of bold play's stakes"),
    ],
)
def test_the_bound_is_called_the_optimum_only_where_it_is_one(amounts, limit, optimum, words, capsys):
    argv = ["analyze", "--balance", str(amounts[0]), "--goal", str(amounts[1]), "--max-loss", str(amounts[2]),
            "--base-units", "1", "--no-estimate", "--no-flat", *limit]
    assert main(argv) == 0
    out = capsys.readouterr().out
    bound = zedezor_exact.best_chance(*amounts)
    assert words in out
    assert (f"Bound: {100 * bound:.4f} %" if optimum else f"Bound: at most {100 * bound:.4f} %: no way") in out
    assert main([*argv, "--json"]) == 0
    found = json.loads(capsys.readouterr().out)["bound"]
    assert (found["chance"], found["optimum"]) == (bound, optimum)


def test_json_is_valid_with_figures_too_large_to_be_finite(capsys):
    # 8.11 lost a spin at 1e308 spins an hour is more than a double holds
    assert main(["analyze", "--balance", "1000", "--goal", "100", "--max-loss", "500", "--base-units", "50",
                 "--no-estimate", "--no-flat", "--spins-per-hour", "1e308", "--json"]) == 0

    def refuse(constant):
        raise AssertionError(f"{constant} is not JSON")

    document = json.loads(capsys.readouterr().out, parse_constant=refuse)
    assert document["cost"]["loss_per_hour"] is None and document["candidates"][0]["exact"]["loss_per_hour"] is None
    assert document["not_finite"] == ["cost.loss_per_hour", "candidates[0].exact.loss_per_hour"]
    assert document["cost"]["loss_per_spin"] == zedezor_exact.session_odds(50, 1000, 100, 500).loss_per_spin


def test_flat_betting_left_out(capsys):
    assert main(["analyze", *AMOUNTS, "--base-units", "1,2", "--no-estimate", "--no-flat", "--json"]) == 0
    document = json.loads(capsys.readouterr().out)
    assert [c["flat"] for c in document["candidates"]] == [None, None]
    assert "chance_flat_betting" not in document["bound"] and "expected_loss_flat_betting" not in document["cost"]


def test_flat_betting_analysed_has_no_baseline_beside_it(capsys):
    assert main(["analyze", *AMOUNTS, "--base-units", "1", "--progression", "flat", "--json", "--no-estimate"]) == 0
    candidate = json.loads(capsys.readouterr().out)["candidates"][0]
    assert candidate["flat"] is None
    assert candidate["exact"]["chance"] == zedezor_exact.session_odds(1, 100, 10, 30, progression="flat").chance


@pytest.mark.parametrize("suffix, magic", [(".png", b"\x89PNG"), (".svg", b"<?xml"), (".PDF", b"%PDF")])
def test_plot_in_the_format_of_its_extension(tmp_path, capsys, suffix, magic):
    pytest.importorskip("matplotlib")
    plot = tmp_path / f"analysis{suffix}"
    status = main(["analyze", *AMOUNTS, "--base-units", "0.5:2:0.5", "--sessions", "500", "--plot", str(plot)])
    assert status == 0
    assert plot.read_bytes().startswith(magic)
    assert f"plot written to {plot}" in capsys.readouterr().out


def test_plot_without_matplotlib_is_refused_before_the_work(tmp_path, capsys, monkeypatch):
    monkeypatch.setitem(sys.modules, "matplotlib", None)  # import fails
    monkeypatch.delitem(sys.modules, "zedezor_exact._plot", raising=False)
    monkeypatch.delattr(zedezor_exact, "_plot", raising=False)
    status = main(["analyze", *AMOUNTS, "--base-units", "1", "--plot", str(tmp_path / "a.png")])
    out, err = capsys.readouterr()
    assert status == 2 and out == ""
    assert err.startswith("zedezor: error: argument --plot: needs matplotlib") and "tarvin-zedezor[plot]" in err


def test_plot_with_nothing_to_draw_is_refused(tmp_path, capsys):
    pytest.importorskip("matplotlib")
    plot = tmp_path / "nothing.png"
    status = main(["analyze", *AMOUNTS, "--base-units", "1e-12", "--plot", str(plot)])
    assert status == 1
    assert "nothing to plot: every candidate was refused" in capsys.readouterr().err
    assert not plot.exists()


def test_progress_bar_on_a_terminal(monkeypatch, capsys):
    class Terminal(io.StringIO):
        def isatty(self):
            return True

    terminal = Terminal()
    monkeypatch.setattr(sys, "stderr", terminal)
    assert main(["analyze", *AMOUNTS, "--base-units", "1,2", "--sessions", "100"]) == 0
    drawn = terminal.getvalue()
    assert "/2 " in drawn and "candidate/s" in drawn and "/200 " in drawn and "\r" in drawn


def test_runs_as_a_module_without_the_host_or_a_display(tmp_path):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "DISPLAY")}
    result = subprocess.run(
        [sys.executable, "-m", "zedezor_exact", "analyze", *AMOUNTS, "--base-units", "2", "--seed", "1"],
        capture_output=True, text=True, cwd=tmp_path, env=env, timeout=120,
    )
    assert result.returncode == 0, result.stderr
    found = zedezor_exact.estimate(2, 100, 10, 30, rng=zedezor_exact.candidate_rng(1, 0))
    assert rows(result.stdout)["2"][1][5] == f"{found.percentage:.2f}"


def test_importing_the_package_leaves_the_strategy_module_alone(tmp_path):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "DISPLAY")}
    code = "import sys, zedezor_exact; print(zedezor_exact.session_odds(1, 1000, 100, 500).chance); print('Tarvin_Zedezor' in sys.modules)"
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, cwd=tmp_path, env=env, timeout=60)
    assert result.returncode == 0, result.stderr
    chance, imported = result.stdout.split()
    assert float(chance) == zedezor_exact.session_odds(1, 1000, 100, 500).chance
    assert imported == "False"


def test_what_a_session_stopped_at_the_floor_loses_against_every_path_of_spins(capsys):
    import path_oracle

    assert main(["analyze", *AMOUNTS, "--base-units", "2", "--no-estimate", "--no-flat", "--repeat", "1"]) == 0
    out = capsys.readouterr().out
    session, _, left_out = path_oracle.strategy(2, 100, 10, 30)
    short = {balance: p for balance, p in session.items() if balance < 100}
    loss = sum((100 - balance) * p for balance, p in short.items()) / sum(short.values())
    assert left_out < 1e-12 and loss < 30
    assert f"each loses up to 30 (base unit 2: {loss:.2f} on average)" in out
    assert f"stopping at the loss floor ({100 * sum(short.values()):.2f} % of sessions, losing {loss:.2f}" in out


def test_a_report_may_end_in_htm(tmp_path, capsys):
    pytest.importorskip("matplotlib")
    page = tmp_path / "page.htm"
    assert main(["analyze", *AMOUNTS, "--base-units", "2", "--no-estimate", "--report", str(page)]) == 0
    assert page.read_text().startswith("<!DOCTYPE html>")
