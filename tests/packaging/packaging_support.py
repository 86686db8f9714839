"""Paths and helpers shared by the packaging tests."""

import importlib.util
import subprocess
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parent.parent.parent
HOST_DIR = REPO / "sandbox" / "host"


def require_modules(*names):
    """Skips the test when a packaging tool (the `package` extra) is missing."""
    missing = [name for name in names if importlib.util.find_spec(name) is None]
    if missing:
        pytest.skip(f"{', '.join(missing)} not installed (pip install '.[package]')")


def run(command, *, timeout=900, **options):
    """Runs `command`; fails the test with its output when it fails."""
    result = subprocess.run([str(part) for part in command], capture_output=True, text=True,
                            timeout=timeout, **options)
    if result.returncode != 0:
        raise AssertionError(f"{command[0]} failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")
    return result
