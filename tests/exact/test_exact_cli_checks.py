"""zedezor analyze: every argument checked before any work, no "best" that
cannot be played, rows printed as they finish, an interrupted run keeping
what it has, and honest progress on a long estimate."""

import io
import os
import json
import queue
import re
import signal
import subprocess
import sys
import threading
import time

import pytest

import zedezor_exact
from zedezor_exact.__main__ import main
from platforms import WINDOWS, posix_signals

AMOUNTS = ["--balance", "100", "--goal", "10", "--max-loss", "30"]
# Amounts whose solve would take a long time: a refusal naming an argument
# must come before it starts.
SLOW = ["--balance", "10000", "--goal", "1000", "--max-loss", "9000", "--base-units", "0.01"]


def command(*args):
    # Ctrl-C at its default in the command, as at a terminal: a suite run as a
    # background job ignores it, and the interpreter then never raises
    # KeyboardInterrupt, so the interrupt tests would wait out their timeouts.
    # (Windows has no such default to restore, nor preexec_fn.)
    return subprocess.Popen([sys.executable, "-m", "zedezor_exact", *args], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True,
                            preexec_fn=None if WINDOWS else lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))


class Lines:
    """A stream read line by line as it comes, on a thread of its own."""

    def __init__(self, stream):
        self.text, self._lines = "", queue.Queue()
        self._reader = threading.Thread(target=lambda: [self._lines.put(line) for line in stream], daemon=True)
        self._reader.start()

    def until(self, done, seconds=60):
        """The text so far once done(text), or when the time is up."""
        deadline = time.monotonic() + seconds
        while not done(self.text) and time.monotonic() < deadline:
            try:
                self.text += self._lines.get(timeout=1)
            except queue.Empty:
                pass
        return self.text

    def all(self):
        """Everything, once the stream has ended."""
        self._reader.join(timeout=30)
        while not self._lines.empty():
            self.text += self._lines.get()
        return self.text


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
    assert err.startswith(f"zedezor analyze: error: argument {argument}") and words in err, err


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


@posix_signals
def test_rows_are_printed_as_they_finish_and_an_interrupt_keeps_them():
    # 1 and 2 take milliseconds, 0.01 most of a minute: their rows come
    # first; Ctrl-C then ends the run with what it has and status 130.
    run = command("analyze", "--balance", "10000", "--goal", "1000", "--max-loss", "9000",
                  "--base-units", "0.01,1,2", "--no-estimate")
    both = lambda text: len(re.findall(r"^\s+[12]\s", text, re.MULTILINE)) == 2  # noqa: E731
    out = Lines(run.stdout)
    try:
        seen = out.until(both)
        assert both(seen) and "Best base unit" not in seen, seen
        run.send_signal(signal.SIGINT)
        run.wait(timeout=30)
    finally:
        run.kill()
    out, err = out.all(), run.stderr.read()
    assert run.returncode == 130
    assert "interrupted" in err
    one = zedezor_exact.session_odds(1, 10000, 1000, 9000).percentage
    assert f"{one:.4f} %" in out
    assert "Best base unit by the exact chance: " in out and "(of the 2 solved" in out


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
