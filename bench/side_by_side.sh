#!/usr/bin/env bash
# Benchmarks before and after a change, in one run: the modules built from
# COMMIT (kept in build/bench/before-<commit>) and the environment's own
# build take turns, ROUNDS times, on each benchmark script, so that the
# figures of both sides share the machine's moment. Compare the ratios.
#
#   bench/side_by_side.sh COMMIT [ROUNDS [SCRIPT ...]]
#   bench/side_by_side.sh main~3 2 bench/run.py bench/exact_bench.py
#
# Uses .venv (VENV=... to choose another) for both sides: the older build
# goes first on PYTHONPATH and shadows the installed one.
set -eu
cd "$(dirname "$0")/.."
commit=$(git rev-parse --short "${1:?usage: bench/side_by_side.sh COMMIT [ROUNDS [SCRIPT ...]]}")
rounds=${2:-2}
shift $(( $# >= 2 ? 2 : 1 ))
scripts=("$@")
[ ${#scripts[@]} -gt 0 ] || scripts=(bench/run.py bench/exact_bench.py)
python=$PWD/${VENV:-.venv}/bin/python
before=build/bench/before-$commit

if [ ! -d "$before/site" ]; then
    rm -rf "$before" && mkdir -p "$before/source" "$before/site"
    git archive "$commit" | tar -x -C "$before/source"
    cmake -S "$before/source" -B "$before/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DPython_EXECUTABLE="$python" > "$before/cmake.log"
    cmake --build "$before/build" -j "${BUILD_JOBS:-4}" > "$before/build.log"
    cp -r "$before/source/python/zedezor_exact" "$before/site/"
    find "$before/build/src" -name '*.so' -path '*zedezor_exact*' -exec cp {} "$before/site/zedezor_exact/" \;
    find "$before/build/src" -name '*.so' ! -path '*zedezor_exact*' -exec cp {} "$before/site/" \;
fi

for script in "${scripts[@]}"; do
    for round in $(seq "$rounds"); do
        echo "=== $script, before ($commit), round $round"
        PYTHONPATH="$PWD/$before/site" tools/with_display.sh "$python" "$script"
        echo "=== $script, after (working tree's build), round $round"
        tools/with_display.sh "$python" "$script"
    done
done
