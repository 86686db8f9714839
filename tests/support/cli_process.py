"""The `zedezor` command run as a process, its output read as it comes,
for the tests that interrupt it."""

import queue
import signal
import subprocess
import sys
import threading
import time

from platforms import WINDOWS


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
