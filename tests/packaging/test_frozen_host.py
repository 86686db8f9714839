"""The sample host frozen by PyInstaller, in one-folder and one-file form:
both strategy modules load from inside the bundle, the seeded session plays
exactly as it does unfrozen, and the installer patches the page and script
in the bundle's resource folder."""

import json
import os
import sys
from pathlib import Path

import pytest

from packaging_support import REPO, require_modules, run

pytestmark = pytest.mark.packaging

sys.path.insert(0, str(REPO / "tests" / "installer"))
from installer_support import lines_after  # noqa: E402
from installer_texts import CALL_ANCHOR, CODE1, CODE2, CODE3, CODE4, INPUT_ANCHOR, OPTION_ANCHOR, RESET_ANCHOR  # noqa: E402

APP = REPO / "tools" / "frozen_host" / "host_app.py"
FORMS = ("onedir", "onefile")


def expected_patch():
    """The sample page and script with the installer's four texts where they belong."""
    page = (REPO / "sandbox" / "host_ui" / "index.html").read_text()
    script = (REPO / "sandbox" / "host_ui" / "scripts.js").read_text()
    option, _ = lines_after(page, OPTION_ANCHOR, 1)
    field, container_end = lines_after(page, INPUT_ANCHOR, 1)
    call, _ = lines_after(script, CALL_ANCHOR, 1)
    reset, function_end = lines_after(script, RESET_ANCHOR, 3)
    page = page.replace(option, option[:-1] + CODE1, 1)
    page = page.replace(field + container_end, field + container_end + CODE2 + container_end, 1)
    script = script.replace(call, call[:-1] + CODE3, 1)
    script = script.replace(reset + function_end, reset + function_end + CODE4 + function_end, 1)
    return {"index.html": page, "scripts.js": script}


def clean_env():
    """The caller's environment without a Python path: what the program
    imports must come from the bundle (or, unfrozen, from its own set-up)."""
    return {k: v for k, v in os.environ.items() if not k.startswith("PYTHON")}


def play(command, out):
    run([*command, out], env=clean_env(), timeout=300)
    return json.loads((out / "result.json").read_text())


@pytest.fixture(scope="session")
def programs(tmp_path_factory):
    """Both frozen forms of the host, built once per test session."""
    require_modules("PyInstaller")
    out = tmp_path_factory.mktemp("frozen")
    run([sys.executable, REPO / "tools" / "freeze_host.py", out], env=clean_env(), timeout=1200)
    return {"onedir": out / "dist" / "onedir" / "tz-host" / "tz-host", "onefile": out / "dist" / "onefile" / "tz-host"}


@pytest.fixture(scope="session")
def unfrozen(tmp_path_factory):
    return play([sys.executable, APP], tmp_path_factory.mktemp("unfrozen"))


@pytest.mark.parametrize("form", FORMS)
def test_frozen_host_plays_and_installs_as_unfrozen(programs, unfrozen, form, tmp_path):
    frozen = play([programs[form]], tmp_path)

    assert frozen["frozen"] and not unfrozen["frozen"]
    resources = Path(frozen["resources"])
    for module in ("Tarvin_Zedezor", "Add_strategy_Tarvin_Zedezor", "Rondavo", "numpy"):
        assert resources in Path(frozen["modules"][module]).parents, (module, frozen["modules"][module])
    if form == "onedir":  # the one-file program's resource folder is gone once it exits
        assert resources == programs[form].parent / "_internal"
        assert CODE1 in (resources / "index.html").read_text()

    assert frozen["session"] == unfrozen["session"]
    assert frozen["session"]["summary"][-2] in ("Won", "Lost", "Table Limit", "Tied")
    assert frozen["installer_printed"] == unfrozen["installer_printed"] == ""

    for name, text in expected_patch().items():
        assert (tmp_path / "patched" / name).read_text() == text, name
