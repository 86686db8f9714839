"""Packs the cross-built Windows modules into a cp312-cp312-win_amd64 wheel
with the same Python files, metadata and licence as the Linux wheel: the
metadata is the build backend's own (its prepare-metadata hook, run in an
isolated environment as `python -m build` runs it), the Python packages are
the ones pyproject.toml puts into the wheel.

Usage: python tools/windows/assemble_wheel.py STAGE_DIR OUT_DIR
(STAGE_DIR holds the .pyd files as the wheel lays them out.)"""

import base64
import csv
import hashlib
import io
import sys
import tempfile
import tomllib
import zipfile
from pathlib import Path

import build
import build.env

ROOT = Path(__file__).resolve().parents[2]
TAG = "cp312-cp312-win_amd64"


def prepared_metadata(folder):
    """The .dist-info folder the build backend writes for this project."""
    with build.env.DefaultIsolatedEnv() as env:
        builder = build.ProjectBuilder.from_isolated_env(env, ROOT)
        env.install(builder.build_system_requires)
        env.install(builder.get_requires_for_build("wheel"))
        return Path(builder.prepare("wheel", folder))


def wheel_files(stage, dist_info, project):
    """(name in the wheel, bytes) of every file but RECORD."""
    for package in project["tool"]["scikit-build"]["wheel"]["packages"]:
        source = ROOT / package
        for path in sorted(source.rglob("*")):
            if path.is_file() and "__pycache__" not in path.parts and path.suffix not in (".pyc", ".pyo"):
                yield f"{source.name}/{path.relative_to(source).as_posix()}", path.read_bytes()
    for path in sorted(stage.rglob("*.pyd")):
        yield path.relative_to(stage).as_posix(), path.read_bytes()
    info = dist_info.name
    for path in sorted(dist_info.rglob("*")):
        if path.is_file() and path.name not in ("WHEEL", "RECORD"):
            yield f"{info}/{path.relative_to(dist_info).as_posix()}", path.read_bytes()
    for licence in project["project"].get("license-files", []):
        if not (dist_info / "licenses" / licence).exists():
            yield f"{info}/licenses/{licence}", (ROOT / licence).read_bytes()
    yield f"{info}/WHEEL", (
        f"Wheel-Version: 1.0\nGenerator: tools/windows/assemble_wheel.py\nRoot-Is-Purelib: false\nTag: {TAG}\n"
    ).encode()


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return [name, f"sha256={digest}", str(len(data))]


def main(stage, out):
    project = tomllib.loads((ROOT / "pyproject.toml").read_text(encoding="utf-8"))
    with tempfile.TemporaryDirectory() as folder:
        dist_info = prepared_metadata(folder)
        name = dist_info.name.removesuffix(".dist-info")  # tarvin_zedezor-0.1.0
        files = list(wheel_files(Path(stage), dist_info, project))
    record = io.StringIO()
    writer = csv.writer(record, lineterminator="\n")
    for file_name, data in files:
        writer.writerow(record_line(file_name, data))
    writer.writerow([f"{name}.dist-info/RECORD", "", ""])
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    wheel = out / f"{name}-{TAG}.whl"
    with zipfile.ZipFile(wheel, "w", zipfile.ZIP_DEFLATED) as archive:
        for file_name, data in files:
            archive.writestr(file_name, data)
        archive.writestr(f"{name}.dist-info/RECORD", record.getvalue())
    print(wheel)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
