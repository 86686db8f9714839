"""Checks the extension modules of Windows wheels where there is no objdump
(the native Windows build): each .pyd imports python312.dll and the
system's DLLs only, and exports its PyInit_ function only. The cross build
makes the same check with objdump (tools/windows/cross_build.sh).

Usage: python tools/windows/check_pyd.py WHEEL...   (needs pefile)"""

import re
import sys
import zipfile
from pathlib import PurePosixPath

import pefile

SYSTEM = re.compile(r"(kernel32|user32|advapi32|msvcrt|ntdll|ws2_32|api-ms-win-[a-z0-9-]+)\.dll", re.I)


def problems(name, data):
    image = pefile.PE(data=data)
    imports = [entry.dll.decode() for entry in getattr(image, "DIRECTORY_ENTRY_IMPORT", [])]
    table = getattr(image, "DIRECTORY_ENTRY_EXPORT", None)
    exports = [symbol.name.decode() for symbol in table.symbols if symbol.name] if table else []
    print(f"{name} imports: {' '.join(imports)}; exports: {' '.join(exports)}")
    stem = PurePosixPath(name).name.split(".")[0]
    found = [f"{name} imports {dll}, which a Windows machine need not have"
             for dll in imports if dll.lower() != "python312.dll" and not SYSTEM.fullmatch(dll)]
    if exports != [f"PyInit_{stem}"]:
        found.append(f"{name} exports {exports}, not PyInit_{stem} alone")
    return found


def main(wheels):
    found = []
    for wheel in wheels:
        with zipfile.ZipFile(wheel) as archive:
            modules = [n for n in archive.namelist() if n.endswith(".pyd")]
            if len(modules) != 3:
                found.append(f"{wheel}: {len(modules)} modules, not 3")
            for name in modules:
                found += problems(name, archive.read(name))
    for problem in found:
        print(problem, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]) if len(sys.argv) > 1 else __doc__)
