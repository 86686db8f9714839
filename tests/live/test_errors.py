"""Failures reach the caller: an exception from a host operation (or the
clock, the form reader, the runtime) ends the run with the strategy's own
traceback entry on top of the raiser's, and nothing after it is done."""

import traceback

import pytest

from livecase import CHANGE, MARTINGALE

ENTRY = "Tarvin_Zedezor.Tarvin_Zedezor_Strategy"


@pytest.mark.parametrize(
    "operation",
    ["is_light", "GlimmerPlot", "update_graph", "max_bets", "can_I_bet", "optimize_bet_placement",
     "find_best_combination", "click_at_base_unit", "click_on_triple", "sleep", "bet_time_closed",
     "result_check", "format_time", "save_balance", "save_data", "send_email", "run"],
)
def test_an_exception_from_the_host_reaches_the_caller_with_the_strategys_entry(host, play, operation):
    host.script(operation, LookupError(f"{operation} failed"))
    with pytest.raises(LookupError, match=f"^{operation} failed$") as caught:
        play([1, 7], goal=6, liveStats=True, number=[CHANGE, MARTINGALE], history=[1, 5] + [0] * 11)
    frames = traceback.extract_tb(caught.value.__traceback__)
    names = [frame.name for frame in frames]
    assert names.count(ENTRY) == 1
    ours = frames[names.index(ENTRY)]
    assert ours.filename.startswith("Tarvin_Zedezor/live/")
    # the host's own frames follow, down to the one that raised
    assert names.index(ENTRY) < len(names) - 1 and names[-1] == "_answer"
    # the failing call was the last one
    assert host.log[-1].name == operation


def test_a_missing_form_file_fails_in_the_reader(host, play, tmp_path, monkeypatch):
    monkeypatch.setenv("APPDATA", str(tmp_path))
    with pytest.raises(FileNotFoundError) as caught:
        play(number=0)
    names = [frame.name for frame in traceback.extract_tb(caught.value.__traceback__)]
    assert names[-2:] == [ENTRY, "Tarvin_Zedezor.read_data_from_file"]
    assert (tmp_path / "Plumora_Roulette").is_dir()
    assert host.log == []


def test_without_appdata_the_path_join_fails(host, play, monkeypatch):
    monkeypatch.delenv("APPDATA", raising=False)
    with pytest.raises(TypeError):
        play(number=0)
    assert host.log == []


def test_a_module_level_name_missing_at_call_time_is_a_name_error(tz, host, play, monkeypatch):
    monkeypatch.delattr(tz, "time")
    with pytest.raises(NameError, match="^name 'time' is not defined$") as caught:
        play([1], goal=6)
    assert traceback.extract_tb(caught.value.__traceback__)[-1].name == ENTRY


def test_the_host_module_is_looked_up_at_each_call(tz, host, play, monkeypatch):
    # A host may swap its module during the session; the next call goes to the new one.
    replacement = type(host)([1])
    host.respond("can_I_bet", lambda *a: monkeypatch.setattr(tz, "Rondavo", replacement.rondavo) or True)
    play([], goal=6)
    assert [name for name in host.names() if name != "sleep"] == ["is_light", "max_bets", "can_I_bet"]
    assert replacement.names()[0] == "optimize_bet_placement"
    assert replacement.calls("send_email")
