"""Shared set-up of the packaging tests: the release files, built once per
test session by tools/build_wheel.sh, and fresh virtual environments."""

import os
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

from packaging_support import REPO, require_modules, run  # noqa: E402


@pytest.fixture(scope="session")
def release(tmp_path_factory):
    """The directory holding the sdist and the repaired wheel."""
    require_modules("build", "auditwheel", "twine")
    out = tmp_path_factory.mktemp("dist")
    run([REPO / "tools" / "build_wheel.sh", out], env={**os.environ, "PY": sys.executable})
    return out


@pytest.fixture(scope="session")
def wheel(release):
    (path,) = release.glob("*.whl")
    return path


@pytest.fixture(scope="session")
def fresh_venv(tmp_path_factory):
    """A new virtual environment of the interpreter running the tests, with
    nothing installed; returns its python."""
    folder = tmp_path_factory.mktemp("venv")
    run([getattr(sys, "_base_executable", sys.executable), "-m", "venv", folder])
    return folder / "bin" / "python"
