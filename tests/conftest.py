"""Shared test set-up: the strategy module loads against the stand-in host
modules in tests/fakehost, and code that must start in a fresh interpreter
runs through `run_python`."""

import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parent.parent
FAKEHOST = REPO / "tests" / "fakehost"
SUPPORT = REPO / "tests" / "support"

sys.path.insert(0, str(FAKEHOST))
sys.path.insert(0, str(SUPPORT))  # helpers shared by the test folders


def python_env(extra_path=()):
    env = dict(os.environ)
    paths = [str(p) for p in extra_path] + [str(FAKEHOST)]
    if env.get("PYTHONPATH"):
        paths.append(env["PYTHONPATH"])
    env["PYTHONPATH"] = os.pathsep.join(paths)
    return env


def run_python(code, *, extra_path=(), cwd=None, timeout=120, check=True, env=None):
    """Runs `code` in a fresh interpreter; returns the CompletedProcess."""
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        cwd=cwd,
        timeout=timeout,
        env=env or python_env(extra_path),
    )
    if check and result.returncode != 0:
        raise AssertionError(f"subprocess failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")
    return result


@pytest.fixture
def python():
    return run_python


@pytest.fixture(scope="session")
def tz():
    """The strategy module, loaded against the stand-in host."""
    import Tarvin_Zedezor

    return Tarvin_Zedezor



def lane_skips():
    """What a lane cannot run for reasons of its own (the Windows lane's Wine
    lacks some system functions): the file that TZ_LANE_SKIPS names holds a
    line each, a test id or a test file, " | ", the reason. A test file is
    not even collected (its imports may be what the lane lacks); a test is
    skipped with the reason. Nothing is left out where the variable is unset."""
    listing = os.environ.get("TZ_LANE_SKIPS")
    if not listing:
        return []
    skips = []
    for line in Path(listing).read_text(encoding="utf-8").splitlines():
        if line.strip() and not line.startswith("#"):
            target, _, reason = line.partition(" | ")
            skips.append((target.strip(), reason.strip()))
    return skips


LANE_SKIPS = lane_skips()
LEFT_OUT = {}  # test file -> reason, of the files a lane did not collect


def pytest_ignore_collect(collection_path, config):
    for target, reason in LANE_SKIPS:
        if target.endswith(".py") and collection_path == REPO / target:
            LEFT_OUT[target] = reason
            return True
    return None


def pytest_collection_modifyitems(config, items):
    for item in items:
        for target, reason in LANE_SKIPS:
            if not target.endswith(".py") and item.nodeid.startswith(target):
                item.add_marker(pytest.mark.skip(reason=f"in this lane: {reason}"))
                break


def pytest_terminal_summary(terminalreporter):
    for target, reason in sorted(LEFT_OUT.items()):
        terminalreporter.write_line(f"LEFT OUT in this lane: {target}: {reason}")
