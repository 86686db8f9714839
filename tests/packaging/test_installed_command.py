"""The zedezor command as a user gets it: the release wheel, installed with
its plot extra by pip into a fresh virtual environment, run from an empty
folder with no display, no host modules and no repository files on the path.
One environment for the whole module (installing takes a minute)."""

import json
import os
import subprocess
import sys

import pytest

from packaging_support import run

pytestmark = pytest.mark.packaging


@pytest.fixture(scope="module")
def installed(tmp_path_factory, wheel):
    """(the command's path, a bare environment to run it in, an empty folder)."""
    root = tmp_path_factory.mktemp("installed")
    venv = root / "venv"
    run([sys.executable, "-m", "venv", venv])
    run([venv / "bin" / "python", "-m", "pip", "install", "-q", f"{wheel}[plot]"])
    env = {key: value for key, value in os.environ.items()
           if key not in ("DISPLAY", "WAYLAND_DISPLAY", "PYTHONPATH", "PYTHONHOME", "VIRTUAL_ENV")}
    work = root / "work"
    work.mkdir()
    return venv / "bin" / "zedezor", env, work


def test_answers_with_the_estimate_and_a_plot(installed):
    command, env, work = installed
    result = run([str(command), "analyze", "--balance", "1000", "--goal", "100", "--max-loss", "500",
                  "--base-units", "0.5:2:0.5,5", "--seed", "7", "--json", "--plot", "landscape.pdf"],
                 cwd=work, env=env)
    document = json.loads(result.stdout)
    assert document["best_base_unit"] is not None
    for candidate in document["candidates"]:
        assert candidate["errors"] == []
        exact, found = candidate["exact"], candidate["estimate"]
        assert found["sessions"] == 10000 and 0 < exact["chance"] < 1
        # the exact chance sits in the estimate's interval, give or take
        assert found["low"] - 2 < 100 * exact["chance"] < found["high"] + 2
    assert (work / "landscape.pdf").read_bytes().startswith(b"%PDF")


def test_refuses_a_negative_balance_in_one_line(installed):
    command, env, work = installed
    result = subprocess.run([str(command), "analyze", "--balance", "-1000", "--goal", "100", "--max-loss", "500",
                             "--base-units", "1"], capture_output=True, text=True, cwd=work, env=env, timeout=60)
    assert result.returncode == 2 and result.stdout == ""
    assert result.stderr == "zedezor analyze: error: argument --balance: must be more than 0, not '-1000'\n"
