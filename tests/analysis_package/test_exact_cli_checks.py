"""zedezor analyze: every argument checked before any work, no "best" that
cannot be played, an interrupted estimate keeping what it has, and honest
progress on a long estimate (the interrupts of every mode:
test_cli_interrupts_and_limits)."""

import io
import os
import json
import re
import signal
import subprocess
import sys
import time

import pytest

import zedezor_exact
from cli_process import Lines, command
from zedezor_exact.__main__ import main
from platforms import WINDOWS, posix_signals

AMOUNTS = ["--balance", "100", "--goal", "10", "--max-loss", "30"]
# Amounts whose solve would take a long time: a refusal naming an argument
# must come before it starts.
SLOW = ["--balance", "10000", "--goal", "1000", "--max-loss", "9000", "--base-units", "0.01"]


@pytest.mark.parametrize(
    "change, argument, words",
    [
        (["--plot", "/no/such/folder/x.png"], "--plot", f"no folder {os.path.abspath('/no/such/folder')}"),
        (["--max-loss", "20000"], "--max-loss", "cannot be more than the --balance"),
        (["--balance", "1e10"], "--balance", "at most 2**33 (8589934592)"),
        (["--goal", "8589934593"], "--goal", "at most 2**33"),
        (["--table-limit", "1e12"], "--table-limit", "at most 2**33"),
        (["--sessions", "99999999999999999999999"], "--sessions", "at most"),
        (["--max-memory", "99999999999999999999999"], "--max-memory", "at most"),
        (["--seed", "1.5"], "--seed", "invalid int value"),
        (["--goals", "1e20"], "--goals", "goals must be at most 2**33 (8589934592), not 1e+20"),
        (["--max-losses", "100,8589934593"], "--max-losses", "loss limits must be at most 2**33"),
        (["--report", "/no/such/folder/r.htm"], "--report", f"no folder {os.path.abspath('/no/such/folder')}"),
        (["--balance", "1000,50"], "--balance", "not a number: '1000,50' (decimals take a point: 1000.50)"),
        (["--base-units", "0,5"], "--base-units", "not 0 (decimals take a point: 0.5)"),
    ],
)
def test_each_argument_is_refused_before_any_work(change, argument, words, capsys):
    argv = ["analyze", *SLOW]
    for option, value in zip(change[::2], change[1::2]):
        if option in argv:
            argv[argv.index(option) + 1] = value
        else:
            argv += [option, value]
    begun = time.monotonic()
    with pytest.raises(SystemExit) as exit:
        main(argv)
    assert time.monotonic() - begun < 5  # the solve alone takes most of a minute
    assert exit.value.code == 2
    out, err = capsys.readouterr()
    assert out == "" and err.count("\n") == 1, err
    assert err.startswith(f"zedezor: error: argument {argument}") and words in err, err


@pytest.mark.parametrize(
    "argv, words",
    [
        (["analyze", "--balanse", "1000"], "unknown option --balanse; did you mean --balance?"),
        (["analyze", *SLOW, "--max_loss", "5"], "unknown option --max_loss; did you mean --max-loss?"),
        (["analyze", *SLOW, "--no-estimates"], "unknown option --no-estimates; did you mean --no-estimate?"),
        (["analyze", *SLOW, "--colour", "red"], "unknown option --colour (see zedezor analyze --help)"),
        (["--verison"], "unknown option --verison; did you mean --version?"),
        (["analyse", *SLOW], "unknown command 'analyse'; did you mean analyze?"),
    ],
)
def test_an_unknown_option_is_named_with_the_nearest_real_one(argv, words, capsys):
    with pytest.raises(SystemExit) as exit:
        main(argv)
    assert exit.value.code == 2
    out, err = capsys.readouterr()
    assert out == "" and err == f"zedezor: error: {words}\n"


def test_an_abbreviated_option_and_a_value_like_an_option_are_taken(capsys):
    assert main(["analyze", "--bal", "100", "--goal", "10", "--max-loss", "30", "--base-units", "1",
                 "--no-est", "--no-flat"]) == 0
    assert "Best base unit" in capsys.readouterr().out


@pytest.mark.parametrize("argv", [["--version"], ["analyze", "--version"]])
def test_version(argv, capsys):
    with pytest.raises(SystemExit) as exit:
        main(argv)
    assert exit.value.code == 0
    assert re.fullmatch(r"zedezor \d+\.\d+\.\d+\S*\n", capsys.readouterr().out)


def test_a_report_path_that_is_a_folder_is_refused_before_any_work(tmp_path, capsys):
    (tmp_path / "d.html").mkdir()
    with pytest.raises(SystemExit):
        main(["analyze", *SLOW, "--report", str(tmp_path / "d.html")])
    assert capsys.readouterr().err == f"zedezor: error: argument --report: {tmp_path / 'd.html'} is a folder\n"


def test_a_plot_beside_which_a_folder_stands_is_refused_before_any_work(tmp_path, capsys):
    (tmp_path / "p-repeat.svg").mkdir()
    with pytest.raises(SystemExit):
        main(["analyze", *SLOW, "--plot", str(tmp_path / "p.svg")])
    assert f"argument --plot: {tmp_path / 'p-repeat.svg'} is a folder" in capsys.readouterr().err


def test_a_base_unit_list_like_a_decimal_comma_is_taken_with_a_warning(capsys):
    assert main(["analyze", "--balance", "100", "--goal", "10", "--max-loss", "30", "--base-units", "1,5",
                 "--no-estimate"]) == 0
    out, err = capsys.readouterr()
    assert err == ("zedezor: warning: --base-units 1,5 is read as two base units, 1 and 5; "
                   "for one base unit of 1.5, write it with a point\n")
    assert re.search(r"^\s+5\s", out, re.M)


def test_a_loss_limit_equal_to_the_balance_is_taken(capsys):
    assert main(["analyze", "--balance", "30", "--goal", "10", "--max-loss", "30", "--base-units", "1",
                 "--no-estimate"]) == 0


@pytest.mark.parametrize("name", ["Martingale", "MARTINGALE", "Tarvin Zedezor Martingale", "tarvin zedezor martingale"])
def test_progression_names_in_any_case(name, capsys):
    assert main(["analyze", *AMOUNTS, "--base-units", "1", "--progression", name, "--no-estimate"]) == 0
    odds = zedezor_exact.session_odds(1, 100, 10, 30, progression="martingale")
    out = capsys.readouterr().out
    assert f"{odds.percentage:.4f} %" in out and "Martingale progression" in out


def test_the_command_alone_prints_its_usage():
    found = subprocess.run([sys.executable, "-m", "zedezor_exact"], capture_output=True, text=True, timeout=60)
    assert found.returncode == 2
    assert "usage: zedezor" in found.stderr and "analyze" in found.stderr


def test_help_states_the_amount_bound_and_gives_examples(capsys):
    with pytest.raises(SystemExit):
        main(["analyze", "--help"])
    text = capsys.readouterr().out
    assert "2**33" in text
    assert re.search(r"examples?:\n\s+zedezor analyze --balance", text, re.IGNORECASE)


@pytest.mark.parametrize(
    "units, best",
    [
        ("200", None),  # above the balance: counts as 0, cannot be played
        ("1,200", "1"),
        ("6", None),  # fits, but its opening stake of 36 passes the floor: never played
    ],
)
def test_no_candidate_is_named_best_that_cannot_be_played(units, best, capsys):
    main(["analyze", *AMOUNTS, "--base-units", units, "--no-estimate"])
    out = capsys.readouterr().out
    if best is None:
        assert "Best base unit" not in out and "No candidate can be played" in out
    else:
        assert f"Best base unit by the exact chance: {best} (" in out


def test_a_memory_refusal_is_worded_in_the_commands_units(capsys):
    main(["analyze", *SLOW[:6], "--base-units", "0.01", "--max-memory", "1", "--no-estimate"])
    out = capsys.readouterr().out
    assert re.search(r"exact refused: needs (more than --max-memory 1 MiB|[\d.]+ MiB, more than --max-memory 1 MiB)", out), out


def test_rows_stay_aligned_with_refusals_and_estimates(capsys):
    # 1e-12 is refused by both; 200 is solved but does not fit
    main(["analyze", *AMOUNTS, "--base-units", "1,1e-12,2,200", "--sessions", "200", "--seed", "1"])
    lines = capsys.readouterr().out.split("\nBound: ")[0].splitlines()  # not the cost table below
    header = next(line for line in lines if "exact chance" in line)
    rows = {line.split()[0].rstrip("*"): line for line in lines if re.match(r"\s+[\d.e-]+\*?\s", line)}
    assert set(rows) == {"1", "1e-12", "2", "200"}
    assert rows["1e-12"].split() == ["1e-12", "refused"]
    for unit in ("1", "2", "200"):
        # the estimate's columns end where the header's do
        assert len(rows[unit]) == len(header), (rows[unit], header)


class Terminal(io.StringIO):
    def isatty(self):
        return True


def test_progress_of_an_estimate_counts_sessions(monkeypatch, capsys):
    terminal = Terminal()
    monkeypatch.setattr(sys, "stderr", terminal)
    assert main(["analyze", *AMOUNTS, "--base-units", "1,2", "--sessions", "300", "--seed", "1"]) == 0
    drawn = terminal.getvalue()
    assert "600/600" in drawn  # sessions, both candidates'


def test_progress_of_the_solves_moves_within_a_long_one(monkeypatch, capsys):
    terminal = Terminal()
    monkeypatch.setattr(sys, "stderr", terminal)
    assert main(["analyze", "--balance", "10000", "--goal", "1000", "--max-loss", "9000", "--base-units", "0.02",
                 "--no-estimate"]) == 0
    shown = {float(count) for count in re.findall(r"\| (\d\.\d\d)/1 ", terminal.getvalue())}
    assert 1.0 in shown and any(0 < count < 1 for count in shown), terminal.getvalue()


def test_an_estimate_far_longer_than_the_solve_is_warned_of_and_shows_its_progress():
    # The exact solve of 0.01 over these amounts is refused at once (too
    # large); its 10000 sessions would take hours.
    run = command("analyze", "--balance", "1e6", "--goal", "1e6", "--max-loss", "1e6", "--base-units", "0.01")
    try:
        err = Lines(run.stderr).until(lambda text: "warning" in text)
    finally:
        run.kill()
        run.wait()
    assert re.search(r"warning: the estimate of 10000 sessions for base unit 0.01 will take about \d", err), err
    assert "--sessions" in err


@posix_signals
def test_an_interrupted_estimate_keeps_the_exact_figures_in_the_json():
    # The solves take milliseconds, the estimates of 10**9 sessions hours:
    # Ctrl-C during them still prints the document, the exact figures in it.
    run = command("analyze", *AMOUNTS, "--base-units", "1,2", "--sessions", str(10**9), "--json")
    try:
        time.sleep(3)
        run.send_signal(signal.SIGINT)
        out, err = run.communicate(timeout=30)
    finally:
        run.kill()
    assert run.returncode == 130, err
    document = json.loads(out)
    assert document["interrupted"] is True and document["best_base_unit"] == 2
    for candidate in document["candidates"]:
        assert candidate["exact"]["chance"] > 0.6 and candidate["estimate"] is None
    assert "zedezor: interrupted: 0 of 2 candidates not solved" in err


def test_flat_betting_is_labelled_and_a_long_one_warned_of(monkeypatch, capsys):
    from zedezor_exact.command import run

    # Any flat solve judged long, once it has shown some progress.
    monkeypatch.setattr(run, "LONG_FLAT", 0.0)
    monkeypatch.setattr(run, "JUDGED_AFTER", 0.0)
    terminal = Terminal()
    monkeypatch.setattr(sys, "stderr", terminal)
    assert main(["analyze", "--balance", "10000", "--goal", "1000", "--max-loss", "9000", "--base-units", "0.05",
                 "--no-estimate"]) == 0
    drawn = terminal.getvalue()
    assert "flat betting" in drawn
    assert re.search(r"zedezor: warning: flat betting of each opening stake, the baseline beside the strategy, "
                     r"will take about [\d.]+ (s|min) more; --no-flat leaves it out", drawn), drawn

