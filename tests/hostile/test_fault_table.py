"""The table of docs/reference.md saying what each interrupt, limit and bad
input gets, row by row against what the command, the demo and the analysis
package do: the exit status and the message a row ends with."""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
from pathlib import Path

import pytest

from platforms import WINDOWS

REPO = Path(__file__).resolve().parents[2]
REFERENCE = REPO / "docs" / "reference.md"
FAULT_DEMO = REPO / "tests" / "sandbox" / "fault_demo.py"
SLOW = ("--balance", "10000", "--goal", "1000", "--max-loss", "9000")  # base unit 0.01: most of a minute


def table_rows():
    """{fault: (statuses, message or None)} of the section's table."""
    section = REFERENCE.read_text().split("\n## What each fault gets\n", 1)[1].split("\n## ", 1)[0]
    rows = {}
    for line in section.splitlines()[2:]:
        if not line.startswith("| ") or line.startswith("| Fault ") or line.startswith("|---"):
            continue
        fault, _, status, gets = (cell.strip() for cell in line.strip().strip("|").split("|"))
        ending = re.search(r":\s*`([^`]+)`$", gets)
        rows[fault] = ([int(s) for s in re.findall(r"\d+", status)], ending and ending.group(1))
    return rows


def command(*args, **options):
    return subprocess.run([sys.executable, "-m", "zedezor_exact", *args], capture_output=True, text=True,
                          timeout=240, **options)


def outcome(run):
    return run.returncode, run.stdout + run.stderr


def ctrl_c():
    if WINDOWS:
        pytest.skip("sends SIGINT to the command, which Windows has not")
    run = subprocess.Popen([sys.executable, "-m", "zedezor_exact", "analyze", *SLOW, "--base-units", "1,2,0.01",
                            "--no-estimate"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        solved = 0
        for line in run.stdout:  # the rows of 1 and 2 come first, then 0.01 takes most of a minute
            solved += bool(re.match(r"\s+[12]\s", line))
            if solved == 2:
                break
        # Pressed again where the first did not take: the interpreter ignores
        # (prints) a KeyboardInterrupt that lands in a finaliser or a weakref
        # callback, which a slow sanitizer build meets now and then.
        for _ in range(6):
            run.send_signal(signal.SIGINT)
            try:
                stdout, stderr = run.communicate(timeout=10)
                break
            except subprocess.TimeoutExpired:
                pass
        else:
            stdout, stderr = run.communicate(timeout=60)
    finally:
        run.kill()
    return [(run.returncode, stdout + stderr)]


def closed_output():
    if WINDOWS:
        pytest.skip("closes standard output by a POSIX shell")
    # closed by the shell (no preexec_fn: a forked child running Python code
    # can hang on a lock another thread held)
    run = subprocess.run(["sh", "-c", 'exec "$@" >&-', "sh", sys.executable, "-m", "zedezor_exact", "analyze",
                          "--balance", "100", "--goal", "10", "--max-loss", "30", "--base-units", "1"],
                         stderr=subprocess.PIPE, text=True, timeout=60)
    return [(run.returncode, run.stderr)]


def address_space_limit():
    if shutil.which("prlimit") is None or "libasan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("needs prlimit, and the address space the sanitizer's runtime takes")
    run = subprocess.run(["prlimit", "--as=150000000", sys.executable, "-m", "zedezor_exact", "analyze", "--balance",
                          "1000", "--goal", "100", "--max-loss", "500", "--base-units", "1,2,3,4", "--no-estimate",
                          "--goals", "50:200:50"], capture_output=True, text=True, timeout=240)
    assert "Landscape: 4 base units at each goal (16 cells, 0 refused)" in run.stdout, run.stderr
    return [outcome(run)]


def demo_env():
    return {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}


def demo(tmp_path, *args):
    return subprocess.run([sys.executable, "-m", "sandbox.demo", "--out", str(tmp_path / "demo"), "--speed", "0",
                           "--no-window", *args], cwd=REPO, env=demo_env(), capture_output=True, text=True,
                          timeout=120)


def fault_demo(tmp_path, faults, speed):
    (tmp_path / "plan.json").write_text(json.dumps({"account": str(tmp_path / "account.json"), "faults": faults}))
    return subprocess.Popen([sys.executable, str(FAULT_DEMO), str(tmp_path / "plan.json"), "--out",
                             str(tmp_path / "demo"), "--no-window", "--seed", "3", "--speed", speed], cwd=REPO,
                            env=demo_env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def signals_in_a_session(tmp_path):
    if WINDOWS:
        pytest.skip("sends SIGINT, SIGTERM and SIGHUP to the demo, which Windows has not")
    found = []
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        out = tmp_path / signum.name
        out.mkdir()
        run = fault_demo(out, [], speed="200")
        for line in run.stdout:
            if line.startswith("  spin    5 "):
                run.send_signal(signum)
                break
        stdout, stderr = run.communicate(timeout=120)
        assert [p.name for p in (out / "demo").rglob(".*") if p.name != ".lock"] == []  # no temporary left
        found.append((run.returncode, stdout + stderr))
    return found


def a_host_operation_fails(tmp_path):
    run = fault_demo(tmp_path, [{"operation": "is_light", "do": "raise"}], speed="0")
    stdout, stderr = run.communicate(timeout=120)
    return [(run.returncode, stdout + stderr)]


def raised(call):
    try:
        call()
    except Exception as error:
        return [(None, str(error))]
    raise AssertionError("nothing raised")


def stopping_progress(share):
    raise LookupError("stopped by progress")


REPRODUCED = {
    "Ctrl-C": lambda tmp_path: ctrl_c(),
    "Standard output closed (`>&-`)": lambda tmp_path: closed_output(),
    "An argument it cannot use": lambda tmp_path: [outcome(command(
        "analyze", "--balance", "1e10", "--goal", "100", "--max-loss", "500", "--base-units", "1"))],
    "A solve beyond `--max-memory`": lambda tmp_path: [outcome(command(
        "analyze", *SLOW, "--base-units", "0.01,1", "--max-memory", "1", "--no-estimate"))],
    "Repeated play beyond `--max-memory`, or beyond what the process can allocate": lambda tmp_path: [outcome(command(
        "analyze", "--balance", "1000", "--goal", "100", "--max-loss", "500", "--base-units", "1", "--no-estimate",
        "--repeat", "1000000000"))],
    "An address-space limit (`ulimit -v`, `prlimit --as`)": lambda tmp_path: address_space_limit(),
    "Ctrl-C, SIGTERM (`kill`), SIGHUP (the terminal closed) during the session": signals_in_a_session,
    "A host operation that fails during the session": a_host_operation_fails,
    "An option it cannot use: a base unit the chips cannot make, an amount in fractions of a cent or above 2**33, "
    "a speed that is not finite, an address a mail header cannot hold": lambda tmp_path: [outcome(demo(
        tmp_path, "--base-unit", "0.15"))],
    "An output folder it cannot write to": lambda tmp_path: [outcome(demo(
        tmp_path, "--out", str(REPO / "README.md")))],
    "Bad input to a function": lambda tmp_path: raised(lambda: __import__("zedezor_exact").repeated_play(
        [(90, 1.5), (110, -0.5)], 100, 1)),
    "A progress callback that raises, or is slow": lambda tmp_path: raised(lambda: __import__(
        "zedezor_exact").session_odds(1, 100, 10, 30, progress=stopping_progress)),
}


def test_every_row_is_reproduced_here():
    assert sorted(table_rows()) == sorted(REPRODUCED)


@pytest.mark.parametrize("fault", REPRODUCED)
def test_each_fault_gets_what_the_table_says(fault, tmp_path):
    statuses, message = table_rows()[fault]
    found = REPRODUCED[fault](tmp_path)
    assert [status for status, _ in found] == (statuses or [None]), found
    for _, output in found:
        assert "Traceback" not in output, output
        assert message is None or message in output, output
