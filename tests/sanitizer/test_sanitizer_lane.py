"""The sanitizer lane (make sanitize) shows what it finds: the report
reaches the log, and it names the project's own frames. Skipped outside
the lane."""

import os
import re
import subprocess
import sys
import textwrap

import pytest

IN_LANE = "libasan" in os.environ.get("LD_PRELOAD", "")
pytestmark = pytest.mark.skipif(not IN_LANE, reason="runs in the sanitizer lane (make sanitize)")


def test_reports_are_not_captured_away(request):
    # A finding ends the process before pytest shows what it captured at
    # the descriptor level.
    assert request.config.getoption("capture") in ("sys", "no")


def test_a_planted_fault_is_reported_naming_the_project_frames():
    # An out-of-bounds write in a generator the estimate calls: the report
    # leads back through the core's own frames, by file and line (the
    # modules keep their symbols).
    code = """
        import ctypes, zedezor_exact
        libc = ctypes.CDLL(None)
        libc.malloc.restype = ctypes.c_void_p
        class Planted:
            def randint(self, a, b):
                ctypes.memset(libc.malloc(8), 0, 16)
                return 1
        zedezor_exact.estimate(1, 100, 10, 30, sessions=1, rng=Planted())
    """
    found = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=60)
    assert found.returncode == 86
    assert "ERROR: AddressSanitizer: heap-buffer-overflow" in found.stderr
    assert re.search(r" in \S+ \S*src/zedezor_exact/estimate\.cpp:\d+", found.stderr), found.stderr
