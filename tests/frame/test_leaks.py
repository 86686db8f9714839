"""Calling the functions again and again, on success and on error paths,
must not leave objects behind."""

import json
import types
from decimal import Decimal

import pytest

from leaks import leaked_blocks, swallow

pytestmark = pytest.mark.leaks


@pytest.fixture
def form_file(tmp_path):
    good = tmp_path / "good.txt"
    good.write_text(json.dumps({"option_menu_Tarvin_Zedezor_group": "Groups A and B"}))
    bad = tmp_path / "bad.txt"
    bad.write_text("{")
    empty = tmp_path / "empty.txt"
    empty.write_text("")
    return str(good), str(bad), str(empty)


def test_no_leaks(tz, monkeypatch, form_file):
    good, bad, empty = form_file
    data = {"option_menu_Tarvin_Zedezor_group": "g", "option_menu_Tarvin_Zedezor_prog": "p"}
    calls = {
        "read": lambda: tz.read_data_from_file(good),
        "read empty": lambda: tz.read_data_from_file(empty),
        "read bad json": swallow(lambda: tz.read_data_from_file(bad), ValueError),
        "read missing": swallow(lambda: tz.read_data_from_file(good + ".missing"), OSError),
        "process": lambda: tz.process_data(data),
        "process error": swallow(lambda: tz.process_data(None), AttributeError),
        "simulate doubles": lambda: tz.Tarvin_Zedezor_Simulator(1, 200, 20, 100),
        "simulate objects": lambda: tz.Tarvin_Zedezor_Simulator(Decimal(1), 200, 20, 100),
        "simulate type error": swallow(lambda: tz.Tarvin_Zedezor_Simulator("1", 200, 20, 100), TypeError),
        "binding error": swallow(lambda: tz.Tarvin_Zedezor_Simulator(1, 2, 3, 4, base_unit=1), TypeError),
        "strategy with a bad number": swallow(lambda: tz.Tarvin_Zedezor_Strategy(*range(11)), TypeError),
    }
    for name, call in calls.items():
        assert leaked_blocks(call) < 100, name


def test_no_leaks_in_estimate_and_search(tz, monkeypatch):
    monkeypatch.setattr(tz, "Rondavo", types.SimpleNamespace(get_base_units=lambda *a: [1, 2, 5000]))
    monkeypatch.setattr(tz, "Tarvin_Zedezor_Simulator", lambda *a: "yes")
    assert leaked_blocks(lambda: tz.Tarvin_Zedezor_Percentage(1, 100, 10, 50, "u", True), rounds=20) < 100
    assert leaked_blocks(lambda: tz.Tarvin_Zedezor_Optimal_Base_Unit("c", "t", "e", 100, 10, 50, "u"), rounds=10) < 100
