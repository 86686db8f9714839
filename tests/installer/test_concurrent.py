"""Processes editing one file through the installer's functions at once take
turns: every edit survives, and every read of the file finds it whole."""

import subprocess
import sys
import textwrap

import pytest

from installer_support import MODULE

EDITS = 150

# Each process inserts its own numbered lines after the anchor and, after
# each edit, reads the file as anyone might: it must be whole.
EDITOR = """
import sys, tempfile
{lock}
sys.path.insert(0, sys.argv[1])
sys._MEIPASS = tempfile.mkdtemp()  # nothing for the import to patch
import {module} as installer
path, name = sys.argv[2], sys.argv[3]
print("ready", flush=True)
sys.stdin.readline()
torn = 0
for i in range({edits}):
    installer.add_code_after_line(path, f"\\n{{name}}-{{i}}\\n", "ANCHOR")
    with open(path) as file:
        text = file.read()
    torn += not (text.startswith("<head>\\nANCHOR\\n") and text.endswith("<tail>\\n"))
print(torn)
"""


# The lock Windows takes (msvcrt.locking on a lock file of its own), forced
# where there is fcntl: without fcntl the installer takes it, and msvcrt's
# byte-range lock is stood in for by a POSIX one on the same byte.
WINDOWS_LOCK = """
import errno, fcntl as posix

class msvcrt:
    LK_UNLCK, LK_NBLCK = 0, 2

    @staticmethod
    def locking(fd, mode, nbytes):
        if mode == msvcrt.LK_UNLCK:
            return posix.lockf(fd, posix.LOCK_UN, nbytes)
        try:
            posix.lockf(fd, posix.LOCK_EX | posix.LOCK_NB, nbytes)
        except OSError as held:  # what Windows says of a byte another process has locked
            raise OSError(errno.EACCES, "Permission denied") from held

sys.modules["fcntl"], sys.modules["msvcrt"] = None, msvcrt
"""


@pytest.mark.parametrize("lock", [
    "",
    pytest.param(WINDOWS_LOCK, marks=pytest.mark.skipif(sys.platform == "win32", reason="the platform's own"),
                 id="windows-lock-forced")], ids=lambda lock: lock or "platform-lock")
def test_two_processes_lose_no_edit(host_dir, tmp_path, lock):
    path = tmp_path / "page.html"
    path.write_text("<head>\nANCHOR\n<tail>\n")
    code = textwrap.dedent(EDITOR).format(module=MODULE, edits=EDITS, lock=lock)
    editors = [subprocess.Popen([sys.executable, "-c", code, str(host_dir), str(path), name], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) for name in "ab"]
    for editor in editors:
        while editor.stdout.readline().strip() != "ready":  # past what the import printed
            pass
    for editor in editors:  # both start editing together
        editor.stdin.write("go\n")
        editor.stdin.flush()
    for editor in editors:
        out, err = editor.communicate(timeout=300)
        assert editor.returncode == 0, err
        assert out.strip().splitlines()[-1] == "0"  # no read found the file torn
    lines = path.read_text().splitlines()
    assert lines[:2] == ["<head>", "ANCHOR"] and lines[-1] == "<tail>"
    assert sorted(lines[2:-1]) == sorted(f"{name}-{i}" for name in "ab" for i in range(EDITS))
