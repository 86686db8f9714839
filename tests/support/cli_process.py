"""The `zedezor` command run as a process, its output read as it comes,
for the tests that interrupt it."""

import queue
import subprocess
import sys
import threading
import time

# Ctrl-C at its default in the command, as at a terminal: a suite run as a
# background job ignores it, and the interpreter then never raises
# KeyboardInterrupt, so the interrupt tests would wait out their timeouts.
# The child restores it itself: a preexec_fn would run Python code in a
# child forked from a process with threads, which can hang on a lock one of
# them held.
_WITH_CTRL_C = ("import runpy, signal; signal.signal(signal.SIGINT, signal.default_int_handler); "
                "runpy.run_module('zedezor_exact', run_name='__main__', alter_sys=True)")


def command(*args):
    return subprocess.Popen([sys.executable, "-c", _WITH_CTRL_C, *args], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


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
