"""Shared pieces of the fast-draw tests: the per-spin path to compare with,
a stand-in host for the search, and the helpers beside these tests."""

import random
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

from fast_draw_support import per_spin  # noqa: E402


class Host:
    """The host's Rondavo as the search uses it."""

    def __init__(self, base_units):
        self.base_units = base_units

    def get_base_units(self, casino, table, currency):
        return self.base_units


@pytest.fixture
def host(tz, monkeypatch):
    def install(base_units):
        monkeypatch.setattr(tz, "Rondavo", Host(base_units))

    return install


@pytest.fixture
def compare(tz):
    """compare(run, seed): `run()` from the seed on the fast path and on the
    per-spin path; both must give the same result and leave the same
    random state. Returns the result."""

    def check(run, seed):
        random.seed(seed)
        fast = run()
        fast_state = random.getstate()
        random.seed(seed)
        with per_spin(tz):
            slow = run()
        assert fast == slow
        assert fast_state == random.getstate()
        return fast

    return check
