#!/usr/bin/env bash
# Runs the test suite with the lowest version of every declared dependency:
# a virtual environment (default .venv-lowest) set up as `make test` does,
# with tools/lowest_versions.txt as pip's constraints.
# Usage: tools/lowest_versions.sh [VENV_DIR] [pytest arguments...]
set -eu
cd "$(dirname "$0")/.."
venv=${1:-.venv-lowest}
shift || true

PIP_CONSTRAINT="$PWD/tools/lowest_versions.txt" tools/bootstrap.sh "$venv"
"$venv/bin/python" -m pip list --format=freeze 2>/dev/null \
    | grep -iE "^($(sed -n 's/==.*//p' tools/lowest_versions.txt | paste -sd'|'))=="
tools/with_display.sh "$venv/bin/python" -m pytest "$@"
