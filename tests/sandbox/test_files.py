"""How the host writes its files: a failure leaves the old file or the new
one, never a torn one; a line torn by a process that died mid-write is cut
before the next append and left out by the readers."""

import errno
import os
import sys

import pytest

from sandbox import files, journal
from sandbox.clock import VirtualClock
from sandbox.table import Spin


def full_disk_after(monkeypatch, count):
    """os.write writes `count` bytes of what it is given, as a disk that fills midway does."""
    write = os.write
    monkeypatch.setattr(os, "write", lambda fd, data: write(fd, data[:count]))


@pytest.fixture(params=["pread", "no pread"])
def platform_reads(request, monkeypatch):
    """Runs a test as it is, and again without os.pread, as on Windows."""
    if request.param == "no pread":
        monkeypatch.delattr(os, "pread", raising=False)


@pytest.mark.usefixtures("platform_reads")
@pytest.mark.parametrize("before, lines, after", [
    (b"", ["a"], b"a\n"),
    (b"a\nb\n", ["c", "d"], b"a\nb\nc\nd\n"),
    (b'a\n{"torn', ["c"], b"a\nc\n"),   # a tail left by a process that died mid-write
    (b'{"torn', ["c"], b"c\n"),
    (b"a\n" + b"x" * 10000, ["c"], b"a\nc\n"),   # a tail longer than one read back
])
def test_an_append_goes_after_the_last_whole_line(tmp_path, before, lines, after):
    path = tmp_path / "log"
    path.write_bytes(before)
    files.append_lines(path, lines)
    assert path.read_bytes() == after


@pytest.mark.parametrize("existing", [b"a\n", None])
def test_an_append_cut_short_is_undone(tmp_path, monkeypatch, existing):
    path = tmp_path / "log"
    if existing is not None:
        path.write_bytes(existing)
    full_disk_after(monkeypatch, 3)
    with pytest.raises(OSError) as raised:
        files.append_lines(path, ["first line", "second line"])
    assert raised.value.errno == errno.ENOSPC
    assert (path.read_bytes() if path.exists() else None) == existing   # no empty file made either


def test_a_journal_line_that_cannot_be_written_is_kept_and_goes_out_with_the_next(tmp_path, monkeypatch):
    log = journal.Journal(tmp_path / "journal.jsonl", "s-1", VirtualClock(start=0))
    with monkeypatch.context() as m:
        full_disk_after(m, 5)
        with pytest.raises(OSError):
            log.write(Spin(index=1, number=7, stake=6, payout=0, balance=94, bet=1))
    assert not log.path.exists() and [r["spin"] for r in log.unwritten] == [1]
    log.write(Spin(index=2, number=1, stake=6, payout=12, balance=100, bet=2))
    assert [r["spin"] for r in journal.read(log.path)] == [1, 2] and log.unwritten == []


def test_readers_leave_out_a_torn_last_line(tmp_path):
    path = tmp_path / "journal.jsonl"
    path.write_text('{"session": "s", "spin": 1}\n{"session": "s", "sp')
    assert journal.read(path) == [{"session": "s", "spin": 1}]
    path.write_text('{"session": "s", "spin": 1}\n{"session": "s", "sp\n')
    with pytest.raises(ValueError):   # a torn line in the middle is damage, not an unfinished append
        journal.read(path)


def test_a_new_file_never_overwrites_and_appears_only_whole(tmp_path, monkeypatch):
    (tmp_path / "report.eml").write_bytes(b"first")
    assert files.write_new(tmp_path, "report", ".eml", b"second") == tmp_path / "report-2.eml"
    # A disk that delays its allocation says it is full when the data is flushed.
    monkeypatch.setattr(os, "fsync", lambda fd: (_ for _ in ()).throw(OSError(errno.ENOSPC, "full")))
    with pytest.raises(OSError):
        files.write_new(tmp_path, "report", ".eml", b"third")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["report-2.eml", "report.eml"]
    assert (tmp_path / "report.eml").read_bytes() == b"first" and (tmp_path / "report-2.eml").read_bytes() == b"second"


def test_a_whole_file_is_replaced_or_left_as_it_was(tmp_path, monkeypatch):
    path = tmp_path / "sessions.csv"
    path.write_bytes(b"old")
    files.write_whole(path, b"new")
    assert path.read_bytes() == b"new"
    monkeypatch.setattr(os, "replace", lambda *a: (_ for _ in ()).throw(OSError(errno.EROFS, "read-only")))
    with pytest.raises(OSError):
        files.write_whole(path, b"newer")
    assert path.read_bytes() == b"new" and [p.name for p in tmp_path.iterdir()] == ["sessions.csv"]


def failing_replace(monkeypatch, times):
    """os.replace refused `times` times, as Windows refuses it while another
    program holds the target open; the pauses between tries made nothing."""
    replace, calls = os.replace, []

    def refused(source, target):
        calls.append(target)
        if len(calls) <= times:
            raise PermissionError(errno.EACCES, "Access is denied", str(target))
        replace(source, target)
    monkeypatch.setattr(os, "replace", refused)
    monkeypatch.setattr(files, "REPLACE_PAUSES", (0,) * len(files.REPLACE_PAUSES))
    return calls


@pytest.mark.parametrize("refusals, replaced", [(1, True), (len(files.REPLACE_PAUSES), True), (99, False)])
def test_a_file_held_open_elsewhere_is_replaced_once_let_go(tmp_path, monkeypatch, refusals, replaced):
    path = tmp_path / "sessions.csv"
    path.write_bytes(b"old")
    calls = failing_replace(monkeypatch, refusals)
    if replaced:
        files.write_whole(path, b"new")
    else:
        with pytest.raises(PermissionError, match="sessions.csv could not be replaced: another program may have it open"):
            files.write_whole(path, b"new")
        assert len(calls) == len(files.REPLACE_PAUSES) + 1
    assert path.read_bytes() == (b"new" if replaced else b"old")
    assert [p.name for p in tmp_path.iterdir()] == ["sessions.csv"]


@pytest.mark.skipif(sys.platform != "win32", reason="POSIX replaces a file that is open elsewhere")
def test_a_file_open_in_another_program_is_named_when_it_cannot_be_replaced(tmp_path, monkeypatch):
    path = tmp_path / "sessions.csv"
    path.write_bytes(b"old")
    monkeypatch.setattr(files, "REPLACE_PAUSES", (0.01,))
    with open(path, "rb"), pytest.raises(PermissionError, match="sessions.csv could not be replaced"):
        files.write_whole(path, b"new")
    assert path.read_bytes() == b"old"


@pytest.mark.skipif(sys.platform == "win32", reason="Windows files have no permission bits")
def test_files_are_made_as_open_makes_them(tmp_path):
    old = os.umask(0o027)
    try:
        made = files.write_new(tmp_path, "page", ".html", b"x")
    finally:
        os.umask(old)
    assert made.stat().st_mode & 0o777 == 0o640


def test_the_lock_is_taken_again_inside_itself(tmp_path):
    with files.locked(tmp_path), files.locked(tmp_path):
        files.append_lines(tmp_path / "log", ["a"])   # takes it a third time
    assert (tmp_path / "log").read_text() == "a\n"
