"""Whole sessions, again and again, on the success paths and the failure
paths, must not leave objects behind."""

import gc
import sys
from decimal import Decimal

import pytest

from fakehost import FakeHost
from leaks import require_block_count
from livecase import ARGUMENTS, CHANGE, FIBONACCI

pytestmark = pytest.mark.leaks

SESSIONS = {
    "fixed pair, ints": dict(spins=[0, 0, 1, 5]),
    "change streets, floats, graph": dict(
        spins=[0, 20, 5, 36, 14, 0, 0, 1], history=[36, 1] + [0] * 11,
        arguments=dict(number=[CHANGE, FIBONACCI], base_unit=0.5, initial_balance=100.25, liveStats=True)),
    "chip and double, decimals": dict(
        spins=[0, 1], script={"optimize_bet_placement": [None, ([1, 0], [0, 2])] * 2},
        arguments=dict(base_unit=Decimal("1.5"), initial_balance=Decimal(100), goal=Decimal(9))),
    "watching for a pair": dict(spins=[1, 0, 14, 5, 20], script={"can_I_bet": [False]},
                                arguments=dict(number=[CHANGE, FIBONACCI], goal=6)),
    "host failure mid-bet": dict(spins=[1], script={"click_on_triple": [None, RuntimeError("gone")]},
                                 error=RuntimeError),
    "unknown option": dict(arguments=dict(number=["Groups A and E", FIBONACCI]), error=ValueError),
    "plan of three": dict(script={"optimize_bet_placement": ["x", (1, 2, 3)]}, error=ValueError),
}


def session(tz, spins=(), history=None, arguments=None, script=None, error=None):
    host = FakeHost(spins, history or [])
    for name, answers in (script or {}).items():
        host.script(name, *answers)
    tz.Rondavo, tz.Glimmerplot, tz.time = host.rondavo, host.glimmerplot, host.time
    try:
        tz.Tarvin_Zedezor_Strategy(*dict(ARGUMENTS, **(arguments or {})).values())
    except Exception as failure:
        if error is None or not isinstance(failure, error):
            raise
        failure.__traceback__ = None
    else:
        assert error is None, "the session should have failed"


@pytest.mark.parametrize("name", SESSIONS)
def test_sessions_leave_nothing_behind(tz, monkeypatch, name):
    require_block_count()
    for attribute in ("Rondavo", "Glimmerplot", "time"):
        monkeypatch.setattr(tz, attribute, getattr(tz, attribute))
    case = SESSIONS[name]
    # The interpreter's own free lists and caches settle over the first
    # batches; a leak grows every batch by at least one block per session.
    growth = []
    for _ in range(5):
        gc.collect()
        before = sys.getallocatedblocks()
        for _ in range(300):
            session(tz, **case)
        gc.collect()
        growth.append(sys.getallocatedblocks() - before)
    assert min(growth) < 100, growth
