"""python -m zedezor_exact analyze: the table, the estimate beside it, the
progress bar and the plot."""

import os
import random
import re
import subprocess
import sys

import pytest
from PIL import Image

import zedezor_exact
from zedezor_exact.__main__ import main

AMOUNTS = ["--balance", "100", "--goal", "10", "--max-loss", "30"]


def rows(stdout):
    """Table rows by base unit: the fields after the base unit."""
    table = {}
    for line in stdout.splitlines():
        match = re.match(r"\s*([\d.]+)(\*?)\s+(\d+|-)\s+(.*)$", line)
        if match:
            table[match.group(1)] = (match.group(2), match.group(3), match.group(4))
    return table


@pytest.fixture
def restore_random():
    saved = random.getstate()
    yield
    random.setstate(saved)


def test_table_beside_the_seeded_estimates(capsys, tmp_path, restore_random):
    import Tarvin_Zedezor

    plot = tmp_path / "chances.png"
    status = main(["analyze", *AMOUNTS, "--base-units", "0.5,1,2,40", "--seed", "3", "--plot", str(plot)])
    out, err = capsys.readouterr()
    assert status == 0

    # The same seed gives the same estimates from the strategy module itself.
    random.seed(3)
    estimates = {unit: Tarvin_Zedezor.Tarvin_Zedezor_Percentage(unit, 100, 10, 30, "", True) for unit in (0.5, 1, 2, 40)}

    table = rows(out)
    assert set(table) == {"0.5", "1", "2", "40"}
    for text, unit in (("0.5", 0.5), ("1", 1), ("2", 2), ("40", 40)):
        mark, rank, rest = table[text]
        odds = zedezor_exact.session_odds(unit, 100, 10, 30)
        low, high = zedezor_exact.wilson_interval(estimates[unit])
        fields = rest.split()
        assert fields[0] == f"{odds.percentage:.4f}"
        assert fields[2] == f"{odds.expected_spins:.1f}"
        assert fields[3] == f"{odds.expected_final_balance:.2f}"
        assert fields[4] == f"{estimates[unit]:.2f}"
        assert (fields[6], fields[8]) == (f"{low:.2f}", f"{high:.2f}")
        assert mark == ("*" if unit == 40 else "")
    assert [table[t][1] for t in ("2", "1", "0.5", "40")] == ["1", "2", "3", "4"]
    best = zedezor_exact.session_odds(2, 100, 10, 30).percentage
    assert f"Best base unit by the exact chance: 2 ({best:.4f} %)" in out
    assert "The search on estimates would choose:" in out
    assert "the base-unit search counts it as 0 %" in out

    # Progress: one line per finished step when stderr is not a terminal.
    steps = [line for line in err.splitlines() if line.startswith("[")]
    assert steps[0].startswith("[###") and "1/8 base unit 0.5: exact" in steps[0]
    assert steps[-1].startswith("[" + "#" * 30 + "] 8/8 done in")

    with Image.open(plot) as image:
        assert image.format == "PNG" and image.size == (960, 760)
        # Something was drawn in the exact curve's colour in both panels.
        pixels = image.convert("RGB")
        blue = [y for y in range(image.size[1]) for x in range(0, image.size[0], 4) if pixels.getpixel((x, y)) == (31, 119, 180)]
        assert min(blue) < 380 < max(blue)
    assert f"plot written to {plot}" in out


def test_martingale_has_no_estimate_to_compare(capsys):
    status = main(["analyze", *AMOUNTS, "--base-units", "1,2", "--progression", "martingale"])
    out, err = capsys.readouterr()
    assert status == 0
    assert "no estimate, the strategy's simulator plays the Fibonacci progression" in err
    assert "estimate" not in out.splitlines()[1]
    assert rows(out)["1"][2].split()[0] == f"{zedezor_exact.session_odds(1, 100, 10, 30, progression='martingale').percentage:.4f}"


def test_refused_candidate_is_shown_and_fails_the_run(capsys):
    status = main(["analyze", "--balance", "1000", "--goal", "100", "--max-loss", "500",
                   "--base-units", "1,20", "--max-states", "100", "--no-estimate"])
    out, _ = capsys.readouterr()
    assert status == 1
    assert "exact refused: the chain for these amounts has more than 100 states" in out
    assert rows(out)["20"][2].split()[0] == f"{zedezor_exact.session_odds(20, 1000, 100, 500).percentage:.4f}"


def test_zero_stake_candidate_fails_in_both_columns(capsys):
    status = main(["analyze", *AMOUNTS, "--base-units", "0.0008,2"])
    out, _ = capsys.readouterr()
    assert status == 1
    assert "exact refused: base_unit 0.0008 gives an opening stake round(6 * base_unit, 2) of 0" in out
    assert "estimate failed: ValueError: base_unit 0.0008 gives an opening stake" in out
    assert rows(out)["2"][1] == "1"


def test_progress_bar_redraws_in_place_on_a_terminal():
    import io

    from zedezor_exact.__main__ import Progress

    class Terminal(io.StringIO):
        def isatty(self):
            return True

    stream = Terminal()
    progress = Progress(4, stream)
    progress.start("base unit 1: exact")
    progress.step("base unit 1: exact")
    progress.finish()
    text = stream.getvalue()
    assert text.count("\r\x1b[K") == 3 and text.count("\n") == 1 and text.endswith("\n")
    assert "[-------" in text and "1/4 base unit 1: exact" in text and "4/4 done in" in text


@pytest.mark.parametrize(
    "argv",
    [
        ["analyze", *AMOUNTS, "--base-units", "one,two"],
        ["analyze", *AMOUNTS, "--base-units", ","],
        ["analyze", "--balance", "100", "--goal", "10", "--base-units", "1"],  # no --max-loss
        ["analyze", *AMOUNTS, "--base-units", "1", "--progression", "labouchere"],
        ["analyze", *AMOUNTS, "--base-units", "1", "--max-states", "0"],
        [],
    ],
)
def test_bad_command_lines_exit_with_usage(argv, capsys):
    with pytest.raises(SystemExit) as exit:
        main(argv)
    assert exit.value.code == 2
    assert "usage:" in capsys.readouterr().err


def test_runs_as_a_module_without_the_host(tmp_path):
    # No host modules on the path, no display: the package alone still
    # answers, and says why the estimate is missing.
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "DISPLAY")}
    result = subprocess.run(
        [sys.executable, "-m", "zedezor_exact", "analyze", *AMOUNTS, "--base-units", "2"],
        capture_output=True, text=True, cwd=tmp_path, env=env, timeout=120,
    )
    assert result.returncode == 0, result.stderr
    assert "note: no estimate, the strategy module did not import (ModuleNotFoundError" in result.stderr
    assert rows(result.stdout)["2"][2].split()[0] == f"{zedezor_exact.session_odds(2, 100, 10, 30).percentage:.4f}"


def test_importing_the_package_leaves_the_strategy_module_alone(tmp_path):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "DISPLAY")}
    code = "import sys, zedezor_exact; print(zedezor_exact.session_odds(1, 1000, 100, 500).chance); print('Tarvin_Zedezor' in sys.modules)"
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, cwd=tmp_path, env=env, timeout=60)
    assert result.returncode == 0, result.stderr
    chance, imported = result.stdout.split()
    assert float(chance) == zedezor_exact.session_odds(1, 1000, 100, 500).chance
    assert imported == "False"
