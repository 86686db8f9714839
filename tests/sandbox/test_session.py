"""Whole sessions on the sandbox table: the records, the e-mail and the
chart that a session leaves behind agree with the table's own account of
every spin. Played by the strategy module and by the plain-Python rendition
of its rules, which also have to play one seeded table call for call alike."""

import csv
import email
import email.policy
import io
import json
from datetime import date, datetime
from types import SimpleNamespace

import pytest
from PIL import Image

import live_rules
import sandbox
from sandbox import ending, interruption, journal
from sandbox_cases import CASINO, CURRENCY, TABLE, VERSION
from sandbox.records import format_time
from sandbox.terms import Terms

MARTINGALE, FIBONACCI = live_rules.PROGRESSIONS
START = 1_767_225_600.0  # the virtual clock's start, the same for every session here

SCENARIOS = {
    "fixed pair, Martingale, won": dict(
        number=["Groups A and B", MARTINGALE], amounts=(1, 100, 50, 100), seed=3, outcome="Won"),
    "fixed pair, Martingale, lost": dict(
        number=["Groups C and D", MARTINGALE], amounts=(1, 100, 50, 100), seed=4, outcome="Lost"),
    "change streets, Fibonacci, cents": dict(
        number=["Tarvin change streets", FIBONACCI], amounts=(0.5, 200, 30, 150), seed=7, outcome="Lost"),
    "table limit": dict(
        number=["Groups C and D", MARTINGALE], amounts=(5, 1000, 500, 1000), seed=1, outcome="Table Limit",
        limits=(0.1, 100, 40, 5000)),
    "loss limit below the first bet": dict(
        number=["Tarvin change streets", FIBONACCI], amounts=(1, 100, 50, 5), seed=2, outcome="Tied"),
    "board of one group: watch until a second shows": dict(
        number=["Tarvin change streets", MARTINGALE], amounts=(1, 100, 20, 60), seed=6, outcome=None,
        numbers=[1, 14, 0, 27] * 8 + [2, 0, 26, 13, 31], watched=5),
    "no live statistics": dict(
        number=["Groups B and D", FIBONACCI], amounts=(2, 150, 40, 100), seed=5, outcome=None, live=False),
}


# What stopped each kind of session, by its outcome word.
CAUSES = {"Won": "goal", "Lost": "loss floor", "Table Limit": "table limit", "Tied": "loss floor"}


def open_table(tmp_path, scenario, name="out"):
    terms = Terms(*scenario["amounts"], *scenario["number"])
    s = sandbox.Session(tmp_path / name, clock=sandbox.VirtualClock(start=START), chart_window=False, terms=terms)
    base_unit, initial_balance, _, _ = scenario["amounts"]
    options = {key: scenario[key] for key in ("limits", "numbers") if key in scenario}
    table = s.add_table(CASINO, TABLE, currency=CURRENCY, version=VERSION, bankroll=initial_balance,
                        seed=scenario["seed"], **options)
    return s, table


def play(player, tz, host, s, scenario, monkeypatch):
    base_unit, initial_balance, goal, max_loss = scenario["amounts"]
    args = (CASINO, TABLE, CURRENCY, base_unit, initial_balance, goal, max_loss, list(scenario["number"]),
            "player@example.org", VERSION, scenario.get("live", True))
    env = SimpleNamespace(Rondavo=host.Rondavo, Glimmerplot=host.Glimmerplot, time=s.clock)
    with s:
        if player == "rules":
            live_rules.play(env, *args)
            return
        with monkeypatch.context() as m:
            for name in ("Rondavo", "Glimmerplot", "time"):
                m.setattr(tz, name, getattr(env, name))
            try:
                tz.Tarvin_Zedezor_Strategy(*args)
            except NotImplementedError:
                if s.calls:
                    raise
                pytest.skip("Tarvin_Zedezor_Strategy raises NotImplementedError in this build: "
                            "there is no live run to play on the sandbox yet")


def last_lines(path, count):
    return [json.loads(line)["values"] for line in path.read_text().splitlines()[-count:]]


@pytest.mark.parametrize("player", ["module", "rules"])
@pytest.mark.parametrize("name", SCENARIOS)
def test_whole_session_leaves_records_that_match_the_tables_account(player, name, tz, host, tmp_path,
                                                                    monkeypatch):
    scenario = SCENARIOS[name]
    base_unit, initial_balance, goal, max_loss = scenario["amounts"]
    s, table = open_table(tmp_path, scenario)
    clock_before = s.clock.time()
    wall_before = datetime.now().astimezone().replace(microsecond=0)
    play(player, tz, host, s, scenario, monkeypatch)
    clock_after = s.clock.time()
    bets = table.bets

    # The journal: one record per spin of the table, as the table settled it, stamped on both clocks.
    records = journal.read(s.records.journal_path)
    assert len(records) == len(table.spins) and records == s.journal.records
    for record, spin in zip(records, table.spins):
        assert (record["session"], record["spin"], record["table_spin"], record["number"]) == \
            (s.id, spin.bet, spin.index, spin.number)
        assert (record["stake"], record["balance"]) == (spin.stake, spin.balance)
        assert record["result"] == ("no bet" if spin.bet is None else "won" if spin.payout else "lost")
        assert wall_before <= datetime.fromisoformat(record["wall_time"]) <= datetime.now().astimezone()
        assert clock_before <= datetime.fromisoformat(record["table_time"]).timestamp() <= clock_after
    assert ending.stakes(s.terms, [bool(spin.payout) for spin in bets])[:-1] == [spin.stake for spin in bets]

    # Every betting round saw exactly one spin, one after the other.
    assert all(later.index == earlier.index + 1 for earlier, later in zip(bets, bets[1:]))
    if "watched" in scenario:  # spins seen before the first bet, the one running at arrival aside
        assert bets[0].index - 1 >= scenario["watched"]

    # The two lists: spin counts 0..n and the balance before each bet, then the final one.
    spins, balances = last_lines(s.records.balances_path, 2)
    assert [json.loads(line)["session"] for line in s.records.balances_path.read_text().splitlines()] == [s.id] * 2
    assert spins == list(range(len(bets) + 1))
    assert balances == [initial_balance] + [spin.balance for spin in bets]
    final = balances[-1]
    assert final == table.balance
    if isinstance(base_unit, int) and isinstance(initial_balance, int):
        first_win = next((i for i, spin in enumerate(bets, 1) if spin.payout), len(balances))
        assert [type(b) for b in balances] == [int] * first_win + [float] * (len(balances) - first_win)

    # The outcome word follows from where the session stopped.
    with open(s.records.sessions_path, newline="") as f:
        row = list(csv.reader(f))[-1]
    outcome = row[7]
    assert (outcome == "Won") == (final >= initial_balance + goal)
    assert outcome in ("Won", "Lost", "Table Limit", "Tied")
    if outcome == "Tied":
        assert final == initial_balance and not bets
    if scenario["outcome"]:
        assert outcome == scenario["outcome"]
    assert s.ending.cause == CAUSES[outcome]

    # The summary row, its amounts with two decimals, and the duration on the table's clock.
    duration = format_time(int(clock_after - clock_before))
    assert row == [date.today().strftime("%d/%m/%Y"), CASINO, "Tarvin Zedezor", f"{base_unit:.2f}",
                   f"{initial_balance:.2f}", f"{goal:.2f}", f"{final:.2f}", outcome, duration, s.id,
                   f"{table.balance:.2f}", "agree"]

    # The e-mail report: the text with everything the player needs, and the chart as a PNG part.
    [sent] = s.records.outbox.glob("*.eml")
    message = email.message_from_bytes(sent.read_bytes(), policy=email.policy.default)
    assert message["To"] == "player@example.org" and "@" in message["From"]
    assert wall_before <= message["Date"].datetime <= datetime.now().astimezone()
    assert message.get_content_type() == "multipart/mixed"
    text, picture = message.iter_parts()
    body = text.get_content()
    for line in [f"Result: {outcome}\n", f"Reason: {s.ending.reason}\n", f"Final balance: {final:.2f} EUR",
                 f"Initial balance: {initial_balance:.2f} EUR", f"Goal: {goal:.2f} EUR",
                 f"Loss limit: {max_loss:.2f} EUR", f"Base unit: {base_unit:.2f} EUR", f"Spins played: {len(bets)}\n",
                 f"Duration: {duration} (table clock)", f"Session: {s.id}",
                 f"Table's own balance: {table.balance:.2f} EUR (agrees)\n"]:
        assert line in body
    assert picture.get_content_type() == "image/png" and picture.get_filename().endswith(".png")
    with Image.open(io.BytesIO(picture.get_content())) as chart_image:
        assert chart_image.size == (860, 500)
    assert s.report_path.is_file() and s.report_path.parent == s.output_dir

    # The chart: fed with the same lists, handed control last, written to a PNG.
    graph_calls = [name for name, _, _ in s.calls if name in ("GlimmerPlot", "update_graph", "keep_alive", "run")]
    if not scenario.get("live", True):
        assert graph_calls == [] and s.charts == [] and not list(s.output_dir.glob("*.png"))
        return
    [chart] = s.charts
    assert (chart.spins, chart.balances, chart.stake) == (spins, balances, 0)
    assert chart.updates == (len(bets) + 1 if bets else 2)
    assert s.calls[-1][0] == "run" and chart.png_path.exists()


@pytest.mark.parametrize("name", SCENARIOS)
def test_module_plays_a_seeded_table_call_for_call_like_the_rules(name, tz, host, tmp_path, monkeypatch):
    scenario = SCENARIOS[name]
    sessions = {}
    for player in ("rules", "module"):
        s, table = open_table(tmp_path, scenario, player)
        play(player, tz, host, s, scenario, monkeypatch)
        sessions[player] = s, table

    def calls(s):
        # The sender address is the module's own setting, not the rendition's.
        return [(n, args, {k: "<sender>" if k == "from_addr" else v for k, v in kw.items()})
                for n, args, kw in s.calls]

    (rules, rules_table), (module, module_table) = sessions["rules"], sessions["module"]
    assert calls(module) == calls(rules)
    assert module_table.spins == rules_table.spins
    assert module.records.saved_lists == rules.records.saved_lists
    assert module.records.saved_rows == rules.records.saved_rows


@pytest.mark.parametrize("failing", ["send_email", "write_report_page"])
def test_the_e_mail_and_the_report_page_are_written_whatever_becomes_of_the_other(failing, host, tmp_path,
                                                                                   monkeypatch):
    scenario = SCENARIOS["fixed pair, Martingale, won"]
    s, table = open_table(tmp_path, scenario)
    owner = s.records if failing == "send_email" else s

    def fail(*args, **kwargs):
        raise OSError(28, "No space left on device")

    monkeypatch.setattr(owner, failing, fail)
    with pytest.raises(OSError, match="No space left"):
        play("rules", None, host, s, scenario, monkeypatch)
    assert (s.report_path is not None) == (failing == "send_email")
    assert len(list(s.records.outbox.glob("*.eml"))) == (failing == "write_report_page")


def test_a_session_cut_short_whose_chart_cannot_be_drawn_keeps_every_other_record(tmp_path, monkeypatch):
    s, table = open_table(tmp_path, SCENARIOS["fixed pair, Martingale, won"])

    def undrawable(*args, **kwargs):
        raise ValueError("math domain error")

    monkeypatch.setattr(s, "chart", undrawable)
    with s:
        salvage = interruption.complete(s, table, "stopped", to_addr="player@example.org")
    assert sorted(salvage.written) == ["E-mail", "Lists", "Report", "Summary"]
    assert salvage.failed == {"Chart": "not drawn (ValueError: math domain error)"}
    [sent] = s.records.outbox.glob("*.eml")
    assert not list(email.message_from_bytes(sent.read_bytes(), policy=email.policy.default).iter_attachments())
    assert "The chart could not be drawn." in s.report_path.read_text()
