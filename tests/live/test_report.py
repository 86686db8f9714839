"""The run end: the outcome word, the duration and date, the lists and the
summary row for the host's records, the e-mail report, and the graph
window's run() last."""

import datetime

import pytest

from livecase import FIBONACCI, email, outcome, setting


@pytest.mark.parametrize(
    "arguments, table_limit, spins, word, balance",
    [
        (dict(goal=6), 1000, [1], "Won", 106.0),
        (dict(max_loss=6, number=["Groups A and B", FIBONACCI]), 1000, [0], "Lost", 94),
        # the floor stops a session that is above its start: still "Lost"
        # (106 < 100 - 10 + 24 and 106 != 100)
        (dict(max_loss=10, goal=100), 1000, [1, 1, 1, 1, 0, 0], "Lost", 106.0),
        # no bet possible and the balance at its start
        (dict(max_loss=5), 1000, [], "Tied", 100),
        (dict(max_loss=5), 0.5, [], "Table Limit", 100),
        (dict(max_loss=1000, goal=100), 3, [0, 0], "Table Limit", 82),
    ],
)
def test_the_outcome_word(host, play, arguments, table_limit, spins, word, balance):
    host.table_limit = table_limit
    play(spins, **arguments)
    assert outcome(host) == word
    assert email(host).args[7] == balance


@pytest.mark.parametrize("word, asks_the_table", [("Won", False), ("Lost", False), ("Tied", True)])
def test_the_table_limit_is_asked_again_only_when_neither_won_nor_lost(host, play, word, asks_the_table):
    spins, arguments = {
        "Won": ([1], dict(goal=6)),
        "Lost": ([0], dict(max_loss=6)),
        "Tied": ([], dict(max_loss=5)),
    }[word]
    play(spins, **arguments)
    assert outcome(host) == word
    names = host.names()
    # the run end: after the last round's pause (or the set-up, when no round was played)
    run_end = names[max(i for i, n in enumerate(names) if n in ("sleep", "is_light")) + 1:]
    assert ("max_bets" in run_end) == asks_the_table


class FixedNow(datetime.datetime):
    @classmethod
    def now(cls, tz=None):
        return cls(2026, 3, 5, 23, 59, 30)


def test_records_and_email_hand_the_session_to_the_host(tz, host, play, monkeypatch):
    monkeypatch.setattr(tz, "datetime", FixedNow)
    host.times(5000.0, 5059.9)  # the start, then the end: 59.9 s
    base_unit, initial, goal = 1, 100.004, 5
    play([0, 1], base_unit=base_unit, initial_balance=initial, goal=goal)
    assert host.names()[-5:] == ["format_time", "save_balance", "save_balance", "save_data", "send_email"]
    assert host.args("format_time") == [(59,)]
    assert host.args("save_balance") == [([0, 1, 2],), ([100.0, 94.0, 106.0],)]
    ((row,),) = host.args("save_data")
    assert row == ["05/03/2026", "casino-7", "Tarvin Zedezor", 1, 100.004, 5, 106.0, "Won", "0:00:59"]
    assert row[4] is initial
    call = email(host)
    assert call.args == ("casino-7", "table-3", "player@example.org", "Won", "EUR", 1, 100.004, 106.0, 5,
                         "0:00:59", "Tarvin Zedezor")
    assert call.args[6] is initial
    assert call.kwargs == {"from_addr": setting("report_sender")}


def test_with_live_stats_the_last_point_is_drawn_and_the_window_runs_last(host, play):
    play([1], goal=6, liveStats=True)
    assert [repr(call) for call in host.log[-9:-3]] == [
        "sleep(1)",
        "update_graph('Tarvin Zedezor', [0, 1], [100, 106.0], 0)",
        "keep_alive()",
        "format_time(1)",  # 0.6 s of click pauses and the round's 1 s
        "save_balance([0, 1])",
        "save_balance([100, 106.0])",
    ]
    assert host.names()[-3:] == ["save_data", "send_email", "run"]


def test_a_failing_record_stops_the_run_end_there(host, play):
    host.script("save_data", OSError("disk full"))
    with pytest.raises(OSError, match="disk full"):
        play([1], goal=6, liveStats=True)
    assert host.names()[-1] == "save_data"
    assert "send_email" not in host.names() and "run" not in host.names()
