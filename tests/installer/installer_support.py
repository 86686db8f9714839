"""Paths and small helpers shared by the installer's tests."""

import os
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent.parent
HOST_UI = REPO / "sandbox" / "host_ui"
MODULE = "Add_strategy_Tarvin_Zedezor"


def native(text):
    """`text` as the installer writes it: with the platform's line endings."""
    return text.replace("\n", os.linesep).encode()


def lines_after(text, anchor, count):
    """The first line of `text` holding `anchor`, and the `count` lines after it."""
    lines = text.splitlines(keepends=True)
    at = next(i for i, line in enumerate(lines) if anchor in line)
    return lines[at], "".join(lines[at + 1:at + 1 + count])
