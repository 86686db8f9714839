#!/usr/bin/env bash
# Prints the path of a working CPython 3.12: $PYTHON if set, else python3.12
# or python3 on PATH, else the newest 3.12 under pyenv's root.
set -u

is_312() {
    "$1" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 12))' >/dev/null 2>&1
}

if [ -n "${PYTHON:-}" ]; then
    if is_312 "$PYTHON"; then echo "$PYTHON"; exit 0; fi
    echo "PYTHON=$PYTHON is not a working CPython 3.12" >&2
    exit 1
fi

for candidate in python3.12 python3; do
    path=$(command -v "$candidate" 2>/dev/null) || continue
    if is_312 "$path"; then echo "$path"; exit 0; fi
done

roots=()
if command -v pyenv >/dev/null 2>&1; then roots+=("$(pyenv root)"); fi
roots+=("${PYENV_ROOT:-$HOME/.pyenv}")
for root in "${roots[@]}"; do
    for path in $(ls -d "$root"/versions/3.12*/bin/python3.12 2>/dev/null | sort -V -r); do
        if is_312 "$path"; then echo "$path"; exit 0; fi
    done
done

echo "No CPython 3.12 found: set PYTHON=/path/to/python3.12, put it on PATH, or install it with pyenv" >&2
exit 1
