"""Files the analysis writes (the report page, the plots): whole or not at all.

A file is written to a temporary file beside it and then put in its place
in one step, so that a reader, a full disk, Ctrl-C or a second writer never
leaves a torn file. A path that is a symbolic link is followed: the file it
names is replaced and the link stays, as writing to it would.

On Windows a file another program holds open (a browser showing the page, a
viewer showing the picture) cannot be replaced for a moment; the
replacement is tried again for a short while before it fails.
"""

from __future__ import annotations

import os
import sys
import tempfile
import time

ON_WINDOWS = sys.platform == "win32"
# How long a file held open on Windows is waited for, in all, and between tries.
HELD_OPEN_WAIT = 2.0
HELD_OPEN_PAUSE = 0.1


class NotWritten(OSError):
    """A file that could not be written; the old file, if any, is untouched."""

    def __init__(self, path, reason):
        super().__init__(f"cannot write {path}: {reason}")
        self.path = path


def target(path) -> str:
    """The file that writing to `path` changes: the end of its links."""
    return os.path.realpath(path) if os.path.islink(path) else os.path.abspath(path)


def check_writable(path) -> str | None:
    """Why `path` cannot be written, or None: for refusing it before any work."""
    real = target(path)
    folder = os.path.dirname(real)
    if os.path.isdir(real):
        return f"{path} is a folder"
    if not os.path.isdir(folder):
        return f"no folder {folder} to write {os.path.basename(real)!r} in"
    if not os.access(folder, os.W_OK | os.X_OK):
        return f"the folder {folder} cannot be written to"
    if os.path.exists(real) and not os.access(real, os.W_OK):
        return f"{path} cannot be written to"
    return None


def write_whole(path, write, *, binary=False):
    """Calls write(file) on a temporary file beside `path`'s target, then
    puts it in the target's place. Whatever fails or interrupts it (Ctrl-C
    too), the temporary file is removed and the target left as it was;
    an OSError is raised as NotWritten, naming `path`."""
    real = target(path)
    folder, name = os.path.split(real)
    try:
        handle, temporary = tempfile.mkstemp(dir=folder, prefix=f".{name}.", suffix=".part")
    except OSError as error:
        raise NotWritten(path, error.strerror or error) from error
    try:
        with os.fdopen(handle, "wb" if binary else "w", **({} if binary else {"encoding": "utf-8"})) as file:
            write(file)
        os.chmod(temporary, 0o644)  # as an ordinary new file, not the private one mkstemp makes
        _replace(temporary, real, path)
    except BaseException as error:
        try:
            os.unlink(temporary)
        except FileNotFoundError:
            pass
        if isinstance(error, OSError) and not isinstance(error, NotWritten):
            raise NotWritten(path, error.strerror or error) from error
        raise


def _replace(temporary, real, path):
    """os.replace, waiting a while for a file held open on Windows."""
    waited = 0.0
    while True:
        try:
            os.replace(temporary, real)
            return
        except PermissionError as error:
            if not ON_WINDOWS:
                raise
            if waited >= HELD_OPEN_WAIT:
                raise NotWritten(path, f"another program holds it open ({error.strerror or error}); "
                                       "close it and run again") from error
        time.sleep(HELD_OPEN_PAUSE)
        waited += HELD_OPEN_PAUSE
