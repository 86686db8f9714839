"""What a test needs of the platform or of the interpreter, as skip marks
with their reasons, so that one suite runs on Linux, on Windows and under
Wine, and says why it left a test out."""

import importlib.util
import sys

import pytest

WINDOWS = sys.platform == "win32"

posix_only = pytest.mark.skipif(WINDOWS, reason="POSIX only")
needs_testcapi = pytest.mark.skipif(importlib.util.find_spec("_testcapi") is None,
                                    reason="this CPython has no _testcapi (the embeddable Windows one has none)")
needs_resource = pytest.mark.skipif(importlib.util.find_spec("resource") is None,
                                    reason="no resource limits here (Windows has no resource module)")


def skip_on_windows(why):
    return pytest.mark.skipif(WINDOWS, reason=why)
posix_signals = pytest.mark.skipif(WINDOWS, reason="sends POSIX signals (SIGINT to a child, SIGALRM), which Windows has not")


def peak_memory_kib():
    """The most memory this process has held so far, in KiB (its peak
    resident set on POSIX, its peak working set on Windows)."""
    if not WINDOWS:
        import resource
        return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    import ctypes
    from ctypes import wintypes

    class Counters(ctypes.Structure):  # PROCESS_MEMORY_COUNTERS
        _fields_ = [("cb", wintypes.DWORD), ("PageFaultCount", wintypes.DWORD)] + [
            (name, ctypes.c_size_t) for name in (
                "PeakWorkingSetSize", "WorkingSetSize", "QuotaPeakPagedPoolUsage", "QuotaPagedPoolUsage",
                "QuotaPeakNonPagedPoolUsage", "QuotaNonPagedPoolUsage", "PagefileUsage", "PeakPagefileUsage")]

    kernel32, psapi = ctypes.WinDLL("kernel32"), ctypes.WinDLL("psapi")
    kernel32.GetCurrentProcess.restype = wintypes.HANDLE
    psapi.GetProcessMemoryInfo.argtypes = [wintypes.HANDLE, ctypes.POINTER(Counters), wintypes.DWORD]
    counters = Counters(cb=ctypes.sizeof(Counters))
    if not psapi.GetProcessMemoryInfo(kernel32.GetCurrentProcess(), ctypes.byref(counters), counters.cb):
        raise ctypes.WinError()
    return counters.PeakWorkingSetSize // 1024
