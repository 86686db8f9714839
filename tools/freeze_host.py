"""Freezes the sample host application (tools/frozen_host/host_app.py) with
PyInstaller, as a one-folder and/or a one-file program, and prints the size
of each bundle.

    python tools/freeze_host.py OUT_DIR [--form onedir|onefile|both]

The bundle holds the strategy and installer modules as installed in this
interpreter's environment, the sandbox host's modules, and the sample host
page, script and style sheet at the top of its resource folder. PyInstaller
learns what the strategy module imports from the hooks this package
installs (python/_tarvin_zedezor_pyinstaller), as it would for any host.
Programs go to OUT_DIR/dist/onedir/tz-host/tz-host and
OUT_DIR/dist/onefile/tz-host; PyInstaller's work files stay in OUT_DIR."""

import argparse
import os
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
APP = REPO / "tools" / "frozen_host" / "host_app.py"
HOST_UI = REPO / "sandbox" / "host_ui"
NAME = "tz-host"


def pyinstaller_args(form, out):
    args = [
        "--noconfirm", "--log-level", "WARN", f"--{form}", "--name", NAME,
        "--distpath", str(out / "dist" / form), "--workpath", str(out / "work" / form), "--specpath", str(out),
        "--paths", str(REPO), "--paths", str(REPO / "sandbox" / "host"),
    ]
    for name in ("index.html", "scripts.js", "style.css"):
        args += ["--add-data", f"{HOST_UI / name}{os.pathsep}."]
    return args + [str(APP)]


def program(form, out):
    if form == "onedir":
        return out / "dist" / form / NAME / NAME
    return out / "dist" / form / NAME


def bundle_size(form, path):
    """Bytes of the program file, or of the whole folder it sits in (one-folder form)."""
    if form == "onefile":
        return path.stat().st_size
    return sum(f.stat().st_size for f in path.parent.rglob("*") if f.is_file() and not f.is_symlink())


def freeze(form, out):
    import PyInstaller.__main__

    PyInstaller.__main__.run(pyinstaller_args(form, out))
    return program(form, out)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python tools/freeze_host.py", description=__doc__.split("\n\n")[0])
    parser.add_argument("out", type=Path, help="folder for the bundles and PyInstaller's work files")
    parser.add_argument("--form", choices=("onedir", "onefile", "both"), default="both")
    args = parser.parse_args(argv)
    forms = ("onedir", "onefile") if args.form == "both" else (args.form,)
    out = args.out.resolve()
    for form in forms:
        path = freeze(form, out)
        print(f"{form}: {path} ({bundle_size(form, path) / 2**20:.1f} MiB)", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
