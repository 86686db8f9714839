"""The command's examples in README.md and docs/reference.md, run as written.

An example is a ```sh block whose `zedezor ...` line is followed at once by
a ```text or ```json block: its output. Text must match line for line; a
documented line holding "…" stands for any text in its place (what varies
from run to run). A JSON block is a part of the document: each key it shows
has that value, a list ending in "..." shows only its first items, and an
object's "...": "..." stands for the keys left out; figures agree to
twelve digits (a solver's change may move the last). Every other `zedezor`
line in a ```sh block must at least parse."""

import json
import re
import shlex
import subprocess
import sys
from pathlib import Path

import pytest

from zedezor_exact.command.args import parse

REPO = Path(__file__).resolve().parents[2]
DOCS = [REPO / "README.md", REPO / "docs" / "reference.md"]
BLOCK = re.compile(r"```(\w+)\n(.*?)```", re.S)


def examples():
    """(file, command line, output kind or None, output text or None) for every zedezor line of an sh block."""
    found = []
    for path in DOCS:
        blocks = list(BLOCK.finditer(path.read_text()))
        for index, block in enumerate(blocks):
            if block.group(1) != "sh":
                continue
            text = block.group(2).replace("\\\n", " ")
            lines = [line.split("  #")[0].strip() for line in text.splitlines()]
            commands = [line for line in lines if line.startswith("zedezor ")]
            following = blocks[index + 1] if index + 1 < len(blocks) else None
            shown = (following is not None and following.group(1) in ("text", "json")
                     and path.read_text()[block.end():following.start()].strip() == "")
            for number, line in enumerate(commands):
                last = number == len(commands) - 1
                found.append((path.name, line, following.group(1) if shown and last else None,
                              following.group(2) if shown and last else None))
    return found


EXAMPLES = examples()


def test_the_docs_have_examples_with_their_output():
    assert sum(kind is not None for *_, kind, _ in EXAMPLES) >= 4


def matches(shown, actual):
    """Whether the actual JSON value has every part the documented one shows."""
    if isinstance(shown, dict):
        keys = [key for key in shown if key != "..."]
        if "..." not in shown and set(keys) != set(actual):
            return False
        return isinstance(actual, dict) and all(key in actual and matches(shown[key], actual[key]) for key in keys)
    if isinstance(shown, list):
        if shown and shown[-1] == "...":
            return isinstance(actual, list) and len(actual) >= len(shown) - 1 and all(
                matches(a, b) for a, b in zip(shown[:-1], actual))
        return isinstance(actual, list) and len(shown) == len(actual) and all(map(matches, shown, actual))
    if isinstance(shown, str) and shown.endswith("..."):
        return isinstance(actual, str) and actual.startswith(shown[:-3])
    if isinstance(shown, float) and isinstance(actual, float):
        return shown == pytest.approx(actual, rel=1e-12, abs=1e-300)
    return shown == actual


def line_matches(shown, actual):
    if "…" not in shown:
        return shown == actual
    return re.fullmatch(".*".join(re.escape(part) for part in shown.split("…")), actual) is not None


@pytest.mark.parametrize("name, line, kind, output",
                         [example for example in EXAMPLES if example[2] is not None],
                         ids=lambda value: value if isinstance(value, str) and value.startswith("zedezor") else "")
def test_an_example_prints_what_the_docs_show(name, line, kind, output, tmp_path):
    argv = shlex.split(line)[1:]
    result = subprocess.run([sys.executable, "-m", "zedezor_exact", *argv], capture_output=True, text=True,
                            cwd=tmp_path, timeout=300)
    assert result.returncode in (0, 1), result.stderr
    if kind == "json":
        assert matches(json.loads(output), json.loads(result.stdout)), result.stdout
    else:
        shown, printed = output.rstrip("\n").splitlines(), result.stdout.rstrip("\n").splitlines()
        assert len(shown) == len(printed) and all(map(line_matches, shown, printed)), result.stdout


@pytest.mark.parametrize("name, line", [(name, line) for name, line, kind, _ in EXAMPLES if kind is None])
def test_every_other_example_is_a_command_line_the_command_takes(name, line, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # where the example's files would go
    argv = shlex.split(line)[1:]
    parse(argv[: argv.index(">")] if ">" in argv else argv)  # not the shell's redirection
