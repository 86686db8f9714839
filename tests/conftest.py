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
