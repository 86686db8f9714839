"""The host's records, written for real: balance lists as JSON lines that
keep int and float apart, summary rows as CSV, e-mail reports as .eml files,
and durations as H:MM:SS."""

import csv
import email
import email.policy
import json
from datetime import datetime
from pathlib import Path

import pytest

from sandbox.records import CSV_COLUMNS, SESSION_COLUMNS, Records, UnusableFolder, format_time, prepare_folder
from platforms import skip_on_windows

ROW = ["05/03/2026", "Sandbox Casino", "Tarvin Zedezor", 1, 100, 50, 154.0, "Won", "0:13:04"]
EMAIL = ("Sandbox Casino", "Roulette 1", "player@example.org", "Lost", "EUR", 0.5, 200, 151.5, 30,
         "1:02:03", "Tarvin Zedezor")


def lines(path):
    return [json.loads(line) for line in path.read_text().splitlines()]


def test_balance_lists_go_in_as_a_pair_once_both_have_come(host, session):
    host.Rondavo.save_balance([0, 1])
    assert not session.records.balances_path.exists()   # a failure before the second would leave neither
    host.Rondavo.save_balance([100, 106.0])
    assert [entry["list"] for entry in lines(session.records.balances_path)] == ["spins", "balances"]


def test_balance_lists_append_one_line_each_and_keep_number_types(host, session):
    before = datetime.now().astimezone().replace(microsecond=0)
    host.Rondavo.save_balance([0, 1, 2])
    host.Rondavo.save_balance([100, 94, 106.0])
    saved = lines(session.records.balances_path)
    assert [entry["values"] for entry in saved] == [[0, 1, 2], [100, 94, 106.0]]
    assert [type(v) for v in saved[1]["values"]] == [int, int, float]
    assert [(entry["session"], entry["list"]) for entry in saved] == [(session.id, "spins"), (session.id, "balances")]
    # Saved on the wall clock, whatever the table's clock says.
    assert all(before <= datetime.fromisoformat(entry["saved_at"]) <= datetime.now().astimezone() for entry in saved)


def read_rows(path):
    with open(path, newline="") as f:
        return list(csv.reader(f))


def test_summary_rows_go_under_one_header_with_amounts_in_two_decimals(host, session):
    host.Rondavo.save_data(ROW)
    host.Rondavo.save_data(ROW[:7] + ["Tied", "0:00:00"])
    rows = read_rows(session.records.sessions_path)
    assert rows[0] == list(CSV_COLUMNS)
    # At a casino the session has no table for, there is no balance of the table's to set beside.
    assert rows[1] == ROW[:3] + ["1.00", "100.00", "50.00", "154.00"] + ROW[7:] + [session.id, "", ""]
    assert rows[2][7:] == ["Tied", "0:00:00", session.id, "", ""] and len(rows) == 3


@pytest.mark.parametrize("strategy_balance, accounts", [(100, "agree"), (100.001, "agree"), (112.0, "disagree"),
                                                        ("a text", "disagree")])
def test_a_summary_row_carries_the_tables_balance_and_whether_the_two_agree(host, session, table,
                                                                          strategy_balance, accounts):
    host.Rondavo.save_data(ROW[:1] + [table.casino] + ROW[2:6] + [strategy_balance] + ROW[7:])
    [row] = read_rows(session.records.sessions_path)[1:]
    assert row[-3:] == [session.id, "100.00", accounts]


@pytest.mark.parametrize("columns", [SESSION_COLUMNS, SESSION_COLUMNS + ("session",)])
def test_a_summary_file_of_fewer_columns_gets_the_new_ones_and_keeps_its_rows(tmp_path, columns):
    old = tmp_path / "sessions.csv"
    old_row = [str(v) for v in ROW] + ["s-1"] * (len(columns) - len(SESSION_COLUMNS))
    old.write_text(",".join(columns) + "\n" + ",".join(old_row) + "\n")
    Records(tmp_path, "s-2").save_data(ROW)
    rows = read_rows(old)
    assert rows[0] == list(CSV_COLUMNS)
    assert rows[1] == old_row + [""] * (len(CSV_COLUMNS) - len(columns))
    assert rows[2][-3:] == ["s-2", "", ""] and len(rows) == 3
    assert [p.name for p in tmp_path.iterdir() if p.name != ".lock"] == ["sessions.csv"]  # no temporary copy left


def test_a_summary_file_of_other_columns_is_left_as_it_is(tmp_path):
    old = tmp_path / "sessions.csv"
    old.write_text("when,what\nyesterday,something\n")
    Records(tmp_path, "s-2").save_data(ROW)
    assert read_rows(old)[:2] == [["when", "what"], ["yesterday", "something"]] and len(read_rows(old)) == 3


@pytest.mark.parametrize("row", [ROW[:8], ROW + ["extra"]])
def test_a_summary_row_of_another_length_is_refused_and_nothing_written(host, session, row):
    with pytest.raises(ValueError, match="has 9 items"):
        host.Rondavo.save_data(row)
    assert not session.records.sessions_path.exists()


def test_email_report_is_a_readable_message_in_the_outbox(host, session):
    host.Rondavo.send_email(*EMAIL, from_addr="support@tarvin-zedezor.example")
    host.Rondavo.send_email(*EMAIL, from_addr="support@tarvin-zedezor.example")
    sent = sorted(session.records.outbox.glob("*.eml"))
    assert len(sent) == 2 and sent == sorted(session.records.sent)   # the second did not overwrite the first
    message = email.message_from_bytes(sent[0].read_bytes(), policy=email.policy.default)
    assert message["To"] == "player@example.org"
    assert message["From"] == "support@tarvin-zedezor.example"
    assert "Lost" in message["Subject"] and message["Date"] is not None
    body = message.get_content()
    for line in ["Result: Lost", "Final balance: 151.50 EUR", "Initial balance: 200.00 EUR", "Goal: 30.00 EUR",
                 "Base unit: 0.50 EUR", "Duration: 1:02:03", "Table: Roulette 1"]:
        assert line in body


@pytest.mark.parametrize("to_addr, from_addr, bad", [
    ("not an address", "support@x.example", "to_addr"),
    ("player@example.org", "", "from_addr"),
    (None, "support@x.example", "to_addr"),
])
def test_email_to_or_from_something_that_is_no_address_is_refused(host, session, to_addr, from_addr, bad):
    args = list(EMAIL)
    args[2] = to_addr
    with pytest.raises(ValueError, match=bad):
        host.Rondavo.send_email(*args, from_addr=from_addr)
    assert not session.records.outbox.exists()


def test_email_needs_the_sender_as_a_keyword(host, session):
    with pytest.raises(TypeError):
        host.Rondavo.send_email(*EMAIL)
    with pytest.raises(TypeError):
        host.Rondavo.send_email(*EMAIL, "support@x.example")


@pytest.mark.parametrize("seconds, text", [
    (0, "0:00:00"), (59, "0:00:59"), (60, "0:01:00"), (3599, "0:59:59"), (3600, "1:00:00"),
    (86400 + 61, "24:01:01"),
])
def test_format_time(host, session, seconds, text):
    assert host.Rondavo.format_time(seconds) == text


@pytest.mark.parametrize("seconds, error", [(59.9, TypeError), (True, TypeError), ("5", TypeError),
                                            (-1, ValueError)])
def test_format_time_takes_whole_non_negative_seconds(seconds, error):
    with pytest.raises(error):
        format_time(seconds)


def test_host_operations_need_an_open_session(host, session):
    session.close()
    with pytest.raises(RuntimeError, match="no sandbox session is open"):
        host.Rondavo.format_time(5)


def test_every_host_call_is_logged_in_order_with_list_arguments_as_they_were(host, session):
    values = [0, 1]
    host.Rondavo.save_balance(values)
    values.append(2)
    host.Rondavo.format_time(3)
    assert [(name, args) for name, args, _ in session.calls] == [("save_balance", ([0, 1],)), ("format_time", (3,))]


@pytest.mark.parametrize("make, problem", [
    (lambda tmp: tmp / "a-file", "is a file, not a folder"),
    (lambda tmp: tmp / "a-file" / "below", "is a file, not a folder"),
    pytest.param(lambda tmp: Path("/proc/nope/deeper"), "cannot write into /proc/nope/deeper",
                 marks=skip_on_windows("a folder no one may write into at a POSIX path")),
])
def test_an_unusable_output_folder_is_refused_and_nothing_is_left_made(tmp_path, make, problem):
    (tmp_path / "a-file").write_text("kept")
    with pytest.raises(UnusableFolder, match=problem):
        prepare_folder(make(tmp_path))
    assert [p.name for p in tmp_path.iterdir()] == ["a-file"] and (tmp_path / "a-file").read_text() == "kept"
    assert not Path("/proc/nope").exists()


def test_a_folder_that_takes_no_file_is_refused_and_the_folders_made_for_it_are_taken_back(tmp_path,
                                                                                          monkeypatch):
    import errno
    import tempfile

    def full(*args, **kwargs):
        raise OSError(errno.ENOSPC, "No space left on device")

    monkeypatch.setattr(tempfile, "TemporaryFile", full)
    with pytest.raises(UnusableFolder, match="cannot write into .*: No space left on device"):
        prepare_folder(tmp_path / "new" / "out")
    assert list(tmp_path.iterdir()) == []
