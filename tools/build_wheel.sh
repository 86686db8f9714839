#!/usr/bin/env bash
# Builds the release files and checks them: the sdist, a wheel built from that
# sdist (so a file missing from the sdist fails here), the wheel repaired by
# auditwheel into a manylinux wheel, and `twine check` on both.
# Usage: tools/build_wheel.sh [OUT_DIR]   (default dist/; PY=python to choose
# the interpreter, default .venv/bin/python with the `package` extra)
#
# tools/build_wheel.sh --windows [OUT_DIR] cross-compiles the modules for
# 64-bit Windows instead (tools/windows/cross_build.sh, which checks what each
# .pyd imports and exports) and writes the cp312-cp312-win_amd64 wheel, with
# the Linux wheel's Python files, metadata and licence.
set -eu
cd "$(dirname "$0")/.."
py=${PY:-.venv/bin/python}

if [ "${1:-}" = --windows ]; then
    out=${2:-dist}
    work=build/windows
    mkdir -p "$out"
    rm -f "$out"/tarvin_zedezor-*win_amd64.whl
    PY=$py tools/windows/cross_build.sh "$work/build" "$work/stage"
    "$py" tools/windows/assemble_wheel.py "$work/stage" "$out"
    "$py" -m twine check --strict "$out"/tarvin_zedezor-*win_amd64.whl
    exit 0
fi
out=${1:-dist}

raw=$(mktemp -d)
trap 'rm -rf "$raw"' EXIT
mkdir -p "$out"
rm -f "$out"/tarvin_zedezor-*.tar.gz "$out"/tarvin_zedezor-*linux*.whl

"$py" -m build --outdir "$raw" .
# The repair grafts no library (the modules need only libc, libm, libgcc and
# libstdc++, which every manylinux system has); it checks which symbol
# versions the modules use and tags the wheel with the oldest glibc policy
# that has them all.
"$py" -m auditwheel repair --wheel-dir "$out" "$raw"/*.whl
cp "$raw"/*.tar.gz "$out"/
"$py" -m twine check --strict "$out"/tarvin_zedezor-*.tar.gz "$out"/tarvin_zedezor-*linux*.whl
ls -l "$out"/tarvin_zedezor-*
