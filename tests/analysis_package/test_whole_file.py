"""Files the analysis writes are whole or not at all: a failure or Ctrl-C
while writing leaves the old file and no temporary one, a link is followed,
concurrent writers never tear a file, and a file held open on Windows is
waited for, then named."""

import errno
import os
import threading
import time

import pytest

from platforms import WINDOWS, skip_on_windows
from zedezor_exact import _whole_file as whole_file
from zedezor_exact.__main__ import main
from zedezor_exact._whole_file import NotWritten, write_whole

AMOUNTS = ["--balance", "100", "--goal", "10", "--max-loss", "30", "--base-units", "1,2", "--no-estimate"]


def failing(error):
    def write(file):
        file.write("half a ")
        raise error
    return write


@pytest.mark.parametrize("error, raised", [
    (OSError(errno.ENOSPC, "No space left on device"), NotWritten),
    (KeyboardInterrupt(), KeyboardInterrupt),
])
def test_a_failed_write_leaves_the_old_file_and_nothing_else(tmp_path, error, raised):
    path = tmp_path / "page.html"
    path.write_text("the old page")
    with pytest.raises(raised) as caught:
        write_whole(path, failing(error))
    assert path.read_text() == "the old page" and os.listdir(tmp_path) == ["page.html"]
    if raised is NotWritten:
        assert str(caught.value) == f"cannot write {path}: No space left on device"


@skip_on_windows("a symbolic link needs a privilege on Windows")
def test_a_link_is_followed_and_stays(tmp_path):
    (tmp_path / "real").mkdir()
    real, link = tmp_path / "real" / "page.html", tmp_path / "page.html"
    real.write_text("old")
    real.chmod(0o640)
    link.symlink_to(real)
    write_whole(link, lambda file: file.write("new"))
    assert link.is_symlink() and real.read_text() == "new"
    assert os.listdir(tmp_path / "real") == ["page.html"] and oct(real.stat().st_mode & 0o777) == "0o640"


@skip_on_windows("a file's mode there is only its read-only flag")
@pytest.mark.parametrize("old_mode, new_mode", [(None, 0o644), (0o600, 0o600), (0o755, 0o755)],
                         ids=["new file", "private", "executable"])
def test_a_replaced_file_keeps_its_mode_and_a_new_one_is_ordinary(tmp_path, old_mode, new_mode):
    path = tmp_path / "page.html"
    if old_mode is not None:
        path.write_text("old")
        path.chmod(old_mode)
    write_whole(path, lambda file: file.write("new"))
    assert path.read_text() == "new" and oct(path.stat().st_mode & 0o7777) == oct(new_mode)


def test_concurrent_writers_leave_one_whole_file(tmp_path):
    path = tmp_path / "plot.svg"
    versions = [f"<svg>{str(n) * 200_000}</svg>" for n in range(4)]
    torn = []

    def read_back():
        # On Windows a file that another writer is replacing cannot be opened
        # for a moment (its writer waits for readers likewise).
        for _ in range(100):
            try:
                return path.read_text()
            except PermissionError:
                if not WINDOWS:
                    raise
                time.sleep(0.01)
        return path.read_text()

    def writer(text):
        try:
            for _ in range(10):
                write_whole(path, lambda file: file.write(text))
                if read_back() not in versions:
                    torn.append("torn")
        except Exception as error:  # a writer's failure fails the test, not only its thread
            torn.append(error)

    threads = [threading.Thread(target=writer, args=(text,)) for text in versions]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not torn and path.read_text() in versions and os.listdir(tmp_path) == ["plot.svg"]


@pytest.fixture
def held_open(monkeypatch):
    """os.replace refusing as Windows does while another program holds the
    file open, `held[0]` times; the Windows branch forced on."""
    held = [0]
    real_replace = os.replace

    def replace(source, target):
        if held[0] > 0:
            held[0] -= 1
            raise PermissionError(errno.EACCES, "Access is denied")
        real_replace(source, target)

    monkeypatch.setattr(whole_file, "ON_WINDOWS", True)
    monkeypatch.setattr(whole_file.os, "replace", replace)
    monkeypatch.setattr(whole_file.time, "sleep", lambda seconds: None)
    return held


def test_on_windows_a_file_held_open_for_a_moment_is_waited_for(tmp_path, held_open):
    path = tmp_path / "page.html"
    held_open[0] = 3
    write_whole(path, lambda file: file.write("new"))
    assert path.read_text() == "new" and held_open[0] == 0


def test_on_windows_a_file_held_open_for_good_is_named(tmp_path, held_open, capsys):
    pytest.importorskip("matplotlib")  # the page's pictures
    page = tmp_path / "page.html"
    page.write_text("old")
    held_open[0] = 10**6
    status = main(["analyze", *AMOUNTS, "--report", str(page)])
    err = capsys.readouterr().err
    assert status == 1 and f"zedezor: error: cannot write {page}: another program holds it open" in err
    assert page.read_text() == "old" and os.listdir(tmp_path) == ["page.html"]


def test_elsewhere_a_refused_replace_fails_at_once(tmp_path, monkeypatch):
    monkeypatch.setattr(whole_file.os, "replace", lambda *paths: (_ for _ in ()).throw(PermissionError(13, "denied")))
    with pytest.raises(NotWritten, match="denied"):
        write_whole(tmp_path / "a.html", lambda file: file.write("x"))
    assert os.listdir(tmp_path) == []


def test_a_plot_that_cannot_be_written_keeps_the_old_one_and_says_which(tmp_path, monkeypatch, capsys):
    pytest.importorskip("matplotlib")
    from matplotlib.figure import Figure

    plot = tmp_path / "p.svg"
    plot.write_text("<svg>old</svg>")

    def full_disk(figure, file, **options):
        file.write(b"<svg")
        raise OSError(errno.ENOSPC, "No space left on device")

    monkeypatch.setattr(Figure, "savefig", full_disk)
    assert main(["analyze", *AMOUNTS, "--plot", str(plot)]) == 1
    assert f"zedezor: error: cannot write {plot}: No space left on device" in capsys.readouterr().err
    assert plot.read_text() == "<svg>old</svg>" and os.listdir(tmp_path) == ["p.svg"]
