"""Fixtures of the live-run tests: a recording fake host put in place of the
strategy module's host modules and clock, and a call of the strategy with
plain arguments that a test overrides where it matters."""

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

from fakehost import FakeHost  # noqa: E402
from livecase import ARGUMENTS  # noqa: E402


@pytest.fixture
def host(tz, monkeypatch):
    return FakeHost().install(tz, monkeypatch)


@pytest.fixture
def play(tz, host):
    """play(spins, **arguments): one session on the fake host, which shows
    `spins` one by one; the host is called with positional arguments."""

    def play(spins=(), history=None, **overrides):
        host.upcoming.extend(spins)
        if history is not None:
            host.shown[:] = history
        arguments = dict(ARGUMENTS, **overrides)
        return tz.Tarvin_Zedezor_Strategy(*arguments.values())

    return play
