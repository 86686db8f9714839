"""The zedezor command as a user gets it: the release wheel, installed with
its plot extra but not the `host` extra by pip into a fresh virtual
environment, from wheels only, and run from an empty folder with no display,
no host modules and no repository files on the path. One environment for the
whole module (installing takes a minute)."""

import json
import os
import subprocess
import sys

import pytest

from packaging_support import run

# What the `host` extra brings for the strategy module's load, none of which
# the analysis uses: desktop automation and input packages (evdev among them,
# which only comes as source and needs a C compiler and kernel headers).
DESKTOP_PACKAGES = {
    "pyautogui", "pymsgbox", "pytweening", "pyscreeze", "pygetwindow", "mouseinfo", "pyrect", "pyperclip",
    "pynput", "evdev", "python-xlib", "python3-xlib",
}

pytestmark = pytest.mark.packaging


@pytest.fixture(scope="module")
def installed(tmp_path_factory, wheel):
    """(the environment's python, a bare environment to run in, an empty folder)."""
    root = tmp_path_factory.mktemp("installed")
    venv = root / "venv"
    run([sys.executable, "-m", "venv", venv])
    # Wheels only: anything that would have to be built from source fails the install.
    run([venv / "bin" / "python", "-m", "pip", "install", "-q", "--only-binary=:all:", f"{wheel}[plot]"])
    env = {key: value for key, value in os.environ.items()
           if key not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "PYTHONPATH", "PYTHONHOME", "VIRTUAL_ENV")}
    work = root / "work"
    work.mkdir()
    return venv / "bin" / "python", env, work


def installed_names(python):
    out = run([python, "-m", "pip", "list", "--format=json"]).stdout
    return {entry["name"].lower().replace("_", "-") for entry in json.loads(out)}


def test_plain_install_is_the_package_numpy_and_the_progress_bar(installed, wheel):
    python, env, work = installed
    # what pip would install for the wheel alone, into an empty environment
    report = run([python, "-m", "pip", "install", "-q", "--dry-run", "--ignore-installed", "--report", "-", wheel],
                 cwd=work, env=env).stdout
    names = {item["metadata"]["name"].lower() for item in json.loads(report)["install"]}
    assert names == {"tarvin-zedezor", "numpy", "tqdm"}


def test_no_desktop_package_is_installed_and_the_strategy_module_names_its_extra(installed):
    python, env, work = installed
    names = installed_names(python)
    assert "tarvin-zedezor" in names and "matplotlib" in names
    assert not DESKTOP_PACKAGES & names
    # With empty stand-ins for the host's modules, the strategy module's load
    # stops at the first package of the extra (Pillow comes with matplotlib).
    host = work.parent / "host"
    host.mkdir()
    for name in ("Rondavo", "Oddslate", "Glimmerplot"):
        (host / f"{name}.py").write_text("")
    result = subprocess.run([str(python), "-c", "import Tarvin_Zedezor"], capture_output=True, text=True,
                            cwd=work, env={**env, "PYTHONPATH": str(host)}, timeout=60)
    assert result.returncode == 1
    assert result.stderr.endswith(
        "ModuleNotFoundError: No module named 'imageio'\n"
        "Tarvin_Zedezor needs the packages of the 'host' extra: pip install 'tarvin-zedezor[host]'\n"), result.stderr
    assert "init Tarvin_Zedezor" in result.stderr


def test_answers_with_the_estimate_repeated_play_and_a_plot(installed):
    python, env, work = installed
    command = python.parent / "zedezor"
    result = run([command, "analyze", "--balance", "1000", "--goal", "100", "--max-loss", "500",
                  "--base-units", "0.5:2:0.5,5", "--seed", "7", "--repeat", "5", "--json", "--plot", "landscape.pdf"],
                 cwd=work, env=env)
    document = json.loads(result.stdout)
    assert document["best_base_unit"] is not None
    assert [row["sessions"] for row in document["repeat"]["rows"]] == [1, 5]
    assert all(0 < row["chance_ahead"] < 1 for row in document["repeat"]["rows"])
    for candidate in document["candidates"]:
        assert candidate["errors"] == []
        exact, found = candidate["exact"], candidate["estimate"]
        assert found["sessions"] == 10000 and 0 < exact["chance"] < 1
        # the exact chance sits in the estimate's interval, give or take
        assert found["low"] - 2 < 100 * exact["chance"] < found["high"] + 2
    assert (work / "landscape.pdf").read_bytes().startswith(b"%PDF")


def test_refuses_a_negative_balance_in_one_line(installed):
    python, env, work = installed
    command = python.parent / "zedezor"
    result = subprocess.run([str(command), "analyze", "--balance", "-1000", "--goal", "100", "--max-loss", "500",
                             "--base-units", "1"], capture_output=True, text=True, cwd=work, env=env, timeout=60)
    assert result.returncode == 2 and result.stdout == ""
    assert result.stderr == "zedezor: error: argument --balance: must be more than 0, not '-1000'\n"


def test_repeated_play_the_landscape_and_the_report_page(installed):
    python, env, work = installed
    command = python.parent / "zedezor"
    result = run([str(command), "analyze", "--balance", "1000", "--max-loss", "500", "--base-units", "1,2,5",
                  "--no-estimate", "--repeat", "20", "--goals", "50:150:50", "--json", "--report", "page.html"],
                 cwd=work, env=env)
    document = json.loads(result.stdout)
    assert [row["sessions"] for row in document["repeat"]["rows"]] == [1, 5, 10, 20]
    assert document["landscape"]["values"] == [50, 100, 150] and len(document["landscape"]["cells"]) == 9
    page = (work / "page.html").read_text()
    assert page.count("data:image/png;base64,") == 4 and "What if you play again and again?" in page
