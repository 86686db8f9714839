#!/usr/bin/env bash
# Prepares a fresh machine: system programs, a virtual environment with
# CPython 3.12, and this package built and installed into it with the
# strategy module's load-time packages (the `host` extra) and its test and
# packaging dependencies. Usage: tools/bootstrap.sh VENV_DIR
set -eu
cd "$(dirname "$0")/.."
venv=${1:-.venv}

tools/system_deps.sh
if [ ! -x "$venv/bin/python" ] || ! "$venv/bin/python" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 12))' 2>/dev/null; then
    python=$(tools/find_python.sh)
    echo "Creating $venv with $python"
    rm -rf "$venv"
    "$python" -m venv "$venv"
    "$venv/bin/python" -m pip install -q --upgrade pip
fi
# A build folder per environment keeps rebuilds incremental and lets several
# environments build side by side.
"$venv/bin/python" -m pip install -q -C build-dir="build/$(basename "$venv")" ".[host,test,package]"
