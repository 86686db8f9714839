"""How the host writes its files, so that a failure (a full or read-only
disk, an error, Ctrl-C) leaves the old file or the new one, never a torn
one, and so that sessions ending at once into one folder take turns:

- a whole file is written to a temporary name beside its place and renamed
  into it once complete; a new file never overwrites one already there;
- a line is appended in one write, which is undone when it fails; a tail
  torn by a process that died mid-write (no newline at the end) is cut off
  before the next append, and readers leave it out;
- the folder's lock file serialises what sessions do to the files they share."""

import contextlib
import errno
import os
import tempfile
import time
from pathlib import Path

try:
    import fcntl
except ImportError:  # Windows
    fcntl = None
    import msvcrt

LOCK_NAME = ".lock"
LOCK_PAUSE = 0.01  # seconds between tries of a lock another process holds
# What the start-up check writes: room for the files of a long session
# (a session of 30 spins writes about 80 KB).
ROOM_NEEDED = 1 << 20
# Windows refuses to replace a file another program holds open (a browser
# showing the page, a spreadsheet showing the sessions, a virus scanner
# reading the new file): the replace is tried again after each of these
# pauses, in seconds, before the failure is reported.
REPLACE_PAUSES = (0.05, 0.1, 0.2, 0.4, 0.8)
# Binary, so that Windows reads and writes the bytes as they are (its text
# mode would turn "\n" into "\r\n" and back).
_BINARY = getattr(os, "O_BINARY", 0)

_held = {}  # folder -> (descriptor, depth) of the locks this process holds


@contextlib.contextmanager
def locked(folder):
    """Holds the folder's lock for the block: one process at a time, and the
    same process again inside it."""
    key = os.path.realpath(folder)
    if key in _held:
        fd, depth = _held[key]
        _held[key] = fd, depth + 1
        try:
            yield
        finally:
            _held[key] = fd, depth
        return
    # Opened read-only where the lock allows it, so that a folder turned
    # read-only fails at the file written, not at its lock.
    mode = os.O_RDONLY if fcntl is not None else os.O_RDWR
    fd = os.open(os.path.join(key, LOCK_NAME), mode | os.O_CREAT, 0o644)
    try:
        if fcntl is not None:
            fcntl.flock(fd, fcntl.LOCK_EX)
        else:
            while True:
                try:
                    msvcrt.locking(fd, msvcrt.LK_NBLCK, 1)
                    break
                except OSError as error:  # EACCES: another process holds it
                    if error.errno != errno.EACCES:
                        raise
                    time.sleep(LOCK_PAUSE)  # (LK_LOCK would wait a second between tries)
        _held[key] = fd, 1
        try:
            yield
        finally:
            del _held[key]
            if fcntl is None:  # Windows frees a closed file's locks only in its own time
                with contextlib.suppress(OSError):
                    msvcrt.locking(fd, msvcrt.LK_UNLCK, 1)
    finally:
        os.close(fd)  # which releases the lock


def append_lines(path, lines):
    """Appends `lines` (str, without their newlines) to `path` in one write."""
    append_text(path, "".join(line + "\n" for line in lines))


def append_text(path, text):
    """Appends `text` (whole lines) to `path` in one write, under the folder's
    lock; on failure the file is as it was before."""
    data = text.encode("utf-8")
    path = Path(path)
    with locked(path.parent):
        existed = path.exists()
        fd = os.open(path, os.O_RDWR | os.O_APPEND | os.O_CREAT | _BINARY, 0o644)
        made_in_vain = False
        try:
            end = _cut_torn_tail(fd)
            try:
                written = os.write(fd, data)
                if written != len(data):  # the disk filled midway
                    raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC), str(path))
            except BaseException:
                with contextlib.suppress(OSError):  # else the torn tail is cut or skipped later
                    os.ftruncate(fd, end)
                made_in_vain = not existed
                raise
        finally:
            os.close(fd)
            if made_in_vain:  # once closed: Windows removes no file that is open
                _remove(path)


def _cut_torn_tail(fd):
    """Cuts off an unfinished last line; the size of the file after it."""
    end = os.lseek(fd, 0, os.SEEK_END)
    cut = end
    while cut > 0:
        # (a seek and a read: Windows has no pread; appends go to the end whatever the position)
        os.lseek(fd, cut - min(cut, 4096), os.SEEK_SET)
        chunk = _read_exactly(fd, min(cut, 4096))
        newline = chunk.rfind(b"\n")
        if newline >= 0:
            cut -= len(chunk) - newline - 1
            break
        cut -= len(chunk)
    if cut != end:
        os.ftruncate(fd, cut)
    return cut


def _read_exactly(fd, size):
    chunks = []
    while size > 0:
        chunk = os.read(fd, size)
        if not chunk:
            raise OSError(errno.EIO, "the file ended early while its tail was read")
        chunks.append(chunk)
        size -= len(chunk)
    return b"".join(chunks)


def read_lines(path):
    """The complete lines of a file of appended lines: an unfinished last
    line is left out."""
    with open(path, encoding="utf-8", newline="") as f:
        return f.read().split("\n")[:-1]


def write_whole(path, data):
    """Replaces `path` with `data` (bytes) through a temporary file beside it."""
    path = Path(path)
    temporary = _temporary(path.parent, path.name, data)
    try:
        replace(temporary, path)
    except BaseException:
        _remove(temporary)
        raise


def replace(source, target):
    """os.replace, tried again for a while where the target is held open
    elsewhere; then a PermissionError that names the target."""
    for pause in REPLACE_PAUSES:
        try:
            os.replace(source, target)
            return
        except PermissionError:
            time.sleep(pause)
    try:
        os.replace(source, target)
    except PermissionError as error:
        raise PermissionError(
            error.errno, f"{target} could not be replaced: another program may have it open "
            f"(close it and try again; {error.strerror})") from error


def write_new(folder, stem, suffix, data):
    """Writes `data` (bytes) as folder/stem+suffix, or stem-2, stem-3, ...
    when taken, never overwriting a file; returns the path. The file appears
    under its name only once complete (linked there from a temporary name)."""
    folder = Path(folder)
    temporary = _temporary(folder, stem + suffix, data)
    try:
        n = 1
        while True:
            path = folder / (f"{stem}{suffix}" if n == 1 else f"{stem}-{n}{suffix}")
            try:
                os.link(temporary, path)
                return path
            except FileExistsError:
                n += 1
    finally:
        _remove(temporary)


def _temporary(folder, name, data):
    """A hidden file in `folder` holding `data`, flushed to the disk."""
    fd, temporary = tempfile.mkstemp(dir=folder, prefix=f".{name}.", suffix=".part")
    try:
        with os.fdopen(fd, "wb") as f:
            os.chmod(temporary, 0o666 & ~_umask())  # as open() makes a file, not owner-only
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
    except BaseException:
        _remove(temporary)
        raise
    return temporary


def _umask():
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


def _remove(path):
    with contextlib.suppress(OSError):
        os.unlink(path)


def check_room(folder, room):
    """Writes `room` bytes into `folder` and takes them back: raises the
    OSError of a folder that is read-only, or that is full when `room` is
    more than nothing."""
    with tempfile.TemporaryFile(dir=folder) as f:
        if room:
            f.write(b"\0" * room)
            f.flush()
            os.fsync(f.fileno())
