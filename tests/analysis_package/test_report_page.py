"""zedezor analyze --report: one page, opened offline in a real browser
(Debian's Chromium, headless, driven by Playwright): the tables and every
picture, with nothing fetched; the answer first in a player's words, no
internal keys, nothing of estimates where there are none. Screenshots go
to test-artifacts/exact/report-laptop.png, report-phone.png and
report-no-estimate.png."""

import sys
from pathlib import Path

import pytest

import path_oracle
import zedezor_exact
from zedezor_exact.__main__ import main

ARTIFACTS = Path(__file__).resolve().parents[2] / "test-artifacts" / "exact"


# Words of the package's own that a player should never read.
INTERNAL_KEYS = ("chance best candidate", "house edge percent", "chance_", "expected_loss", "loss per hour",
                 "max_loss", "spins_per_hour", "best_base_unit")


def open_page(page_file, width, name):
    """The page in Chromium at `width` pixels, screenshot to test-artifacts/exact/report-NAME.png:
    what was fetched, the page's errors and what it shows."""
    from headless_browser import chromium

    with chromium() as browser:
        page = browser.new_page(viewport={"width": width, "height": 900})
        fetched, errors = [], []
        page.route("**/*", lambda route: (fetched.append(route.request.url), route.continue_())
                   if not route.request.url.startswith("file:") else route.continue_())
        page.on("pageerror", lambda error: errors.append(str(error)))
        page.goto(page_file.as_uri())
        page.wait_for_load_state("load")
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        page.screenshot(path=str(ARTIFACTS / f"report-{name}.png"), full_page=True)
        shown = page.evaluate("""() => ({
            title: document.title,
            headings: [...document.querySelectorAll('h2')].map(h => h.textContent),
            answer: document.querySelector('ul.answer') ? document.querySelector('ul.answer').innerText : '',
            candidates: document.querySelector('#candidates ~ div table').querySelectorAll('tbody tr').length,
            best: [...document.querySelectorAll('tr.best td')].map(td => td.textContent),
            images: [...document.images].map(img => [img.complete, img.naturalWidth, img.alt]),
            wider: document.documentElement.scrollWidth > window.innerWidth,
            text: document.body.innerText,
        })""")
    assert fetched == [] and errors == []
    return shown


@pytest.mark.browser
@pytest.mark.parametrize("width, name", [(1280, "laptop"), (390, "phone")])
def test_the_page_answers_first_in_a_players_words(tmp_path, capsys, width, name):
    pytest.importorskip("matplotlib")
    page_file = tmp_path / "analysis.html"
    status = main(["analyze", "--balance", "100", "--goal", "10", "--max-loss", "30",
                   "--base-units", "0.5:2:0.5,1e-12", "--sessions", "500", "--seed", "1",
                   "--repeat", "20", "--goals", "5:25:5", "--report", str(page_file)])
    assert status == 1  # 1e-12 is refused, and the page says so
    assert f"report written to {page_file}" in capsys.readouterr().out
    best = zedezor_exact.rank_base_units([0.5, 1.0, 1.5, 2.0], 100, 10, 30)[0]
    assert best.base_unit == 2.0  # small enough for the oracle to walk every path of its spins
    # The figures of the answer, worked out independently of the engine.
    session, spins, left_out = path_oracle.strategy(2.0, 100, 10, 30)
    assert left_out < 1e-12
    chance = sum(p for balance, p in session.items() if balance >= 110)
    loss = 100 - sum(balance * p for balance, p in session.items())
    flat_session, _, _ = path_oracle.flat(2.0, 100, 10, 30)
    flat_chance = sum(p for balance, p in flat_session.items() if balance >= 110)
    flat_loss = 100 - sum(balance * p for balance, p in flat_session.items())
    ten_ahead = sum(p for total, p in path_oracle.sessions(session, 100, 10).items() if total > 0)

    shown = open_page(page_file, width, name)
    assert shown["title"].startswith("Exact analysis: balance 100, goal 10, max loss 30")
    assert shown["headings"] == ["The answer", "How often does each base unit reach the goal?",
                                 "What does a session cost?", "Could any betting do better?",
                                 "What if you play again and again?", "Which goal, which base unit?",
                                 "The session analysed"]
    # The answer: every figure of it against the package's own solves.
    answer = shown["answer"]
    assert f"base unit 2.0" in answer and f"{100 * chance:.2f} %" in answer
    assert f"loses {loss:,.2f}" in answer and f"{loss / spins * 40:,.2f} an hour" in answer
    assert f"ahead in total {100 * ten_ahead:.2f} %" in answer
    often = "more often" if flat_chance > chance + 1e-12 else ("less often" if flat_chance < chance - 1e-12
                                                               else "as often")
    loses = "more" if flat_loss > loss + 1e-12 else "less" if flat_loss < loss - 1e-12 else "as much"
    assert (f"Flat betting of the same opening stake reaches the goal {often} ({100 * flat_chance:.2f} %) "
            f"and loses {loses} ({flat_loss:,.2f} a session)") in answer
    assert f"{100 * zedezor_exact.best_chance(100, 10, 30):.2f} %" in answer
    assert shown["candidates"] == 5
    assert shown["best"][:3] == [str(float(best.base_unit)), "yes", f"{best.odds.percentage:.4f} %"]
    assert len(shown["images"]) == 4 and all(complete and width > 500 for complete, width, _ in shown["images"])
    assert "opening stake" in shown["text"]  # the refusal, named
    assert "down 30 or more" in shown["text"] and "no other cell reaches the goal more often" in shown["text"]
    assert "simulated" in shown["text"]
    assert not any(key in shown["text"] for key in INTERNAL_KEYS), [k for k in INTERNAL_KEYS if k in shown["text"]]
    assert not shown["wider"]  # nothing wider than the screen: wide tables and pictures scroll in place


@pytest.mark.browser
def test_without_estimates_the_page_says_nothing_of_them_and_where_its_goal_came_from(tmp_path, capsys):
    pytest.importorskip("matplotlib")
    page_file = tmp_path / "analysis.html"
    assert main(["analyze", "--balance", "100", "--max-loss", "30", "--base-units", "0.5,1,2", "--no-estimate",
                 "--goals", "5:25:5", "--report", str(page_file)]) == 0
    shown = open_page(page_file, 1280, "no-estimate")
    assert not any(word in shown["text"].lower() for word in ("estimate", "simulat", "95 %"))
    assert "The table's goal, 5, is that of the landscape's cell of the highest chance (--goal not given)" \
        in shown["text"]


def test_a_report_without_matplotlib_is_refused_before_the_work(tmp_path, capsys, monkeypatch):
    monkeypatch.setitem(sys.modules, "matplotlib", None)  # import fails
    monkeypatch.delitem(sys.modules, "zedezor_exact._plot", raising=False)
    monkeypatch.delattr(zedezor_exact, "_plot", raising=False)
    status = main(["analyze", "--balance", "100", "--goal", "10", "--max-loss", "30", "--base-units", "1",
                   "--report", str(tmp_path / "a.html")])
    out, err = capsys.readouterr()
    assert status == 2 and out == "" and not (tmp_path / "a.html").exists()
    assert err.startswith("zedezor: error: argument --report: needs matplotlib")
