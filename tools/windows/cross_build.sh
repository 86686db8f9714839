#!/usr/bin/env bash
# Cross-compiles the three extension modules for 64-bit Windows (win_amd64)
# with mingw-w64 and installs them into STAGE_DIR, as the wheel lays them
# out. Called by tools/build_wheel.sh --windows.
# Usage: tools/windows/cross_build.sh WORK_DIR STAGE_DIR   (PY=python 3.12)
#
# No Windows CPython is needed: the headers are this interpreter's own
# (3.12's API and ABI are the same on every platform but for the
# configuration), with tools/windows/pyconfig.h in place of its pyconfig.h,
# and the import library for python312.dll is made from the symbols the
# compiled modules import, so it names nothing the modules do not use.
set -eu
cd "$(dirname "$0")/../.."
work=$(realpath -m "$1")
stage=$(realpath -m "$2")
py=${PY:-.venv/bin/python}
triple=x86_64-w64-mingw32

for tool in $triple-g++-posix $triple-dlltool $triple-nm $triple-objdump; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (Debian: g++-mingw-w64-x86-64-posix)" >&2; exit 1; }
done

rm -rf "$work"
mkdir -p "$work/include"
include=$("$py" -c 'import sysconfig; print(sysconfig.get_paths()["include"])')
cp -r "$include"/. "$work/include/"
cp tools/windows/pyconfig.h "$work/include/pyconfig.h"

# The import library starts empty, so that CMake's configuration and the
# compiles can run; the links that fail for want of its symbols are redone
# once it has them.
lib=$work/libpython312.a
printf 'LIBRARY python312.dll\nEXPORTS\n' >"$work/python312.def"
$triple-dlltool -d "$work/python312.def" -D python312.dll -l "$lib"

cmake -S . -B "$work/cmake" -DCMAKE_TOOLCHAIN_FILE="$PWD/tools/windows/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE="$("$py" -c 'import sys; print(sys.executable)')" \
    -DPython_INCLUDE_DIR="$work/include" -DPython_LIBRARY="$lib" -DPython_SOABI=cp312-win_amd64 \
    >"$work/configure.log" || { cat "$work/configure.log" >&2; exit 1; }
jobs=$(nproc 2>/dev/null || echo 4)
cmake --build "$work/cmake" -j "$jobs" -- -k >"$work/compile.log" 2>&1 || true

# What the modules import from the interpreter (dllimport makes each an
# __imp_ reference); its objects, type objects and exception classes are data.
find "$work/cmake" \( -name '*.obj' -o -name '*.a' \) -print0 | xargs -0 $triple-nm -u 2>/dev/null |
    awk '{print $NF}' | sed -n 's/^__imp_\(_\{0,1\}Py[A-Za-z0-9_]*\)$/\1/p' | sort -u >"$work/imports.txt"
[ -s "$work/imports.txt" ] || { cat "$work/compile.log" >&2; echo "no object imports anything of python312.dll" >&2; exit 1; }
{
    printf 'LIBRARY python312.dll\nEXPORTS\n'
    sed -E 's/^(PyExc_.*|.*_Type|_Py_.*Struct)$/\1 DATA/' "$work/imports.txt"
} >"$work/python312.def"
$triple-dlltool -d "$work/python312.def" -D python312.dll -l "$lib"
echo "python312.dll: $(wc -l <"$work/imports.txt") symbols imported"

cmake --build "$work/cmake" -j "$jobs"
rm -rf "$stage"
cmake --install "$work/cmake" --prefix "$stage" --strip >/dev/null
# CMake's FindPython takes the modules' tag from the interpreter, which is
# not the target's when cross-compiling (it leaves it out): the modules get
# the name a Windows CPython 3.12 looks for here.
while IFS= read -r -d '' module; do
    mv "$module" "${module%.pyd}.cp312-win_amd64.pyd"
done < <(find "$stage" -name '*.pyd' ! -name '*.cp312-win_amd64.pyd' -print0)

# Each module must load on a bare Windows: it imports python312.dll and the
# system's DLLs only (no compiler runtime left to find), and it exports its
# PyInit_ function only.
system_dlls='^(KERNEL32|USER32|ADVAPI32|msvcrt|ntdll|WS2_32|api-ms-win-[a-z0-9-]+)\.dll$'
status=0
while IFS= read -r -d '' module; do
    dump=$($triple-objdump -p "$module")
    imports=$(printf '%s\n' "$dump" | sed -n 's/^\tDLL Name: //p')
    exports=$(printf '%s\n' "$dump" | awk '/^\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^\t\[/ {print $NF} on && !/^\t\[/ {on=0}')
    name=${module#"$stage"/}
    echo "$name imports: $(echo $imports); exports: $(echo $exports)"
    stem=$(basename "$module"); stem=${stem%%.*}
    for dll in $imports; do
        if [ "$dll" != python312.dll ] && ! [[ $dll =~ $system_dlls ]]; then
            echo "$name imports $dll, which a Windows machine need not have" >&2
            status=1
        fi
    done
    if [ "$exports" != "PyInit_$stem" ]; then
        echo "$name exports [$(echo $exports)], not PyInit_$stem alone" >&2
        status=1
    fi
done < <(find "$stage" -name '*.pyd' -print0)
[ "$(find "$stage" -name '*.pyd' | wc -l)" = 3 ] || { echo "expected three modules in $stage" >&2; status=1; }
exit $status
