"""The demo under faults injected into the sandbox host (fault_demo.py):
host operations that raise at chosen bets, Ctrl-C, a number the host
misreads, a full or read-only disk, sessions ending at once into one folder.
Each case checks what is on disk afterwards, and that the table's own
account and the records agree."""

import csv
import email
import email.policy
import html
import json
import os
import signal
import shutil
import subprocess
import sys
from pathlib import Path

import pytest
from PIL import Image

from sandbox import journal
from sandbox.records import CSV_COLUMNS, SESSION_COLUMNS
from sandbox_cases import REPO
from platforms import WINDOWS, posix_signals

RUNNER = Path(__file__).resolve().parent / "fault_demo.py"
START = 100  # the demo's balance at the start
# Records the demo names after a session cut short, and the files they are in.
RECORDS = ("Journal", "Lists", "Summary", "E-mail", "Chart", "Report")


def raising(operation, **when):
    return dict(operation=operation, do="raise", **when)


def start(tmp_path, *faults, out, speed=0, **popen):
    """The demo with `faults` started; (the process, where it leaves the table's account at exit)."""
    plan = tmp_path / f"plan-{len(list(tmp_path.glob('plan-*')))}.json"
    account = plan.with_name(plan.name.replace("plan", "account"))
    plan.write_text(json.dumps({"account": str(account), "faults": list(faults)}))
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    run = subprocess.Popen([sys.executable, str(RUNNER), str(plan), "--out", str(out), "--speed", str(speed),
                            "--no-window", "--seed", "3"], cwd=REPO, env=env, text=True, **popen)
    return run, account


def demo(tmp_path, *faults, out=None):
    """The demo with `faults` run; (the finished process, the table's account at exit, the output folder)."""
    out = out or tmp_path / "demo"
    started, account = start(tmp_path, *faults, out=out, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    stdout, stderr = started.communicate(timeout=300)
    run = subprocess.CompletedProcess(started.args, started.returncode, stdout, stderr)
    if run.returncode == 1 and "no live play yet" in run.stdout:
        pytest.skip("Tarvin_Zedezor_Strategy raises NotImplementedError in this build")
    return run, json.loads(account.read_text()) if account.exists() else None, out


def one_line_on_stderr(run):
    assert "Traceback" not in run.stderr and run.stderr.count("\n") == 1, run.stderr
    return run.stderr.strip()


def rows(path):
    with open(path, newline="") as f:
        return list(csv.reader(f))


def message(path):
    return email.message_from_bytes(path.read_bytes(), policy=email.policy.default)


def no_temporaries(out):
    """Nothing half-written is left: hidden files are the folder's lock alone."""
    assert [p.name for p in out.rglob(".*") if p.name != ".lock"] == []


def check_records(out, account, outcome, *, handed=("lists", "row", "mail", "page", "chart"),
                  strategy_balance=None):
    """Every record is there once, whole, and says what the table's account
    says. `outcome`: the strategy's word in the records it `handed` over;
    the host wrote the others from the table's account, as "Interrupted"."""
    def word(record):
        return outcome if record in handed else "Interrupted"

    no_temporaries(out)
    balance = account["balance"]
    agree = strategy_balance is None or strategy_balance == balance
    header, row = rows(out / "sessions.csv")
    session = row[9]
    if account["spins"]:
        spins = journal.read(out / "journal.jsonl")
        assert (out / "journal.jsonl").read_bytes().endswith(b"\n")
        assert len(spins) == account["spins"] and {r["session"] for r in spins} == {session}
        assert [r["balance"] for r in spins if r["spin"] is not None] == account["bet_balances"]
    else:
        assert not (out / "journal.jsonl").exists()

    lists = [json.loads(line) for line in (out / "balances.jsonl").read_text().splitlines()]
    assert [(entry["session"], entry["list"]) for entry in lists] == [(session, "spins"), (session, "balances")]
    assert [entry.get("from") for entry in lists] == [None if "lists" in handed else "table"] * 2
    assert lists[0]["values"] == list(range(account["bets"] + 1))
    assert (lists[1]["values"] == [START] + account["bet_balances"]) == agree

    assert header == list(CSV_COLUMNS) and row[7] == word("row")
    if "row" in handed:
        strategy_balance = balance if strategy_balance is None else strategy_balance
        assert row[6] == f"{strategy_balance:.2f}" and row[10:] == [f"{balance:.2f}", "agree" if agree else "disagree"]
    else:   # the table's account is the whole of it
        assert row[6] == f"{balance:.2f}" and row[10:] == ["", ""]

    [sent] = (out / "outbox").iterdir()
    body = message(sent).get_body(("plain",)).get_content()
    assert f"Result: {word('mail')}\n" in body and f"Session: {session}\n" in body
    assert ("mail" not in handed) == ("Table's own balance" not in body)
    [chart] = out.glob("*.png")
    with Image.open(chart) as image:
        image.verify()
    [page] = out.glob("*.html")
    text = page.read_text()
    assert text.endswith("</html>\n") and f'<p class="outcome" id="outcome">{word("page")}</p>' in text
    assert f"<th>Table&#x27;s own balance</th><td>{balance:.2f} EUR" in text
    return body, text


# name: (faults, status, what the table's layout holds at the end, the records the strategy handed over)
CUT_SHORT = {
    "a chip click fails at bet 10 with two streets placed": ([raising("click_on_triple", after_bets=9, skip=2)],
                                                             1, {"2": 1.0, "4": 1.0}, ()),
    "reading the number of bet 10 fails": ([raising("result_check", after_bets=10)], 1, {}, ()),
    "the light check fails": ([raising("is_light")], 1, {}, ()),
    "the limit check before bet 10 fails": ([raising("max_bets", after_bets=9)], 1, {}, ()),
    "the live graph fails before bet 10": ([raising("update_graph", after_bets=9)], 1, {}, ()),
    "Ctrl-C while bet 10 is placed": ([dict(operation="click_on_triple", do="ctrl-c", after_bets=9, skip=2)],
                                      130, {"2": 1.0, "4": 1.0}, ()),
    "the second balance list fails": ([raising("save_balance", call=2)], 1, {}, ()),
    "the summary row fails": ([raising("save_data")], 1, {}, {"lists"}),
    "the e-mail fails": ([raising("send_email")], 1, {}, {"lists", "row"}),
    "the live graph's last call fails": ([raising("run")], 1, {}, {"lists", "row", "mail", "page"}),
    "Ctrl-C at the summary row": ([dict(operation="save_data", do="ctrl-c")], 130, {}, {"lists"}),
    # a `kill` and a closed terminal are written up as Ctrl-C is, with their own status
    "SIGTERM while the e-mail is sent": ([dict(operation="send_email", do="signal", signal="SIGTERM")], 143, {},
                                         {"lists", "row"}),
    "SIGHUP while bet 10 is placed": ([dict(operation="click_on_triple", do="signal", signal="SIGHUP", after_bets=9,
                                            skip=2)], 129, {"2": 1.0, "4": 1.0}, ()),
    "the table refuses a click that comes too late": ([dict(operation="click_on_triple", do="late", after_bets=9,
                                                            skip=2)], 1, {"2": 1.0, "4": 1.0}, ()),
    "the host reads the numbers as text": ([dict(operation="result_check", do="answer", value="16", always=True)],
                                           1, {}, ()),
}


@pytest.mark.parametrize("name", CUT_SHORT)
def test_a_session_cut_short_leaves_every_record_from_the_tables_account(tmp_path, name):
    if WINDOWS and ("Ctrl-C" in name or "SIG" in name):
        pytest.skip("Ctrl-C, SIGTERM and SIGHUP come as signals sent to the process itself, which Windows has not")
    faults, status, layout, handed = CUT_SHORT[name]
    run, account, out = demo(tmp_path, *faults)
    assert run.returncode == status, run.stdout + run.stderr
    cause = one_line_on_stderr(run)
    assert cause.startswith(f"The session was cut short after {account['bets']} settled bets: ")
    assert account["layout"] == layout

    # What the strategy handed over stays its own; the host writes the rest from the table's account.
    body, page = check_records(out, account, "Won", handed=handed)
    if "mail" not in handed:
        assert f"Reason: the session was cut short after {account['bets']} settled bets: " in body
    outcome = "Won" if "row" in handed else "Interrupted"
    assert f"Outcome: {outcome} after {account['bets']} settled bets; the table's own balance is " \
           f"{account['balance']:.2f} EUR" in run.stdout
    for record in RECORDS[0 if account["spins"] else 1:]:   # no journal before the first spin
        assert f"  {record + ':':<8} {out}" in run.stdout
    if layout:   # the bet left on the layout, named on the console and in the report
        left = (f"Bet 10 was left on the layout, not settled: 1.00 on each of streets 2, 4 (2.00 in all), "
                f"which the table's balance of {account['balance']:.2f} does not count.")
        assert left in run.stdout and left in body and html.escape(left) in page


def test_a_refusal_of_the_table_names_the_players_bet_beside_the_tables_spin(tmp_path):
    # Bet 10 is the table's spin 12: two spins went by unbet while the pair was chosen.
    run, account, out = demo(tmp_path, *CUT_SHORT["the table refuses a click that comes too late"][0])
    assert one_line_on_stderr(run) == (
        "The session was cut short after 9 settled bets: the sandbox table refused the strategy's request: "
        "bet 10 (table spin 12): the plan was for 1.00 on each of six streets, but the layout holds street 2: 1.00, "
        "street 4: 1.00.")


@posix_signals
@pytest.mark.parametrize("signum, status, words", [  # (getattr: Windows has no SIGHUP)
    (getattr(signal, name, None), status, words)
    for name, status, words in (("SIGINT", 130, "Ctrl-C"), ("SIGTERM", 143, "SIGTERM"), ("SIGHUP", 129, "SIGHUP"))])
def test_a_signal_from_outside_while_the_table_clock_runs(tmp_path, signum, status, words):
    out = tmp_path / "demo"
    run, account = start(tmp_path, out=out, speed=200, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    for line in run.stdout:
        if line.startswith("  spin    5 "):
            run.send_signal(signum)
            break
    stdout, stderr = run.communicate(timeout=120)
    assert run.returncode == status, stdout + stderr
    assert "Traceback" not in stderr and stderr.count("\n") == 1 and stderr.endswith(f"bets: stopped by {words}.\n")
    check_records(out, json.loads(account.read_text()), None, handed=())


def test_a_number_that_is_no_pocket_is_named_with_its_spin(tmp_path):
    run, account, out = demo(tmp_path, dict(operation="result_check", do="answer", value=37, always=True,
                                            after_bets=3))
    assert run.returncode == 1
    # The fault answers from the read after bet 3 was settled on the table: the strategy's spin 3.
    assert one_line_on_stderr(run).endswith(
        "settled bets: ValueError: result_check answered 37 for spin 3: a winning number is an int from 0 to 36.")
    check_records(out, account, None, handed=())


def test_a_disagreement_is_flagged_in_every_record_and_the_status(tmp_path):
    # A host that misreads every number as zero: the strategy books losses the table paid as wins.
    run, account, out = demo(tmp_path, dict(operation="result_check", do="answer", value=0, always=True,
                                            after_bets=2))
    assert run.returncode == 3, run.stdout + run.stderr
    strategy_balance = float(rows(out / "sessions.csv")[1][6])
    assert strategy_balance != account["balance"]
    body, page = check_records(out, account, "Lost", strategy_balance=strategy_balance)
    assert f"Table's own balance: {account['balance']:.2f} EUR (DISAGREES with the final balance above" in body
    assert (f'<p class="alarm">The accounts disagree: the table&#x27;s own balance is {account["balance"]:.2f} '
            f'EUR, the strategy&#x27;s {strategy_balance:.2f} EUR.</p>') in page
    assert f"WARNING: the table's own account says {account['balance']:.2f}" in run.stdout


def test_a_table_without_base_units_is_one_line_after_a_good_session(tmp_path):
    run, account, out = demo(tmp_path, dict(operation="get_base_units", do="answer", value=[]))
    assert run.returncode == 0 and run.stderr == ""
    assert "The table offers no base units, so there is no best one for the strategy's search to find." \
        in run.stdout
    check_records(out, account, "Won")


# -- the disk -------------------------------------------------------------------

@pytest.fixture
def small_disk(tmp_path):
    """A file system of its own, of 2 MB, for the output folder (a tmpfs: it takes root)."""
    if shutil.which("mount") is None:
        pytest.skip("no mount command here to make a small file system (POSIX only)")
    mount = tmp_path / "disk"
    mount.mkdir()
    made = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", str(mount)], capture_output=True,
                          text=True)
    if made.returncode:
        pytest.skip(f"no small file system can be mounted here: {made.stderr.strip()}")
    yield mount
    subprocess.run(["umount", "-l", str(mount)], check=True)


def check_whole(out, account, run):
    """After a disk fault: every file there is whole, what is in them agrees
    with the table's account, and whatever could not be written is named."""
    no_temporaries(out)
    assert all(p.stat().st_size > 0 for p in out.rglob("*") if p.is_file() and p.name != ".lock")
    spins = journal.read(out / "journal.jsonl")   # fails on a torn line
    assert (out / "journal.jsonl").read_bytes().endswith(b"\n")
    bet_balances = [r["balance"] for r in spins if r["spin"] is not None]
    assert bet_balances == account["bet_balances"][:len(bet_balances)]
    missing = account["spins"] - len(spins)
    if missing:
        assert f"  Journal: {out / 'journal.jsonl'} lacks its last {missing} spin" in run.stdout
    if (out / "balances.jsonl").exists():
        assert len((out / "balances.jsonl").read_text().splitlines()) == 2
    if (out / "sessions.csv").exists():
        assert len(rows(out / "sessions.csv")) == 2
    for sent in (out / "outbox").glob("*") if (out / "outbox").exists() else ():
        assert message(sent)["Subject"]
    for chart in out.glob("*.png"):
        with Image.open(chart) as image:
            image.verify()
    for page in out.glob("*.html"):
        assert page.read_text().endswith("</html>\n")
    named = {label for label in RECORDS if f"  {label + ':':<8} " in run.stdout}
    assert named == set(RECORDS), run.stdout


def fill(mount, leave=0):
    with open(mount / "filler", "wb") as f:
        try:
            f.write(b"\0" * (4 << 20))
        except OSError:
            pass
    if leave:
        os.truncate(mount / "filler", os.path.getsize(mount / "filler") - leave)


@pytest.mark.parametrize("spoil, problem", [(fill, "No space left on device"),
                                            (lambda m: subprocess.run(["mount", "-o", "remount,ro", str(m)],
                                                                      check=True), "Read-only file system")])
def test_a_folder_full_or_read_only_from_the_start_is_refused_before_the_session(tmp_path, small_disk, spoil,
                                                                               problem):
    spoil(small_disk)
    run, account, out = demo(tmp_path, out=small_disk / "demo")
    assert run.returncode == 1 and run.stdout == ""
    assert one_line_on_stderr(run).startswith(f"The output folder cannot be used: cannot write into {out}: {problem}")
    assert not out.exists() and account is None


@pytest.mark.parametrize("fault", [
    dict(operation="click_on_triple", do="fill", after_bets=9),        # the journal fills the disk later on
    dict(operation="save_balance", do="fill", call=1, leave=40_000),  # room for some of the end's files
    dict(operation="click_on_triple", do="read-only", after_bets=9),
    dict(operation="save_balance", do="read-only", call=1),
], ids=["fills during play", "fills at the end", "read-only during play", "read-only at the end"])
def test_a_disk_that_fills_or_turns_read_only_leaves_whole_files_only(tmp_path, small_disk, fault):
    run, account, out = demo(tmp_path, fault, out=small_disk / "demo")
    assert run.returncode == 1, run.stdout + run.stderr
    assert "Errno" in one_line_on_stderr(run)
    check_whole(out, account, run)
    if fault["do"] == "read-only":
        subprocess.run(["mount", "-o", "remount,rw", str(small_disk)], check=True)


# -- two sessions at once ---------------------------------------------------------

def test_two_demo_sessions_ending_at_once_into_one_folder_keep_both(tmp_path):
    barrier = dict(operation="save_data", do="barrier", folder=str(tmp_path / "gate"), parties=2)
    out = tmp_path / "demo"
    runs = [start(tmp_path, barrier, out=out, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)[0]
            for _ in range(2)]
    assert [run.wait(timeout=300) for run in runs] == [0, 0], [run.stderr.read() for run in runs]
    header, *summary = rows(out / "sessions.csv")
    assert header == list(CSV_COLUMNS) and len(summary) == 2 and {row[7] for row in summary} == {"Won"}
    spins = journal.read(out / "journal.jsonl")
    assert {r["session"] for r in spins} == {row[9] for row in summary} and len(spins) == 2 * 34
    assert len((out / "balances.jsonl").read_text().splitlines()) == 4
    assert len(list((out / "outbox").glob("*.eml"))) == 2
    no_temporaries(out)


WRITER = r"""
import os, sys
sys.path.insert(0, sys.argv[4])
from sandbox.journal import Journal
from sandbox.records import Records
folder, gate, me = sys.argv[1:4]
records = Records(folder, "s-" + me)
open(os.path.join(gate, me), "w").close()
while len(os.listdir(gate)) < int(sys.argv[5]):
    pass
records.save_data(["05/03/2026", "Sandbox Casino", "Tarvin Zedezor", 1, 100, 50, 154.0, "Won", "0:13:04"])
records.save_balance([0, 1])
records.save_balance([100, 106])
"""


@pytest.mark.parametrize("old_file", [False, True], ids=["new file", "old-format file"])
def test_sessions_ending_at_once_take_turns_with_the_shared_files(tmp_path, old_file):
    writers = 4
    for trial in range(5):
        out, gate = tmp_path / f"out-{trial}", tmp_path / f"gate-{trial}"
        out.mkdir()
        gate.mkdir()
        old_row = ["01/01/2026", "Old Casino", "Tarvin Zedezor", "1.00", "100.00", "50.00", "150.00", "Won",
                   "0:10:00"]
        if old_file:
            (out / "sessions.csv").write_text(",".join(SESSION_COLUMNS) + "\n" + ",".join(old_row) + "\n")
        runs = [subprocess.Popen([sys.executable, "-c", WRITER, str(out), str(gate), str(i), str(REPO),
                                  str(writers)]) for i in range(writers)]
        assert [run.wait(timeout=120) for run in runs] == [0] * writers
        header, *summary = rows(out / "sessions.csv")
        assert header == list(CSV_COLUMNS)
        assert sorted(row[9] for row in summary) == [""] * old_file + [f"s-{i}" for i in range(writers)]
        if old_file:
            assert summary[0] == old_row + ["", "", ""]
        lists = [json.loads(line) for line in (out / "balances.jsonl").read_text().splitlines()]
        assert sorted((e["session"], e["list"]) for e in lists) == sorted(
            (f"s-{i}", name) for i in range(writers) for name in ("spins", "balances"))
