"""The undo recipe of docs/reference.md, run as written on the sample host
files: it takes out every copy the installer put in, leaving the host's own
lines and the inserted texts' blank lines."""

import re
import shutil
import sys
import textwrap

import pytest

from packaging_support import REPO, run

pytestmark = pytest.mark.packaging

REFERENCE = REPO / "docs" / "reference.md"


def undo_recipe():
    text = REFERENCE.read_text()
    section = text[text.index("#### Undoing the install"):]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def test_documented_undo_removes_every_installed_copy(tmp_path):
    for name in ("index.html", "scripts.js"):
        shutil.copy(REPO / "sandbox" / "host_ui" / name, tmp_path / name)
    bundle = f"import sys; sys._MEIPASS = {str(tmp_path)!r}\n"
    install = bundle + "import Add_strategy_Tarvin_Zedezor\n"
    for _ in range(2):
        run([sys.executable, "-c", install], cwd=tmp_path)
    # The recipe's own import installs a third copy before removing them all.
    out = run([sys.executable, "-c", bundle + textwrap.dedent(undo_recipe())], cwd=tmp_path)
    assert out.stdout == ""

    for name, blank_lines_per_install in (("index.html", 2), ("scripts.js", 1)):
        original = (REPO / "sandbox" / "host_ui" / name).read_text().splitlines()
        undone = (tmp_path / name).read_text().splitlines()
        assert [line for line in undone if line.strip()] == [line for line in original if line.strip()], name
        assert len(undone) - len(original) == 3 * blank_lines_per_install, name
        assert "Tarvin" not in "\n".join(undone)
