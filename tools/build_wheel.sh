#!/usr/bin/env bash
# Builds the release files and checks them: the sdist, a wheel built from that
# sdist (so a file missing from the sdist fails here), the wheel repaired by
# auditwheel into a manylinux wheel, and `twine check` on both.
# Usage: tools/build_wheel.sh [OUT_DIR]   (default dist/; PY=python to choose
# the interpreter, default .venv/bin/python with the `package` extra)
set -eu
cd "$(dirname "$0")/.."
out=${1:-dist}
py=${PY:-.venv/bin/python}

raw=$(mktemp -d)
trap 'rm -rf "$raw"' EXIT
mkdir -p "$out"
rm -f "$out"/tarvin_zedezor-*

"$py" -m build --outdir "$raw" .
# The repair grafts no library (the modules need only libc, libm, libgcc and
# libstdc++, which every manylinux system has); it checks which symbol
# versions the modules use and tags the wheel with the oldest glibc policy
# that has them all.
"$py" -m auditwheel repair --wheel-dir "$out" "$raw"/*.whl
cp "$raw"/*.tar.gz "$out"/
"$py" -m twine check --strict "$out"/tarvin_zedezor-*
ls -l "$out"/tarvin_zedezor-*
