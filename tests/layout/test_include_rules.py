"""The layout's include rule: the engine includes only itself and pyframe,
pyframe only itself, and each extension's folder only itself, the engine and
pyframe; never another extension's folder. The engine's model is free of
Python: nothing under engine/model reaches a Python header, directly or
through what it includes."""

import re
import sysconfig
from pathlib import Path

import pytest

SRC = Path(__file__).resolve().parents[2] / "src"
# The folders every folder may include besides itself.
SHARED = {"pyframe": set(), "engine": {"pyframe"}}
EXTENSIONS = ("Tarvin_Zedezor", "Add_strategy_Tarvin_Zedezor", "zedezor_exact")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s*<([^>]+)>", re.MULTILINE)
PYTHON_HEADERS = Path(sysconfig.get_paths()["include"])


def allowed(folder):
    return {folder} | SHARED.get(folder, {"engine", "pyframe"})


def resolve(source, name, folder, src=SRC):
    """The file a quoted include names, searched as the build searches: the
    including file's folder, then the extension's own folder (its include
    directory; the engine and pyframe have none), then src/."""
    roots = [source.parent] + ([src / folder] if folder in EXTENSIONS else []) + [src]
    for root in roots:
        if (root / name).is_file():
            return (root / name).resolve()
    return None


def includes(folder):
    for source in sorted((SRC / folder).rglob("*")):
        if source.suffix in (".cpp", ".hpp", ".h"):
            for name in INCLUDE.findall(source.read_text()):
                yield source, name


@pytest.mark.parametrize("folder", sorted(SHARED) + list(EXTENSIONS))
def test_each_folder_includes_only_what_the_layout_allows(folder):
    assert (SRC / folder).is_dir()
    broken = []
    for source, name in includes(folder):
        found = resolve(source, name, folder)
        where = found.relative_to(SRC).parts[0] if found is not None else None
        if where not in allowed(folder):
            broken.append(f"{source.relative_to(SRC)}: #include \"{name}\" ({where or 'not found'})")
    assert not broken, "\n".join(broken)


def test_every_source_folder_is_a_room_of_the_layout():
    folders = {path.name for path in SRC.iterdir() if path.is_dir()}
    assert folders == set(SHARED) | set(EXTENSIONS)


def python_reached_from(folder, src=SRC):
    """Each path by which a file under `folder` (below `src`) reaches a
    Python header, following its quoted includes as the build finds them."""
    src = src.resolve()
    found = []
    for start in sorted((src / folder).rglob("*")):
        if start.suffix not in (".cpp", ".hpp", ".h"):
            continue
        seen = set()
        stack = [(start, [start])]
        while stack:
            source, chain = stack.pop()
            if source in seen:
                continue
            seen.add(source)
            text = source.read_text()
            for name in SYSTEM_INCLUDE.findall(text):
                if name == "Python.h" or (PYTHON_HEADERS / name).is_file():
                    found.append(" -> ".join([str(p.relative_to(src)) for p in chain] + [f"<{name}>"]))
            for name in INCLUDE.findall(text):
                target = resolve(source, name, folder, src)
                if target is not None:
                    stack.append((target, chain + [target]))
    return found


def test_the_model_reaches_no_python_header():
    assert (SRC / "engine" / "model").is_dir()
    reached = python_reached_from("engine/model")
    assert not reached, "\n".join(reached)


def test_a_python_header_reached_through_an_include_is_found(tmp_path):
    (tmp_path / "engine" / "model").mkdir(parents=True)
    (tmp_path / "pyframe").mkdir()
    (tmp_path / "pyframe" / "error.hpp").write_text("#pragma once\n#include <Python.h>\n")
    (tmp_path / "engine" / "model" / "pure.hpp").write_text("#include <array>\n#include <cmath>\n")
    (tmp_path / "engine" / "model" / "round.hpp").write_text('#include "engine/model/pure.hpp"\n#include "pyframe/error.hpp"\n')
    assert python_reached_from("engine/model", tmp_path) == [
        "engine/model/round.hpp -> pyframe/error.hpp -> <Python.h>"
    ]
