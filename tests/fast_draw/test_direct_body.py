"""The estimate runs the simulator's body itself, and the search the
estimate's, only while those names are bound to the module's own functions;
otherwise they call what is bound, as often as before. A failure inside a
body run directly shows the same traceback entries as a real call."""

import decimal
import functools
import random

import pytest


def traceback_names(error):
    names, tb = [], error.__traceback__
    while tb is not None:
        names.append((tb.tb_frame.f_code.co_name, tb.tb_frame.f_globals))
        tb = tb.tb_next
    return names


def module_entries(tz, error):
    entries = [(name, g) for name, g in traceback_names(error) if name.startswith("Tarvin_Zedezor.")]
    assert all(g is vars(tz) for _, g in entries)
    return [name for name, _ in entries]


def test_rebound_simulator_is_called_for_every_session(tz, monkeypatch):
    original = tz.Tarvin_Zedezor_Simulator
    calls = []

    def wrapper(*args):
        calls.append(args)
        return original(*args)

    random.seed(3)
    direct = tz.Tarvin_Zedezor_Percentage(1, 200, 10, 50, "u", True), random.getstate()
    monkeypatch.setattr(tz, "Tarvin_Zedezor_Simulator", wrapper)
    random.seed(3)
    called = tz.Tarvin_Zedezor_Percentage(1, 200, 10, 50, "u", True), random.getstate()
    assert called == direct
    assert calls == [(1, 200, 10, 50)] * 10000


def test_binding_is_looked_up_at_each_session(tz, monkeypatch):
    # the stand-in puts the module's function back after 3000 sessions:
    # from then on the body runs directly, from the same stream
    original = tz.Tarvin_Zedezor_Simulator
    calls = []

    def for_a_while(*args):
        calls.append(args)
        if len(calls) == 3000:
            tz.Tarvin_Zedezor_Simulator = original
        return original(*args)

    random.seed(4)
    direct = tz.Tarvin_Zedezor_Percentage(0.5, 300, 20, 100, "u", True), random.getstate()
    monkeypatch.setattr(tz, "Tarvin_Zedezor_Simulator", for_a_while)
    random.seed(4)
    mixed = tz.Tarvin_Zedezor_Percentage(0.5, 300, 20, 100, "u", True), random.getstate()
    assert mixed == direct and len(calls) == 3000


def test_rebound_simulator_answers_are_counted(tz, monkeypatch):
    monkeypatch.setattr(tz, "Tarvin_Zedezor_Simulator", lambda *args: "yes")
    assert tz.Tarvin_Zedezor_Percentage(1, 200, 10, 50, "u", False) == 100.0


def test_rebound_estimate_is_called_for_each_fitting_candidate(tz, monkeypatch, host):
    host([0.5, 1, 300, 2])
    original = tz.Tarvin_Zedezor_Percentage
    calls = []

    def wrapper(*args):
        calls.append(args)
        return original(*args)

    random.seed(5)
    direct = tz.Tarvin_Zedezor_Optimal_Base_Unit("c", "t", "EUR", 1000, 100, 500, "u"), random.getstate()
    monkeypatch.setattr(tz, "Tarvin_Zedezor_Percentage", wrapper)
    random.seed(5)
    called = tz.Tarvin_Zedezor_Optimal_Base_Unit("c", "t", "EUR", 1000, 100, 500, "u"), random.getstate()
    assert called == direct
    assert calls == [(b, 1000, 100, 500, "u", True) for b in (0.5, 1, 2)]


@pytest.mark.parametrize("name", ["Tarvin_Zedezor_Simulator", "Tarvin_Zedezor_Percentage"])
def test_missing_function_is_a_name_error(tz, monkeypatch, host, name):
    host([1])
    monkeypatch.delattr(tz, name)
    with pytest.raises(NameError, match=f"^name '{name}' is not defined$"):
        tz.Tarvin_Zedezor_Optimal_Base_Unit("c", "t", "EUR", 1000, 100, 500, "u")


FAILURES = {
    # base unit 0: a session that would never end is refused
    "zero stake": (lambda tz: tz.Tarvin_Zedezor_Percentage(0, 100, 10, 50, "u", True), ValueError,
                   ["Tarvin_Zedezor_Percentage", "Tarvin_Zedezor_Simulator"]),
    "zero stake in a search": (lambda tz: tz.Tarvin_Zedezor_Optimal_Base_Unit("c", "t", "EUR", 100, 10, 50, "u"),
                               ValueError, ["Tarvin_Zedezor_Optimal_Base_Unit", "Tarvin_Zedezor_Percentage",
                                            "Tarvin_Zedezor_Simulator"]),
    "Decimal with float": (lambda tz: tz.Tarvin_Zedezor_Percentage(decimal.Decimal(1), 100.0, 10, decimal.Decimal(50),
                                                                    "u", True), TypeError,
                           ["Tarvin_Zedezor_Percentage", "Tarvin_Zedezor_Simulator"]),
    "not a number": (lambda tz: tz.Tarvin_Zedezor_Percentage("1", 100, 10, 50, "u", True), TypeError,
                     ["Tarvin_Zedezor_Percentage", "Tarvin_Zedezor_Simulator"]),
}


@pytest.mark.parametrize("failure", FAILURES.values(), ids=FAILURES.keys())
def test_failure_inside_a_direct_body_shows_both_entries(tz, monkeypatch, host, failure):
    run, error_type, expected = failure
    host([0.0001])  # round(6 * 0.0001, 2) is 0
    with pytest.raises(error_type) as direct:
        run(tz)
    assert module_entries(tz, direct.value) == ["Tarvin_Zedezor." + name for name in expected]

    # the same through real calls of the same functions
    monkeypatch.setattr(tz, "Tarvin_Zedezor_Simulator", functools.partial(tz.Tarvin_Zedezor_Simulator))
    monkeypatch.setattr(tz, "Tarvin_Zedezor_Percentage", functools.partial(tz.Tarvin_Zedezor_Percentage))
    with pytest.raises(error_type) as called:
        run(tz)
    assert str(called.value) == str(direct.value)
    assert module_entries(tz, called.value) == module_entries(tz, direct.value)
