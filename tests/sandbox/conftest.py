"""Fixtures for the sandbox host: a session writing into a temporary folder,
a table on it, and the host modules loaded from the sandbox (beside, not
instead of, the stand-ins the rest of the suite imports)."""

import sys
import types
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
# The repository root for the sandbox package; this folder for the helpers
# (named apart from every other test folder's, since all share sys.path).
for path in (REPO, HERE):
    if str(path) not in sys.path:
        sys.path.append(str(path))

import sandbox  # noqa: E402
from sandbox_cases import CASINO, CURRENCY, TABLE, VERSION  # noqa: E402


@pytest.fixture
def session(tmp_path):
    with sandbox.open_session(tmp_path / "out", chart_window=False) as s:
        yield s


@pytest.fixture
def make_table(session):
    def make(**options):
        options = {"bankroll": 100, "seed": 5, **options}
        return session.add_table(CASINO, TABLE, currency=CURRENCY, version=VERSION, **options)
    return make


@pytest.fixture
def table(make_table):
    return make_table()


@pytest.fixture(scope="session")
def host():
    return sandbox.load_host()


@pytest.fixture
def env(host, session):
    """What a strategy sees as its module namespace, pointed at the sandbox."""
    return types.SimpleNamespace(Rondavo=host.Rondavo, Glimmerplot=host.Glimmerplot, time=session.clock)
