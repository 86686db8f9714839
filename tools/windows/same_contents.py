"""Checks that the Windows wheel holds what the Linux wheel holds: the same
files but for the extension modules' names, and the same bytes in every
Python file, the metadata, the entry points and the licence.

Usage: python tools/windows/same_contents.py LINUX_WHEEL WINDOWS_WHEEL"""

import re
import sys
import zipfile

MODULE_SUFFIX = re.compile(r"\.(cpython-312-x86_64-linux-gnu\.so|cp312-win_amd64\.pyd)$")
COMPARED = re.compile(r"(\.py|/METADATA|/entry_points\.txt|/licenses/.*)$")


def files(archive):
    return {MODULE_SUFFIX.sub(".<module>", name): name for name in archive.namelist() if not name.endswith("/")}


def main(linux_path, windows_path):
    with zipfile.ZipFile(linux_path) as linux, zipfile.ZipFile(windows_path) as windows:
        ours, theirs = files(windows), files(linux)
        found = [f"only in the Linux wheel: {name}" for name in sorted(theirs.keys() - ours.keys())]
        found += [f"only in the Windows wheel: {name}" for name in sorted(ours.keys() - theirs.keys())]
        found += [f"differs: {name}" for name in sorted(theirs.keys() & ours.keys())
                  if COMPARED.search(name) and linux.read(theirs[name]) != windows.read(ours[name])]
    for problem in found:
        print(problem, file=sys.stderr)
    print(f"{windows_path}: {'differs from' if found else 'the same files as'} {linux_path}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]) if len(sys.argv) == 3 else __doc__)
