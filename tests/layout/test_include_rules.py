"""The layout's include rule: the engine includes only itself and pyframe,
pyframe only itself, and each extension's folder only itself, the engine and
pyframe; never another extension's folder."""

import re
from pathlib import Path

import pytest

SRC = Path(__file__).resolve().parents[2] / "src"
# The folders every folder may include besides itself.
SHARED = {"pyframe": set(), "engine": {"pyframe"}}
EXTENSIONS = ("Tarvin_Zedezor", "Add_strategy_Tarvin_Zedezor", "zedezor_exact")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def allowed(folder):
    return {folder} | SHARED.get(folder, {"engine", "pyframe"})


def resolve(source, name, folder):
    """The file a quoted include names, searched as the build searches: the
    including file's folder, then the extension's own folder (its include
    directory; the engine and pyframe have none), then src/."""
    roots = [source.parent] + ([SRC / folder] if folder in EXTENSIONS else []) + [SRC]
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
