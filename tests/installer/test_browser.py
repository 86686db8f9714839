"""The sample host page, patched by the installer, in a real browser
(Debian's Chromium, headless, driven by Playwright; no browser is ever
downloaded). A screenshot of each state goes to test-artifacts/installer/."""

import json
import shutil

import pytest
from headless_browser import chromium

from installer_support import HOST_UI, REPO

pytestmark = pytest.mark.browser

ARTIFACTS = REPO / "test-artifacts" / "installer"

GROUPS = "#option_menu_Tarvin_Zedezor_group"
PROG = "#option_menu_Tarvin_Zedezor_prog"
GROUPS_BOX = "#option_menu_tarvin_zedezor_groups_container"
PROG_BOX = "#option_menu_Tarvin_Zedezor_prog_container"
STRATEGY = "#option_menu_strategy"


@pytest.fixture(scope="module")
def browser():
    with chromium() as browser:
        yield browser


@pytest.fixture
def patched_page(host_dir, import_installer):
    """A copy of the sample host files, patched by importing the installer."""
    for name in ("index.html", "scripts.js", "style.css"):
        shutil.copy2(HOST_UI / name, host_dir / name)
    out = import_installer(host_dir)
    assert out.stdout == ""
    return host_dir / "index.html"


@pytest.fixture
def page(browser, patched_page, request):
    context = browser.new_context(viewport={"width": 900, "height": 1100})
    page = context.new_page()
    errors = []
    page.on("pageerror", lambda error: errors.append(str(error)))
    page.on("console", lambda message: errors.append(message.text) if message.type == "error" else None)
    page.goto(patched_page.as_uri())
    # Which fields the browser refused the form for, at the last attempt.
    page.evaluate("""() => {
        window.refusedFields = [];
        document.querySelectorAll('select, input').forEach(field =>
            field.addEventListener('invalid', () => window.refusedFields.push(field.id)));
    }""")
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    shots = iter(range(1, 100))
    page.shot = lambda state: page.screenshot(
        path=str(ARTIFACTS / f"{request.node.name}-{next(shots)}-{state}.png"), full_page=True)
    yield page
    context.close()
    assert errors == [], "the patched page reported script errors"


def state(page):
    """What the user sees and what the form would refuse."""
    return page.evaluate("""([groups, prog]) => {
        const g = document.querySelector(groups), p = document.querySelector(prog);
        const shown = el => el.offsetParent !== null;
        return {
            shown: [shown(g), shown(p)],
            required: [g.getAttribute('required'), p.getAttribute('required')],
            values: [g.value, p.value],
            labels: [g.selectedOptions[0].textContent, p.selectedOptions[0].textContent],
        };
    }""", [GROUPS, PROG])


def start(page):
    """Presses Start; returns the values handed over, or None when refused."""
    page.evaluate("""() => { window.refusedFields = []; const s = document.getElementById('form_status');
                              delete s.dataset.submitted; s.textContent = ''; }""")
    page.click("#start_button")
    if page.get_attribute("#form_status", "data-submitted") != "true":
        return None
    return json.loads(page.text_content("#form_status").removeprefix("Started with "))


def test_the_menus_offer_the_strategys_vocabulary(page):
    options = page.evaluate("""() => Object.fromEntries(['option_menu_strategy', 'option_menu_Tarvin_Zedezor_group',
        'option_menu_Tarvin_Zedezor_prog'].map(id => [id, [...document.getElementById(id).options]
        .map(o => [o.value, o.textContent.trim(), o.disabled])]))""")
    strategies = [value for value, _, _ in options["option_menu_strategy"]]
    assert strategies[strategies.index("Zenthar") + 1] == "Tarvin Zedezor"
    assert ["Tarvin Zedezor", "Tarvin Zedezor", False] in options["option_menu_strategy"]
    assert options["option_menu_Tarvin_Zedezor_group"] == [
        ["", "Choose your groups:", True],
        *[[f"Groups {a} and {b}", f"Group {a} and Group {b}", False]
          for a, b in ["AB", "AC", "AD", "BC", "BD", "CD"]],
        ["Tarvin change streets", "Choose the 2 last-missing groups", False],
    ]
    assert options["option_menu_Tarvin_Zedezor_prog"] == [
        ["", "Progression options:", True],
        ["Tarvin Zedezor Martingale", "Martingale", False],
        ["Tarvin Zedezor Fibonacci", "Fibonacci", False],
    ]
    assert state(page)["shown"] == [False, False]
    assert not page.is_visible(GROUPS_BOX) and not page.is_visible(PROG_BOX)
    page.shot("loaded")


def test_choosing_the_strategy_shows_both_menus_and_requires_them(page):
    page.select_option(STRATEGY, "Tarvin Zedezor")
    assert page.is_visible(GROUPS_BOX) and page.is_visible(PROG_BOX)
    assert state(page) == {
        "shown": [True, True], "required": ["required", "required"], "values": ["", ""],
        "labels": ["Choose your groups:", "Progression options:"],
    }
    page.shot("strategy-chosen")

    assert start(page) is None
    assert page.evaluate("window.refusedFields") == ["option_menu_Tarvin_Zedezor_group", "option_menu_Tarvin_Zedezor_prog"]
    page.shot("refused-without-choices")

    page.select_option(GROUPS, "Tarvin change streets")
    assert start(page) is None
    assert page.evaluate("window.refusedFields") == ["option_menu_Tarvin_Zedezor_prog"]

    page.select_option(PROG, "Tarvin Zedezor Fibonacci")
    page.shot("both-chosen")
    handed_over = start(page)
    page.shot("handed-over")
    assert handed_over is not None, page.evaluate("window.refusedFields")
    assert handed_over["option_menu_strategy"] == "Tarvin Zedezor"
    assert handed_over["option_menu_Tarvin_Zedezor_group"] == "Tarvin change streets"
    assert handed_over["option_menu_Tarvin_Zedezor_prog"] == "Tarvin Zedezor Fibonacci"


@pytest.mark.parametrize("other", ["Zenthar", "Brisque"])
def test_choosing_another_strategy_hides_clears_and_drops_required(page, other):
    page.select_option(STRATEGY, "Tarvin Zedezor")
    page.select_option(GROUPS, "Groups B and D")
    page.select_option(PROG, "Tarvin Zedezor Martingale")
    page.shot("strategy-chosen")

    page.select_option(STRATEGY, other)
    assert not page.is_visible(GROUPS_BOX) and not page.is_visible(PROG_BOX)
    assert state(page) == {
        "shown": [False, False], "required": [None, None], "values": ["", ""],
        "labels": ["Choose your groups:", "Progression options:"],
    }
    page.shot(f"{other.lower()}-chosen")

    if other == "Brisque":
        # The host's own strategy still works beside ours: its field shows and is required.
        assert page.is_visible("#brisque_center_input")
        assert start(page) is None
        assert page.evaluate("window.refusedFields") == ["brisque_center_input"]
        page.fill("#brisque_center_input", "17")
    handed_over = start(page)
    page.shot("handed-over")
    assert handed_over is not None, page.evaluate("window.refusedFields")
    assert handed_over["option_menu_strategy"] == other
    assert "option_menu_Tarvin_Zedezor_group" not in handed_over
    assert "option_menu_Tarvin_Zedezor_prog" not in handed_over

    # and back: the menus come back empty, and required again
    page.select_option(STRATEGY, "Tarvin Zedezor")
    assert state(page)["required"] == ["required", "required"] and state(page)["values"] == ["", ""]
    assert start(page) is None
    page.shot("back-to-the-strategy")
