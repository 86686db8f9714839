"""The release files: a manylinux wheel that a fresh virtual environment
installs from its file alone (dependencies from the package index), where,
with the `host` extra, all three modules load and compute what the
development build computes."""

import json
import os
import random
import re
import shutil
import zipfile
from pathlib import Path

import pytest

from packaging_support import HOST_DIR, REPO, run

pytestmark = pytest.mark.packaging

MODULES = ("Tarvin_Zedezor", "Add_strategy_Tarvin_Zedezor", "zedezor_exact")


def test_wheel_is_manylinux_with_licence_modules_and_freezing_hooks(wheel):
    assert re.fullmatch(r"tarvin_zedezor-[^-]+-cp312-cp312-manylinux_2_\d+_x86_64\.whl", wheel.name), wheel.name
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        info = next(n for n in names if n.endswith(".dist-info/METADATA"))
        metadata = archive.read(info).decode()
        entry_points = archive.read(info.replace("METADATA", "entry_points.txt")).decode()
    for module in ("Tarvin_Zedezor", "Add_strategy_Tarvin_Zedezor", "zedezor_exact/_core"):
        assert any(re.fullmatch(rf"{module}\.cpython-312-x86_64-linux-gnu\.so", n) for n in names), module
    assert any(n.endswith(".dist-info/licenses/LICENSE") for n in names)
    for hook in ("Tarvin_Zedezor", "Add_strategy_Tarvin_Zedezor"):
        assert f"_tarvin_zedezor_pyinstaller/hook-{hook}.py" in names
    assert "hook-dirs = _tarvin_zedezor_pyinstaller:get_hook_dirs" in entry_points
    assert {"License-Expression: MIT", "Provides-Extra: host", "Provides-Extra: plot"} <= set(metadata.splitlines())
    assert "# Tarvin Zedezor" in metadata  # the README is the long description


PROBE = """
import json, random, sys
import Tarvin_Zedezor, Add_strategy_Tarvin_Zedezor, zedezor_exact
random.seed(11)
print(json.dumps({
    "files": {m: sys.modules[m].__file__ for m in %r},
    "sessions": [Tarvin_Zedezor.Tarvin_Zedezor_Simulator(1, 100, 50, 100) for _ in range(20)],
    "chance": zedezor_exact.session_odds(1, 1000, 100, 500).chance,
}))
"""


def test_fresh_venv_installs_the_wheel_and_loads_all_three(wheel, fresh_venv, tmp_path, tz):
    run([fresh_venv, "-m", "pip", "install", "-q", f"{wheel}[host]"])
    run([fresh_venv, "-m", "pip", "check"])
    # The installer patches the page in sys._MEIPASS when set: give it a copy.
    ui = tmp_path / "ui"
    shutil.copytree(REPO / "sandbox" / "host_ui", ui)
    probe = f"import sys; sys._MEIPASS = {str(ui)!r}\n" + PROBE % (MODULES,)
    # Only the sandbox host on the path, and the X display for the strategy module's imports.
    env = {k: v for k, v in os.environ.items() if k in ("DISPLAY", "XAUTHORITY", "HOME", "PATH")}
    out = run([fresh_venv, "-c", probe], cwd=tmp_path, env={**env, "PYTHONPATH": f"{HOST_DIR}:{REPO}"})
    loaded = json.loads(out.stdout)

    venv = fresh_venv.parent.parent
    assert all(venv in Path(f).parents for f in loaded["files"].values()), loaded["files"]
    random.seed(11)
    assert loaded["sessions"] == [tz.Tarvin_Zedezor_Simulator(1, 100, 50, 100) for _ in range(20)]
    assert abs(loaded["chance"] - 0.7463) < 1e-4
    assert "toggleTarvinZedezorOptions" in (ui / "scripts.js").read_text()

