"""The live run's set-up: the choices (from `number` or from the form file),
refusal of option values the strategy does not know, the light-table wait
and the live statistics window."""

import json

import pytest

from fakehost import Exhausted
from livecase import CHANGE, FIBONACCI, MARTINGALE, NUMBERS, bets, saved_balances, streets_clicked, streets_of

PAIRS = [
    ("Groups A and B", "AB"), ("Groups A and C", "AC"), ("Groups A and D", "AD"),
    ("Groups B and C", "BC"), ("Groups B and D", "BD"), ("Groups C and D", "CD"),
]


@pytest.mark.parametrize("option, pair", PAIRS)
def test_a_fixed_group_option_bets_on_its_pair(host, play, option, pair):
    # Every number once, with a floor and a goal out of reach; each bet's
    # balance against the next tells which spins won. The extra last spin
    # lets the 38th bet be placed before the table runs dry.
    with pytest.raises(Exhausted):
        play(list(range(37)) + [0], number=[option, MARTINGALE], goal=10**9, max_loss=10**9)
    placed = bets(host)
    before = [calls[2].args[4] for calls in placed]  # click_at_base_unit's balance
    won = {n for n, (a, b) in enumerate(zip(before, before[1:])) if b > a}
    assert won == set(NUMBERS[pair[0]] + NUMBERS[pair[1]])
    assert all(streets_clicked(calls) == streets_of(*pair) for calls in placed)


@pytest.mark.parametrize(
    "progression, stakes, balances",
    [
        # three losses, then wins until the goal: Martingale wins it all back at once,
        # Fibonacci steps back one entry per win
        (MARTINGALE, [6, 12, 24, 48], [100, 94, 82, 58, 106.0]),
        (FIBONACCI, [6, 6, 12, 18, 12], [100, 94, 88, 76, 94.0, 106.0]),
    ],
)
def test_the_progression_option_chooses_the_sequence(host, play, progression, stakes, balances):
    play([0, 0, 0, 1, 1], number=["Groups A and B", progression], goal=6, max_loss=100)
    assert [args[4] for args in host.args("optimize_bet_placement")] == stakes
    assert saved_balances(host) == balances
    # an int balance stays an int until a win's division makes it a float
    assert [type(b) for b in saved_balances(host)] == [type(b) for b in balances]


@pytest.fixture
def appdata(tmp_path, monkeypatch):
    monkeypatch.setenv("APPDATA", str(tmp_path))
    return tmp_path


FORM = {"option_menu_Tarvin_Zedezor_group": "Groups C and D", "option_menu_Tarvin_Zedezor_prog": FIBONACCI,
        "option_menu_other": "ignored"}


def test_number_0_reads_the_choices_from_the_form_file_once_and_empties_it(tz, host, play, appdata, monkeypatch):
    form = appdata / "Plumora_Roulette" / "form_data.txt"
    form.parent.mkdir()
    form.write_text(json.dumps(FORM))
    reads = []
    real_read = tz.read_data_from_file
    monkeypatch.setattr(tz, "read_data_from_file", lambda path: reads.append(path) or real_read(path))

    play([0, 0, 7, 7], number=0, goal=6)

    assert reads == [str(form)]
    assert form.stat().st_size == 0
    # Groups C and D with Fibonacci: C and D's streets, stakes 6, 6, 12, 6
    assert streets_clicked(bets(host)[0]) == streets_of("C", "D")
    assert [args[4] for args in host.args("optimize_bet_placement")] == [6, 6, 12, 6]


def test_an_empty_form_file_is_read_again_until_the_host_writes_it(tz, host, play, appdata, monkeypatch):
    form = appdata / "Plumora_Roulette" / "form_data.txt"
    form.parent.mkdir()
    form.write_text("")
    reads, processed = [], []
    real_read, real_process = tz.read_data_from_file, tz.process_data

    def read(path):
        reads.append(path)
        if len(reads) == 4:  # the host writes while the run waits
            form.write_text(json.dumps(FORM))
        return real_read(path)

    def process(data):
        processed.append(data)
        return real_process(data)

    # the run calls both through the module namespace, at each call
    monkeypatch.setattr(tz, "read_data_from_file", read)
    monkeypatch.setattr(tz, "process_data", process)
    play([7], number=0, goal=6)

    assert reads == [str(form)] * 4
    assert processed == [FORM, FORM]
    assert json.loads(form.read_text()) == FORM  # not emptied after the wait
    assert streets_clicked(bets(host)[0]) == streets_of("C", "D")


def test_the_data_folder_is_created_when_missing(tz, host, play, appdata, monkeypatch):
    monkeypatch.setattr(tz, "read_data_from_file", lambda path: FORM)
    play([7], number=0, goal=6)
    assert (appdata / "Plumora_Roulette").is_dir()
    assert (appdata / "Plumora_Roulette" / "form_data.txt").stat().st_size == 0


def test_choices_given_in_number_leave_the_form_file_alone(tz, host, play, appdata, monkeypatch):
    monkeypatch.setattr(tz, "read_data_from_file", lambda path: pytest.fail("form file read"))
    play([4], number=("Groups B and D", FIBONACCI), goal=6)
    assert not (appdata / "Plumora_Roulette").exists()
    assert streets_clicked(bets(host)[0]) == [2, 4, 6, 8, 10, 12]


GROUP_VALUES = "'Groups A and B', 'Groups A and C', 'Groups A and D', 'Groups B and C', " \
               "'Groups B and D', 'Groups C and D', 'Tarvin change streets'"
PROGRESSION_VALUES = "'Tarvin Zedezor Martingale', 'Tarvin Zedezor Fibonacci'"


@pytest.mark.parametrize(
    "number, message",
    [
        (["Groups A and E", MARTINGALE], "group option 'Groups A and E' is none of the valid values: " + GROUP_VALUES),
        (["groups a and b", MARTINGALE], "group option 'groups a and b' is none of the valid values: " + GROUP_VALUES),
        (["Group A and Group B", MARTINGALE],
         "group option 'Group A and Group B' is none of the valid values: " + GROUP_VALUES),
        (["Groups A and B", "Martingale"],
         "progression option 'Martingale' is none of the valid values: " + PROGRESSION_VALUES),
        ([CHANGE, 2], "progression option 2 is none of the valid values: " + PROGRESSION_VALUES),
        # both unknown: the group is named first
        ([None, None], "group option None is none of the valid values: " + GROUP_VALUES),
    ],
)
def test_an_unknown_option_value_is_refused_before_any_host_operation(host, play, number, message):
    with pytest.raises(ValueError) as caught:
        play(number=number)
    assert str(caught.value) == message
    assert host.log == []


def test_a_form_file_without_the_group_key_is_refused_and_left_empty(tz, host, play, appdata):
    form = appdata / "Plumora_Roulette" / "form_data.txt"
    form.parent.mkdir()
    form.write_text(json.dumps({"option_menu_Tarvin_Zedezor_prog": MARTINGALE}))
    with pytest.raises(ValueError, match="^group option None is none of the valid values"):
        play(number=0)
    assert form.stat().st_size == 0
    assert host.log == []


def test_a_light_table_is_waited_out_muted_once_and_told_once(host, play):
    host.script("is_light", True, 1, "light")  # any true value, then the default False
    play([1], goal=6)
    first = host.names().index("max_bets")
    assert [repr(call) for call in host.log[:first]] == [
        "is_light('casino-7', 'table-3')",
        "mute('casino-7', 'table-3')",
        "speak_message()",
        "sleep(7)",
        "speak_message()",
        "is_light('casino-7', 'table-3')",
        "is_light('casino-7', 'table-3')",
        "is_light('casino-7', 'table-3')",
    ]


def test_a_table_that_is_not_light_is_only_asked(host, play):
    play([1], goal=6)
    assert host.names()[:2] == ["is_light", "max_bets"]


GRAPH = {"GlimmerPlot", "update_graph", "keep_alive", "run"}


@pytest.mark.parametrize("live_stats", [False, 0, "", None, []])
def test_live_stats_false_means_no_graph_call_at_all(host, play, live_stats):
    play([0, 1], goal=6, liveStats=live_stats)
    assert GRAPH.isdisjoint(host.names())
    assert host.calls("send_email")


def test_the_live_statistics_window_is_opened_fed_and_run_last(host, play):
    initial = 100.456  # handed over unrounded
    play([0, 1], goal=6, initial_balance=initial, liveStats=1)
    graph = [repr(call) for call in host.calls(*GRAPH)]
    assert graph == [
        "GlimmerPlot('Live Stats', 'Tarvin Zedezor', 'assets/Rondavo_logo.ico', 100.456)",
        "update_graph('Tarvin Zedezor', [0], [100.456], 0)",
        "keep_alive()",
        # no redraw in the first round; the second redraws with both points and its stake
        "update_graph('Tarvin Zedezor', [0, 1], [100.46, 94.46], 12)",
        "keep_alive()",
        "update_graph('Tarvin Zedezor', [0, 1, 2], [100.46, 94.46, 106.46], 0)",
        "keep_alive()",
        "run()",
    ]
    assert host.log[-1].name == "run"
    assert host.log[0].name == "is_light" and host.log[1].name == "GlimmerPlot"
    window_opened = host.log[1].args[3]
    assert window_opened is initial
    # the second round's redraw comes after its can_I_bet and before its plan
    names = host.names()
    second_redraw = [i for i, n in enumerate(names) if n == "update_graph"][1]
    assert names[second_redraw - 1] == "can_I_bet" and names[second_redraw + 2] == "optimize_bet_placement"
