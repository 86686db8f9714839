"""zedezor analyze --report: one page, opened offline in a real browser
(Debian's Chromium, headless, driven by Playwright): the tables and every
picture, with nothing fetched. A screenshot goes to test-artifacts/exact/."""

import sys
from pathlib import Path

import pytest

import zedezor_exact
from zedezor_exact.__main__ import main

ARTIFACTS = Path(__file__).resolve().parents[2] / "test-artifacts" / "exact"


@pytest.mark.browser
def test_the_page_shows_every_section_offline(tmp_path, capsys):
    pytest.importorskip("matplotlib")
    from headless_browser import chromium

    page_file = tmp_path / "analysis.html"
    status = main(["analyze", "--balance", "100", "--goal", "10", "--max-loss", "30",
                   "--base-units", "0.5:2:0.5,1e-12", "--sessions", "500", "--seed", "1",
                   "--repeat", "20", "--goals", "5:25:5", "--report", str(page_file)])
    assert status == 1  # 1e-12 is refused, and the page says so
    assert f"report written to {page_file}" in capsys.readouterr().out
    best = zedezor_exact.rank_base_units([0.5, 1.0, 1.5, 2.0], 100, 10, 30)[0]

    with chromium() as browser:
        page = browser.new_page(viewport={"width": 1200, "height": 900})
        fetched, errors = [], []
        page.route("**/*", lambda route: (fetched.append(route.request.url), route.continue_())
                   if not route.request.url.startswith("file:") else route.continue_())
        page.on("pageerror", lambda error: errors.append(str(error)))
        page.goto(page_file.as_uri())
        page.wait_for_load_state("load")
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        page.screenshot(path=str(ARTIFACTS / "report.png"), full_page=True)
        shown = page.evaluate("""() => ({
            title: document.title,
            headings: [...document.querySelectorAll('h2')].map(h => h.textContent),
            candidates: [...document.querySelectorAll('#candidates ~ table')][0].querySelectorAll('tbody tr').length,
            best: [...document.querySelectorAll('tr.best td')].map(td => td.textContent),
            images: [...document.images].map(img => [img.complete, img.naturalWidth, img.alt]),
            text: document.body.innerText,
        })""")

    assert fetched == [] and errors == []
    assert shown["title"].startswith("Exact analysis: balance 100, goal 10, max loss 30")
    assert shown["headings"] == ["Session", "Candidates", "The bound and flat betting", "The cost",
                                 "Playing it again", "The landscape"]
    assert f"{100 * zedezor_exact.best_chance(100, 10, 30):.4f} %" in shown["text"]
    assert f"{best.odds.loss_per_hour():,.2f}" in shown["text"]
    assert shown["candidates"] == 5
    assert shown["best"][:3] == [str(float(best.base_unit)), "yes", f"{best.odds.percentage:.4f} %"]
    assert len(shown["images"]) == 4 and all(complete and width > 500 for complete, width, _ in shown["images"])
    assert "opening stake" in shown["text"]  # the refusal, named
    assert "down 30 or more" in shown["text"] and "Best cell: base unit" in shown["text"]


def test_a_report_without_matplotlib_is_refused_before_the_work(tmp_path, capsys, monkeypatch):
    monkeypatch.setitem(sys.modules, "matplotlib", None)  # import fails
    monkeypatch.delitem(sys.modules, "zedezor_exact.plot", raising=False)
    monkeypatch.delattr(zedezor_exact, "plot", raising=False)
    status = main(["analyze", "--balance", "100", "--goal", "10", "--max-loss", "30", "--base-units", "1",
                   "--report", str(tmp_path / "a.html")])
    out, err = capsys.readouterr()
    assert status == 2 and out == "" and not (tmp_path / "a.html").exists()
    assert err.startswith("zedezor: error: argument --report: needs matplotlib")
