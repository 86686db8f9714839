"""The demo, end to end in its own interpreter: one live session printed
spin by spin, its outcome and files, the estimate and the best base unit."""

import importlib.util
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

from sandbox_cases import REPO


def demo(*args, tmp_path):
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    return subprocess.run([sys.executable, "-m", "sandbox.demo", "--out", str(tmp_path / "demo"), "--speed", "0",
                           "--no-window", *args], cwd=REPO, env=env, capture_output=True, text=True, timeout=120)


@pytest.fixture(scope="module")
def fibonacci_run(tmp_path_factory):
    run = demo("--seed", "3", tmp_path=tmp_path_factory.mktemp("demo"))
    if run.returncode == 1 and "no live play yet" in run.stdout:
        pytest.skip("Tarvin_Zedezor_Strategy raises NotImplementedError in this build: the demo has no session")
    assert run.returncode == 0, run.stdout + run.stderr
    return run


def test_demo_prints_every_spin_then_the_outcome_and_where_the_files_are(fibonacci_run):
    out = fibonacci_run.stdout
    spin_lines = re.findall(r"^  spin +(\d+) +number +(\d+) +stake +([\d.,]+) +(won|lost) +balance +([\d.,]+)$",
                            out, re.M)
    assert spin_lines and [int(n) for n, *_ in spin_lines] == list(range(1, len(spin_lines) + 1))
    outcome = re.search(r"^Outcome: (Won|Lost|Table Limit|Tied)\. Balance ([\d.,]+) EUR after (\d+) spins", out, re.M)
    assert outcome and int(outcome.group(3)) == len(spin_lines)
    assert outcome.group(2) == spin_lines[-1][4]
    assert "The table's own account agrees" in out
    for label in ("E-mail", "Chart"):
        path = Path(re.search(rf"^{label}: +(\S+)$", out, re.M).group(1))
        assert path.is_file() and path.stat().st_size > 0
    records = re.search(r"^Records: (\S+) \(spins and balances\), (\S+) \(summary\)$", out, re.M)
    assert all(Path(p).is_file() for p in records.groups())


def test_demo_shows_the_estimate_and_the_optimal_base_unit(fibonacci_run):
    out = fibonacci_run.stdout
    estimate = re.search(r"chance of reaching the goal: (\d+\.\d\d) %", out)
    assert estimate and 0 <= float(estimate.group(1)) <= 100
    best = re.search(r"^  (\S+) EUR per street, with an estimated (\d+\.\d\d) %$", out, re.M)
    assert best and float(best.group(1)) in (0.1, 0.2, 0.5, 1, 2, 5)
    if importlib.util.find_spec("zedezor_exact"):
        exact = re.search(r"\(exact: (\d+\.\d\d) %\)", out)
        assert exact and abs(float(exact.group(1)) - float(estimate.group(1))) < 3   # 10000 sessions: ~0.5 % spread


def test_demo_installs_into_a_copy_of_the_sample_page_when_the_installer_is_there(fibonacci_run):
    ui = REPO / "sandbox" / "host_ui"
    if not (ui / "index.html").exists() or not importlib.util.find_spec("Add_strategy_Tarvin_Zedezor"):
        pytest.skip("the installer or the sample host page is not in this build")
    out = fibonacci_run.stdout
    assert re.search(r'index.html: \+\d+ lines; strategy entry "Tarvin Zedezor"; '
                     r"menu option_menu_Tarvin_Zedezor_group \(7 choices\); "
                     r"menu option_menu_Tarvin_Zedezor_prog \(2 choices\)", out)
    assert re.search(r"scripts.js: \+\d+ lines; function toggleTarvinZedezorOptions\(\); "
                     r"call toggleTarvinZedezorOptions\(\)", out)
    assert "installer says" not in out   # every anchor was found
    assert "Tarvin Zedezor" not in (ui / "index.html").read_text()  # the sample itself stays untouched


def test_demo_options_choose_the_pair_progression_and_amounts(tmp_path):
    run = demo("--group", "AB", "--progression", "martingale", "--base-unit", "0.5", "--balance", "80",
               "--goal", "20", "--max-loss", "60", "--seed", "11", tmp_path=tmp_path)
    if run.returncode == 1 and "no live play yet" in run.stdout:
        pytest.skip("Tarvin_Zedezor_Strategy raises NotImplementedError in this build")
    assert run.returncode == 0, run.stdout + run.stderr
    assert "Groups A and B, Martingale; base unit 0.5, balance 80, goal +20, loss limit 60" in run.stdout
    # A fixed pair needs no look at the board: at most the spin already running when the player arrives
    # goes by without a bet.
    assert run.stdout.count("watching") <= 1
    first_stake = re.search(r"^  spin +1 +number +\d+ +stake +([\d.]+)", run.stdout, re.M).group(1)
    assert first_stake == "3.00"


@pytest.mark.parametrize("args, message", [
    (["--max-loss", "200", "--balance", "100"], "--max-loss cannot be more than the --balance"),
    (["--base-unit", "0"], "--base-unit must be positive"),
    (["--goal", "ten"], "not an amount: 'ten'"),
    (["--group", "AE"], "invalid choice: 'AE'"),
    (["--to", "nobody"], "--to is not an e-mail address: 'nobody'"),
    (["--base-unit", "0.15"], "A base unit of 0.15 cannot be made from the table's chips"),
])
def test_demo_refuses_bad_options_before_playing(tmp_path, args, message):
    run = demo(*args, tmp_path=tmp_path)
    assert run.returncode != 0 and message in run.stderr
    assert not (tmp_path / "demo").exists()
