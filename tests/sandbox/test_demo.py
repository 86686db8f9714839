"""The demo, end to end in its own interpreter: one live session printed
spin by spin, its outcome with the reason and its files, the analysis of
the session as played beside the strategy's own estimate, the best base
unit, and the one-line refusals of set-ups it cannot use."""

import importlib.util
import json
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

from platforms import skip_on_windows
from sandbox_cases import REPO

needs_exact = pytest.mark.skipif(not importlib.util.find_spec("zedezor_exact"), reason="no analysis package")


def demo(*args, tmp_path, drop=()):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", *drop)}
    return subprocess.run([sys.executable, "-m", "sandbox.demo", "--out", str(tmp_path / "demo"), "--speed", "0",
                           "--no-window", *args], cwd=REPO, env=env, capture_output=True, text=True, timeout=120)


@pytest.fixture(scope="module")
def fibonacci_run(tmp_path_factory):
    run = demo("--seed", "3", tmp_path=tmp_path_factory.mktemp("demo"))
    if run.returncode == 1 and "no live play yet" in run.stdout:
        pytest.skip("Tarvin_Zedezor_Strategy raises NotImplementedError in this build: the demo has no session")
    assert run.returncode == 0, run.stdout + run.stderr
    return run


def exact_figure(out, label):
    return re.search(rf"^  {label}: +(\d+\.\d\d) %$", out, re.M).group(1)


def test_demo_prints_every_spin_then_the_outcome_its_reason_and_where_the_files_are(fibonacci_run):
    out = fibonacci_run.stdout
    spin_lines = re.findall(r"^  spin +(\d+) +number +(\d+) +stake +([\d.,]+) +(won|lost) +balance +([\d.,]+)$",
                            out, re.M)
    assert spin_lines and [int(n) for n, *_ in spin_lines] == list(range(1, len(spin_lines) + 1))
    outcome = re.search(r"^Outcome: (Won|Lost|Table Limit|Tied)\. Balance ([\d.,]+) EUR after (\d+) spins", out, re.M)
    assert outcome and int(outcome.group(3)) == len(spin_lines)
    assert outcome.group(2) == spin_lines[-1][4]
    assert re.search(r"^  Why: (goal reached|the (next|first) stake of [\d.,]+ (would take|puts))",
                     out, re.M)
    assert "The table's own account agrees" in out
    files = {label: Path(path) for label, path in re.findall(r"^  (Journal|E-mail|Chart|Report): +(\S+)", out, re.M)}
    assert set(files) == {"Journal", "E-mail", "Chart", "Report"}
    assert all(path.is_file() and path.stat().st_size > 0 for path in files.values())
    session = re.search(r"^Session (\S+); files in", out, re.M).group(1)
    journal = [json.loads(line) for line in files["Journal"].read_text().splitlines()]
    bet_on = [(str(r["spin"]), str(r["number"]), f"{r['stake']:,.2f}", r["result"], f"{r['balance']:,.2f}")
              for r in journal if r["spin"] is not None]
    assert bet_on == spin_lines and {r["session"] for r in journal} == {session}
    assert session in files["Report"].name and session in files["E-mail"].name
    records = re.search(r"^  Records: (\S+) \(spins and balances\), (\S+) \(summary\)$", out, re.M)
    assert all(Path(p).is_file() for p in records.groups())


@needs_exact
def test_demo_analyses_the_session_it_plays_beside_the_strategys_estimate(fibonacci_run):
    import zedezor_exact

    out = fibonacci_run.stdout
    odds = zedezor_exact.session_odds(1, 100, 50, 100, table_limit=500)
    assert exact_figure(out, "Chance of reaching the goal") == f"{100 * odds.chance:.2f}"
    assert re.search(rf"^  Expected spins: +{odds.expected_spins:,.1f}", out, re.M)
    estimate = re.search(r"^  chance of reaching the goal: (\d+\.\d\d) %$", out, re.M)
    assert abs(float(estimate.group(1)) - 100 * odds.chance) < 3   # 10000 sessions: ~0.5 % spread
    assert out.count("The pair of groups changes no chance") == 1
    assert "simulates another session" not in out   # Fibonacci, and the limit never stops these amounts
    best = re.search(r"^  (\S+) EUR per street, with an estimated (\d+\.\d\d) %$", out, re.M)
    assert best and float(best.group(1)) in (0.1, 0.2, 0.5, 1, 2, 5)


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


def test_demo_options_choose_the_pair_progression_and_amounts_and_the_analysis_follows_them(tmp_path):
    run = demo("--group", "AB", "--progression", "martingale", "--base-unit", "0.5", "--balance", "80",
               "--goal", "20", "--max-loss", "60", "--table-limit", "2", "--seed", "11", tmp_path=tmp_path)
    if run.returncode == 1 and "no live play yet" in run.stdout:
        pytest.skip("Tarvin_Zedezor_Strategy raises NotImplementedError in this build")
    assert run.returncode == 0, run.stdout + run.stderr
    out = run.stdout
    assert "Groups A and B, Martingale; base unit 0.50, balance 80.00, goal +20.00, loss limit 60.00" in out
    # A fixed pair needs no look at the board: at most the spin already running when the player arrives
    # goes by without a bet.
    assert out.count("watching") <= 1
    first_stake = re.search(r"^  spin +1 +number +\d+ +stake +([\d.]+)", out, re.M).group(1)
    assert first_stake == "3.00"
    if importlib.util.find_spec("zedezor_exact"):
        import zedezor_exact

        odds = zedezor_exact.session_odds(0.5, 80, 20, 60, progression="martingale", table_limit=2)
        assert exact_figure(out, "Chance of reaching the goal") == f"{100 * odds.chance:.2f}"
        assert "Martingale, base unit 0.50, balance 80.00, goal +20.00, loss limit 60.00, table limit 2.00" in out
        assert re.search(r"simulates another session than this one \(Martingale with a table limit of 2\.00", out)


def test_a_goal_of_nothing_is_won_at_once_and_the_search_says_why_it_found_nothing(tmp_path):
    run = demo("--goal", "0", tmp_path=tmp_path)
    if run.returncode == 1 and "no live play yet" in run.stdout:
        pytest.skip("Tarvin_Zedezor_Strategy raises NotImplementedError in this build")
    assert run.returncode == 0, run.stdout + run.stderr
    out = run.stdout
    assert "Outcome: Won. Balance 100.00 EUR after 0 spins" in out
    assert "  Why: goal reached: the balance of 100.00 is at least the goal of 100.00." in out
    assert re.search(r"^  0.10 EUR per street, with an estimated 0.00 %\n  No candidate fits these amounts", out, re.M)


@pytest.mark.parametrize("args, message", [
    (["--max-loss", "200", "--balance", "100"], "--max-loss cannot be more than the --balance"),
    (["--base-unit", "0"], "--base-unit must be positive"),
    (["--goal", "ten"], "not a number: 'ten'"),
    (["--group", "AE"], "invalid choice: 'AE'"),
    (["--to", "nobody"], "--to is not an e-mail address: 'nobody'"),
    (["--base-unit", "0.15"], "A base unit of 0.15 cannot be made from the table's chips"),
    (["--table-limit", "0"], "--table-limit must be positive"),
    (["--street-limit", "0"], "--table-limit must be positive"),   # the option's first name still works
    # what the chips cannot make, the table cannot hold or the analysis refuses: before the session
    (["--base-unit", "1e-9"], "A base unit of 1e-09 cannot be made from the table's chips"),  # 0 cents
    (["--base-unit", "0.004"], "A base unit of 0.004 cannot be made from the table's chips"),
    (["--table-limit", "0.001"], "--table-limit must be a whole number of cents, at least 0.01, not 0.001"),
    (["--balance", "100.005"], "--balance must be a whole number of cents, at least 0.01, not 100.005"),
    (["--balance", "1e20", "--max-loss", "100"], "--balance must be at most 2**33 (8589934592)"),
    (["--goal", "1e10"], "--goal must be at most 2**33"),
    (["--speed", "nan"], "--speed and --linger must be finite numbers"),
    (["--linger", "inf"], "--speed and --linger must be finite numbers"),
    (["--to", "a@example.org\nBcc: b@example.org"], "--to is not an e-mail address: 'a@example.org\\nBcc"),
])
def test_demo_refuses_bad_options_before_playing(tmp_path, args, message):
    run = demo(*args, tmp_path=tmp_path)
    assert run.returncode == 2 and message in run.stderr.splitlines()[-1], run.stderr
    assert not (tmp_path / "demo").exists()


@pytest.mark.parametrize("out, drop, message", [
    ("a-file", (), "The output folder cannot be used: {tmp}{sep}a-file is a file, not a folder. Choose another"),
    ("a-file/below", (), "The output folder cannot be used: {tmp}{sep}a-file is a file, not a folder."),
    pytest.param("/proc/nope", (), "The output folder cannot be used: cannot write into /proc/nope: ",
                 marks=skip_on_windows("a folder no one may write into at a POSIX path")),
    pytest.param("out", ("DISPLAY",), "There is no X display ($DISPLAY is not set), and the strategy module needs one "
                 "to load, even with --no-window: run `make demo`, or start the demo under a virtual screen",
                 marks=skip_on_windows("Windows has no X display to be missing")),
])
def test_an_unusable_set_up_is_one_line_and_a_failure_status_and_nothing_is_written(tmp_path, out, drop, message):
    (tmp_path / "a-file").write_text("kept")
    run = demo("--out", str(tmp_path / out), tmp_path=tmp_path, drop=drop)
    assert run.returncode != 0 and run.stdout == ""
    assert run.stderr.count("\n") == 1 and run.stderr.startswith(message.format(tmp=tmp_path, sep=os.sep)), run.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a-file"] and (tmp_path / "a-file").read_text() == "kept"
    assert not Path("/proc/nope").exists()


def test_demo_help_names_the_table_limit_as_the_analysis_command_does(tmp_path):
    run = demo("--help", tmp_path=tmp_path)
    assert run.returncode == 0 and "--table-limit" in run.stdout and "--street-limit" not in run.stdout
    assert "--progression {fibonacci,martingale}" in run.stdout
