"""The wheel's platform tag is the one docs/packaging.md states, and no module
needs a newer libstdc++ than the one stated there: a module that starts using
a newer C++ library symbol (std::condition_variable::wait, for one, is
GLIBCXX_3.4.30 in libstdc++ 12) would raise the tag and drop the systems the
guide promises."""

import re
import zipfile
from collections import defaultdict

import pytest

from packaging_support import REPO, require_modules

pytestmark = pytest.mark.packaging

GUIDE = REPO / "docs" / "packaging.md"
DOCUMENTS = (GUIDE, REPO / "docs" / "reference.md", REPO / "README.md")


def stated(pattern):
    found = re.search(pattern, GUIDE.read_text())
    assert found, f"docs/packaging.md states no {pattern}"
    return found.group(1)


def version(text):
    return tuple(int(part) for part in text.split("."))


def needed_versions(path):
    """{(library, symbol version): [symbols]} of what an ELF file imports."""
    from elftools.elf.elffile import ELFFile

    with open(path, "rb") as file:
        elf = ELFFile(file)
        by_index = {}
        for need, entries in elf.get_section_by_name(".gnu.version_r").iter_versions():
            for entry in entries:
                by_index[entry["vna_other"]] = (need.name, entry.name)
        versions = elf.get_section_by_name(".gnu.version")
        needed = defaultdict(list)
        for i, symbol in enumerate(elf.get_section_by_name(".dynsym").iter_symbols()):
            index = versions.get_symbol(i)["ndx"]
            if symbol["st_shndx"] == "SHN_UNDEF" and index in by_index:
                needed[by_index[index]].append(symbol.name)
        return needed


@pytest.fixture(scope="module")
def modules(wheel, tmp_path_factory):
    """The wheel's extension modules, unpacked: {name in the wheel: path}."""
    require_modules("elftools")
    out = tmp_path_factory.mktemp("modules")
    with zipfile.ZipFile(wheel) as archive:
        names = [name for name in archive.namelist() if name.endswith(".so")]
        archive.extractall(out, names)
    assert len(names) == 3, names
    return {name: out / name for name in names}


def test_wheel_carries_the_stated_tag_and_the_guide_names_its_file(wheel):
    tag = stated(r"the wheel is tagged `(manylinux_\d+_\d+_x86_64)`")
    assert wheel.name.endswith(f"-cp312-cp312-{tag}.whl"), (wheel.name, tag)
    for document in DOCUMENTS:
        for named in re.findall(r"tarvin_zedezor-\S+?\.whl", document.read_text()):
            # the Windows wheel (tools/build_wheel.sh --windows) of the same release, or this one
            expected = wheel.name.replace(f"-{tag}.whl", "-win_amd64.whl") if named.endswith("-win_amd64.whl") \
                else wheel.name
            assert named == expected, f"{document.name} names {named}; the wheel is {expected}"


def test_no_module_needs_a_newer_cxx_library_or_libc_than_stated(modules):
    libstdcxx = version(stated(r"\| `GLIBCXX_([\d.]+)`"))
    glibc = version(stated(r"tagged `manylinux_(\d+_\d+)_x86_64`").replace("_", "."))
    too_new = []
    for name, path in modules.items():
        for (library, symbol_version), symbols in needed_versions(path).items():
            family, _, number = symbol_version.partition("_")
            ceiling = {"GLIBCXX": libstdcxx, "GLIBC": glibc}.get(family)
            if ceiling is not None and version(number) > ceiling:
                too_new.append(f"{name}: {symbol_version} ({library}) for {', '.join(sorted(symbols))}")
    assert not too_new, "newer than docs/packaging.md states (see its 'Platform tag'):\n" + "\n".join(too_new)
