"""The rewrite shared by insertion and removal: a file is never left half
written. The new content goes to a file beside it that then takes its place,
with its permission bits and owner; whatever fails, the original stays whole and no
file of ours is left behind."""

import errno
import os
import shutil
import stat
import sys

import pytest

from installer_support import HOST_UI, MODULE, native

BEFORE = "top\nanchor\n<div MARK>\n</div>\nbottom\n"
# Each family as a call on `path`, and what the file holds afterwards.
EDITS = {
    "insertion": (lambda m, path: m.add_code_after_two_lines(path, "\nNEW\n", "anchor"),
                  "top\nanchor\n<div MARK>\n\nNEW\n<div MARK>\n</div>\nbottom\n"),
    "removal": (lambda m, path: m.delete_blocks_from_html_file(path, ["MARK"]), "top\nanchor\nbottom\n"),
}


def listing(folder):
    return sorted(p.name for p in folder.iterdir())


WINDOWS = sys.platform == "win32"


@pytest.mark.skipif(WINDOWS, reason="Windows files have no permission bits (a read-only flag only)")
@pytest.mark.parametrize("family", EDITS)
@pytest.mark.parametrize("mode", [0o600, 0o640, 0o755, 0o604])
def test_permission_bits_are_kept_and_nothing_is_left_behind(installer, tmp_path, family, mode):
    edit, after = EDITS[family]
    path = tmp_path / "index.html"
    path.write_text(BEFORE)
    path.chmod(mode)
    edit(installer, str(path))
    assert path.read_bytes() == native(after)
    assert stat.S_IMODE(path.stat().st_mode) == mode
    assert listing(tmp_path) == ["index.html"]


@pytest.mark.skipif(WINDOWS, reason="a symbolic link needs a privilege on Windows")
@pytest.mark.parametrize("family", EDITS)
def test_a_link_stays_a_link_to_the_rewritten_file(installer, tmp_path, family):
    edit, after = EDITS[family]
    real = tmp_path / "real" / "index.html"
    real.parent.mkdir()
    real.write_text(BEFORE)
    link = tmp_path / "index.html"
    link.symlink_to(real)
    edit(installer, str(link))
    assert link.is_symlink() and link.resolve() == real
    assert real.read_bytes() == native(after)
    assert listing(real.parent) == ["index.html"]


@pytest.mark.parametrize("family", EDITS)
def test_read_only_file(installer, tmp_path, capsys, family):
    """Refused where opening it for writing is refused; as root (who may
    write it) rewritten and still read-only."""
    edit, after = EDITS[family]
    path = tmp_path / "index.html"
    path.write_text(BEFORE)
    path.chmod(0o444)
    if not WINDOWS and os.geteuid() == 0:
        edit(installer, str(path))
        assert path.read_bytes() == native(after)
        assert stat.S_IMODE(path.stat().st_mode) == 0o444
        return
    message = f"[Errno 13] Permission denied: {str(path)!r}"
    if family == "insertion":
        edit(installer, str(path))
        assert capsys.readouterr().out == f"An error occurred: {message}\n"
    else:
        with pytest.raises(PermissionError, match=message):
            edit(installer, str(path))
    assert path.read_text() == BEFORE
    assert listing(tmp_path) == ["index.html"]


@pytest.mark.skipif(not hasattr(os, "chown") or os.geteuid() != 0, reason="needs root to give files away")
@pytest.mark.parametrize("family", EDITS)
def test_someone_elses_file_stays_theirs(installer, tmp_path, capsys, monkeypatch, family):
    edit, after = EDITS[family]
    path = tmp_path / "index.html"
    path.write_text(BEFORE)
    os.chown(path, 4321, 8765)
    edit(installer, str(path))
    assert (path.stat().st_uid, path.stat().st_gid) == (4321, 8765)
    assert path.read_bytes() == native(after)

    # a new file that cannot be given to the owner is not put in place
    monkeypatch.setattr(installer, "os", FailingOs("chown"))
    if family == "insertion":
        edit(installer, str(path))
        assert capsys.readouterr().out == "An error occurred: [Errno 5] chown failed\n"
    else:
        with pytest.raises(OSError, match="chown failed"):
            edit(installer, str(path))
    assert path.read_bytes() == native(after)
    assert listing(tmp_path) == ["index.html"]


class FailingOs:
    """The module's `os` (or its `os.path`), with one operation failing; the
    module looks its `os` up at each use."""

    def __init__(self, failing, module=os):
        self.failing, self.module = failing, module

    def __getattr__(self, name):
        if name == self.failing:
            def fail(*args):
                raise OSError(errno.EIO, f"{name} failed")
            return fail
        if name == "path" and self.module is os:
            return FailingOs((self.failing or "").removeprefix("path."), os.path)
        return getattr(self.module, name)


def failure(edit, family, installer, path, capsys, raised):
    """The message of an edit that fails: the insertion prints it, the
    others raise it as `raised`."""
    if family == "insertion":
        edit(installer, str(path))
        out = capsys.readouterr().out
        assert out.startswith("An error occurred: ") and out.endswith("\n"), out
        return out.removeprefix("An error occurred: ").removesuffix("\n")
    with pytest.raises(raised) as caught:
        edit(installer, str(path))
    return str(caught.value)


@pytest.mark.parametrize("family", EDITS)
@pytest.mark.parametrize("step", ["path.realpath", "stat", "urandom", "fsync", "chmod", "replace"])
def test_a_failure_at_any_step_leaves_the_original_whole(installer, tmp_path, capsys, monkeypatch, family, step):
    edit, _ = EDITS[family]
    path = tmp_path / "index.html"
    path.write_bytes(BEFORE.encode())
    monkeypatch.setattr(installer, "os", FailingOs(step))
    assert failure(edit, family, installer, path, capsys, OSError) == f"[Errno 5] {step.removeprefix('path.')} failed"
    assert path.read_bytes() == BEFORE.encode()
    assert listing(tmp_path) == ["index.html"]


class RefusingOs:
    """The module's `os`, whose replace is refused `times` times as Windows
    refuses it while another program holds the file open."""

    def __init__(self, times):
        self.times, self.tries = times, 0

    def replace(self, source, target):
        self.tries += 1
        if self.tries <= self.times:
            raise PermissionError(errno.EACCES, "Access is denied")
        os.replace(source, target)

    def __getattr__(self, name):
        return getattr(os, name)


@pytest.mark.parametrize("family", EDITS)
@pytest.mark.parametrize("refusals, tries", [(2, 3), (99, 6)])
def test_a_file_held_open_elsewhere_is_replaced_once_let_go_or_named(
        installer, tmp_path, capsys, monkeypatch, family, refusals, tries):
    edit, after = EDITS[family]
    path = tmp_path / "index.html"
    path.write_bytes(BEFORE.encode())
    refusing = RefusingOs(refusals)
    monkeypatch.setattr(installer, "os", refusing)
    message = (f"[Errno 13] {path} could not be replaced: another program may have it open "
               "(close it and try again; Access is denied)")
    if refusals < tries:
        edit(installer, str(path))
        assert path.read_bytes() == native(after)
    else:
        assert failure(edit, family, installer, path, capsys, PermissionError) == message
    if refusals >= tries:
        assert path.read_bytes() == BEFORE.encode()
    assert refusing.tries == tries
    assert listing(tmp_path) == ["index.html"]


@pytest.mark.parametrize("family", EDITS)
def test_a_file_already_bearing_the_new_name_is_never_taken_over(installer, tmp_path, monkeypatch, family):
    edit, after = EDITS[family]
    path = tmp_path / "index.html"
    path.write_text(BEFORE)
    squatter = tmp_path / ".index.html.000000000000.tmp"
    squatter.write_text("someone else's")
    draws = iter([b"\0" * 6, b"\0" * 6, b"\1" * 6])

    class CollidingOs(FailingOs):
        def urandom(self, size):
            return next(draws)

    monkeypatch.setattr(installer, "os", CollidingOs(None))
    edit(installer, str(path))
    assert path.read_bytes() == native(after)
    assert squatter.read_text() == "someone else's"
    assert listing(tmp_path) == [".index.html.000000000000.tmp", "index.html"]


@pytest.fixture
def limited_host(host_dir):
    """host_dir with the sample files, so that the import there is silent."""
    for name in ("index.html", "scripts.js"):
        shutil.copy2(HOST_UI / name, host_dir / name)
    return host_dir


@pytest.mark.skipif(WINDOWS, reason="Windows has no file size limit (resource.RLIMIT_FSIZE)")
def test_a_write_cut_short_by_a_file_size_limit_leaves_the_original_whole(limited_host, tmp_path, import_installer):
    work = tmp_path / "work"
    work.mkdir()
    big = "anchor\n<div MARK>\n</div>\n" + "filler line\n" * 2000  # well over the limit
    for name in ("insert.html", "remove.html"):
        (work / name).write_text(big)
    out = import_installer(limited_host, after=f"""
        import resource
        m = sys.modules[{MODULE!r}]
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
        m.add_code_after_line({str(work / 'insert.html')!r}, "\\nNEW\\n", "anchor")
        try:
            m.delete_blocks_from_html_file({str(work / 'remove.html')!r}, ["MARK"])
        except OSError as error:
            print("raised", type(error).__name__, error)
    """)
    assert out.stdout.splitlines() == [
        "An error occurred: [Errno 27] File too large",
        "raised OSError [Errno 27] File too large",
    ]
    for name in ("insert.html", "remove.html"):
        assert (work / name).read_text() == big, name
    assert listing(work) == ["insert.html", "remove.html"]
