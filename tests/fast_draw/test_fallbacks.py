"""Whenever anything random.randint(0, 36) goes through is not the standard
library's own, the simulator calls random.randint at every spin again; the
patches here keep the stream the same, so the results still agree, and count
their calls to show they were taken."""

import _random
import builtins
import operator
import random
import types

import pytest

from fast_draw_support import per_spin

AMOUNTS = (1, 200, 10, 50)


def estimate(tz):
    return tz.Tarvin_Zedezor_Percentage(*AMOUNTS, "u", True)


def counted(function, calls, *, method=False):
    if method:
        def wrapper(self, *args, **kwargs):
            calls.append(1)
            return function(self, *args, **kwargs)
    else:
        def wrapper(*args, **kwargs):
            calls.append(1)
            return function(*args, **kwargs)
    return wrapper


@pytest.fixture
def reference(tz):
    """The per-spin run from seed 6: (result, state, spins)."""
    spins = []
    random.seed(6)
    with per_spin(tz, counted(random.randint, spins)):
        result = estimate(tz)
    return result, random.getstate(), len(spins)


# name: (install(tz, monkeypatch, calls), calls per spin: exact count or "some")
PATCHES = {
    "random rebound": (lambda tz, mp, calls: mp.setattr(
        tz, "random", types.SimpleNamespace(randint=counted(random.randint, calls))), 1),
    "randint replaced on the module": (lambda tz, mp, calls: mp.setattr(
        random, "randint", counted(random.randint, calls)), 1),
    "randrange on the class": (lambda tz, mp, calls: mp.setattr(
        random.Random, "randrange", counted(random.Random.randrange, calls, method=True)), 1),
    "_randbelow on the class": (lambda tz, mp, calls: mp.setattr(
        random.Random, "_randbelow", counted(random.Random._randbelow, calls, method=True)), 1),
    "randrange on the instance": (lambda tz, mp, calls: mp.setattr(
        random._inst, "randrange", counted(random._inst.randrange, calls)), 1),
    "getrandbits on the instance": (lambda tz, mp, calls: mp.setattr(
        random._inst, "getrandbits", counted(random._inst.getrandbits, calls)), "some"),
    "getrandbits on the base class": (lambda tz, mp, calls: mp.setattr(
        _random.Random, "getrandbits", counted(_random.Random.getrandbits, calls, method=True)), "some"),
    "random._index replaced": (lambda tz, mp, calls: mp.setattr(
        random, "_index", counted(operator.index, calls)), 3),
    # the module's randint stays bound to the original function: nothing to count
    "randint on the class": (lambda tz, mp, calls: mp.setattr(
        random.Random, "randint", counted(random.Random.randint, calls, method=True)), 0),
}


@pytest.mark.parametrize("patch", PATCHES.values(), ids=PATCHES.keys())
def test_fallback_gives_the_same_stream(tz, monkeypatch, reference, patch):
    install, per_spin_calls = patch
    calls = []
    install(tz, monkeypatch, calls)
    random.seed(6)
    result = estimate(tz)
    state = random.getstate()
    monkeypatch.undo()
    expected, expected_state, spins = reference
    assert (result, state) == (expected, expected_state)
    if per_spin_calls == "some":
        assert len(calls) >= spins > 0
    else:
        assert len(calls) == per_spin_calls * spins


def test_a_subclass_instance_draws_through_its_own_methods(tz, monkeypatch):
    class Counting(random.Random):
        calls = 0

        def getrandbits(self, k):
            Counting.calls += 1
            return super().getrandbits(k)

    generator = Counting(4)
    monkeypatch.setattr(random, "randint", generator.randint)
    fast = estimate(tz)
    fast_state, fast_calls = generator.getstate(), Counting.calls
    Counting.calls = 0
    other = Counting(4)
    with per_spin(tz, other.randint):
        slow = estimate(tz)
    assert (fast, fast_state) == (slow, other.getstate())
    assert fast_calls == Counting.calls > 0


def test_another_standard_generator_is_drawn_from(tz, monkeypatch):
    # random.randint bound to a plain Random of its own: that generator
    # advances, the hidden one does not
    hidden = random.getstate()
    generator = random.Random(12)
    monkeypatch.setattr(random, "randint", generator.randint)
    fast = [estimate(tz), tz.Tarvin_Zedezor_Simulator(*AMOUNTS)]
    fast_state = generator.getstate()
    assert random.getstate() == hidden
    other = random.Random(12)
    with per_spin(tz, other.randint):
        slow = [estimate(tz), tz.Tarvin_Zedezor_Simulator(*AMOUNTS)]
    assert (fast, fast_state) == (slow, other.getstate())


def test_random_found_among_the_builtins(tz, monkeypatch, compare):
    monkeypatch.delattr(tz, "random")
    monkeypatch.setattr(builtins, "random", random, raising=False)
    compare(lambda: estimate(tz), 13)


def test_random_missing_fails_at_the_first_spin(tz, monkeypatch):
    monkeypatch.delattr(tz, "random")
    random.seed(1)
    state = random.getstate()
    with pytest.raises(NameError, match="^name 'random' is not defined$") as failure:
        estimate(tz)
    assert random.getstate() == state
    names = []
    tb = failure.value.__traceback__
    while tb is not None:
        names.append(tb.tb_frame.f_code.co_name)
        tb = tb.tb_next
    assert names[-2:] == ["Tarvin_Zedezor.Tarvin_Zedezor_Percentage", "Tarvin_Zedezor.Tarvin_Zedezor_Simulator"]
    # a session that plays no spin never looks
    assert tz.Tarvin_Zedezor_Percentage(1, 100, 0, 50, "u", True) == 100.0


def test_patch_undone_between_calls_is_seen(tz, monkeypatch, compare):
    calls = []
    monkeypatch.setattr(random, "randint", counted(random.randint, calls))

    def run():
        results = [estimate(tz)]
        random.randint = random._inst.randint  # the standard bound method again
        results.append(estimate(tz))
        random.randint = counted(random._inst.randint, calls)
        results.append(estimate(tz))
        return results

    compare(run, 2)
