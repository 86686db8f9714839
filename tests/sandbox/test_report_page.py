"""The session report page in a real browser (Debian's Chromium, headless,
driven by Playwright; no browser is downloaded): the outcome and its reason,
the chart, the analysis and the journal of every spin. A screenshot of each
page goes to test-artifacts/sandbox/."""

from types import SimpleNamespace

import pytest
from headless_browser import chromium

import live_rules
import sandbox
from sandbox_cases import CASINO, CURRENCY, REPO, TABLE, VERSION
from sandbox.terms import Terms

pytestmark = pytest.mark.browser

ARTIFACTS = REPO / "test-artifacts" / "sandbox"

SESSIONS = {
    "lost": (Terms(1, 100, 50, 100, "Groups C and D", live_rules.PROGRESSIONS[0]), 4),
    "no spin": (Terms(1, 100, 50, 5, "Groups A and B", live_rules.PROGRESSIONS[1]), 2),
}


@pytest.fixture(scope="module")
def browser():
    with chromium() as browser:
        yield browser


def played(host, tmp_path, terms, seed):
    """A whole session played by the rules on a seeded table; its session and table."""
    s = sandbox.Session(tmp_path / "out", chart_window=False, terms=terms, currency=CURRENCY)
    table = s.add_table(CASINO, TABLE, currency=CURRENCY, version=VERSION, bankroll=terms.initial_balance, seed=seed)
    env = SimpleNamespace(Rondavo=host.Rondavo, Glimmerplot=host.Glimmerplot, time=s.clock)
    with s:
        live_rules.play(env, CASINO, TABLE, CURRENCY, terms.base_unit, terms.initial_balance, terms.goal,
                        terms.max_loss, [terms.group, terms.progression], "player@example.org", VERSION, True)
    return s, table


@pytest.mark.parametrize("name", SESSIONS)
def test_report_page_shows_outcome_reason_chart_analysis_and_every_spin(name, browser, host, tmp_path):
    terms, seed = SESSIONS[name]
    s, table = played(host, tmp_path, terms, seed)
    outcome = s.records.saved_rows[-1][7]
    page = browser.new_page(viewport={"width": 1000, "height": 900})
    errors = []
    page.on("pageerror", lambda error: errors.append(str(error)))
    page.on("console", lambda message: errors.append(message.text) if message.type == "error" else None)
    page.goto(s.report_path.as_uri())
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    page.screenshot(path=str(ARTIFACTS / f"report-{name.replace(' ', '-')}.png"), full_page=True)

    shown = page.evaluate("""() => ({
        title: document.title,
        outcome: document.querySelector('#outcome').textContent,
        reason: document.querySelector('.reason').textContent,
        chart: [document.querySelector('#chart').complete, document.querySelector('#chart').naturalWidth],
        summary: Object.fromEntries([...document.querySelectorAll('#summary tr')].map(
            row => [row.cells[0].textContent, row.cells[1].textContent])),
        analysis: [...document.querySelectorAll('#analysis th')].map(cell => cell.textContent),
        journal: [...document.querySelectorAll('#journal tbody tr')].map(
            row => [...row.cells].map(cell => cell.textContent)),
    })""")
    page.close()
    assert errors == []
    assert s.id in shown["title"] and shown["outcome"] == outcome and shown["reason"] == s.ending.reason
    assert shown["chart"] == [True, 860]
    assert shown["summary"]["Loss limit"] == f"{terms.max_loss:.2f} EUR (floor {terms.floor:.2f})"
    assert shown["summary"]["Spins played"] == str(len(table.bets))
    assert "Chance of reaching the goal" in shown["analysis"]
    assert len(shown["journal"]) == len(table.spins)
    for row, spin in zip(shown["journal"], table.spins):
        assert row[:6] == ["" if spin.bet is None else str(spin.bet), str(spin.index), str(spin.number),
                           f"{spin.stake:,.2f}", "no bet" if spin.bet is None else "won" if spin.payout else "lost",
                           f"{spin.balance:,.2f}"]
