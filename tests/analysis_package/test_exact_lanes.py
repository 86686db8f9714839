"""The solve's inner loop is built twice on x86-64, for the baseline target
and for AVX2; both give every figure bit for bit. The machines that run the
suite have AVX2, so the baseline build runs in a child told to take it."""

import json
import os
import platform
import subprocess
import sys

import pytest

# Levels solved four side by side, with stops at the floor and at a table
# limit, the Martingale, flat betting's dense parts solved lane by lane, an
# American wheel, and a chain of levels too few to fill the lanes.
CASES = [
    ((0.1, 10000, 1000, 9000), {}),
    ((1, 100000, 10000, 50000), {"table_limit": 2500}),
    ((1, 10000, 100, 9000), {"progression": "martingale", "wheel": "american"}),
    ((0.25, 10000, 1000, 9000), {"progression": "flat"}),
    ((2.5, 5000, 700, 3000), {"progression": "fibonacci", "table_limit": 400}),
    ((1, 1000, 10, 500), {}),
]

CHILD = """
import dataclasses, json, sys
import zedezor_exact

def bits(value):
    if isinstance(value, float):
        return value.hex()
    if isinstance(value, tuple):
        return [bits(item) for item in value]
    return value

out = [zedezor_exact._core.LANES]
for amounts, options in json.loads(sys.argv[1]):
    for threads in (1, 3):
        odds = zedezor_exact.session_odds(*amounts, threads=threads, **options)
        out.append({f.name: bits(getattr(odds, f.name)) for f in dataclasses.fields(odds) if f.name != "held_bytes"})
print(json.dumps(out))
"""


def solved(lanes):
    env = dict(os.environ)
    env.pop("ZEDEZOR_EXACT_LANES", None)
    if lanes is not None:
        env["ZEDEZOR_EXACT_LANES"] = lanes
    done = subprocess.run([sys.executable, "-c", CHILD, json.dumps(CASES)], env=env, capture_output=True,
                          text=True, timeout=300, check=True)
    return json.loads(done.stdout)


def processor_has_avx2():
    """Asked of the system, apart from the module's own check."""
    if sys.platform == "win32":
        import ctypes
        return bool(ctypes.windll.kernel32.IsProcessorFeaturePresent(40))  # PF_AVX2_INSTRUCTIONS_AVAILABLE
    with open("/proc/cpuinfo") as cpu:
        return " avx2" in cpu.read()


X86_64 = platform.machine().lower() in ("x86_64", "amd64")
KNOWN = sys.platform == "win32" or os.path.exists("/proc/cpuinfo")


@pytest.mark.skipif(not (X86_64 and KNOWN), reason="one build only elsewhere")
def test_the_baseline_and_the_avx2_builds_of_the_solve_give_the_same_bits():
    (wide_build, *wide), (baseline_build, *baseline) = solved(None), solved("baseline")
    assert (wide_build, baseline_build) == ("avx2" if processor_has_avx2() else "baseline", "baseline")
    assert len(wide) == 2 * len(CASES)
    for case, (one, other) in enumerate(zip(wide, baseline)):
        assert one == other, CASES[case // 2]
    # Another platform's build (the Windows one, say) gives the bits of the
    # build the file was written by: a lane writes it with write_figures().
    reference = os.environ.get("ZEDEZOR_EXACT_REFERENCE_FIGURES")
    if reference:
        with open(reference, encoding="utf-8") as file:
            expected = json.load(file)
        for case, (one, other) in enumerate(zip(wide, expected, strict=True)):
            assert one == other, CASES[case // 2]


def write_figures(path):
    """Writes this build's figures of the cases, for another build to match."""
    with open(path, "w", encoding="utf-8") as file:
        json.dump(solved(None)[1:], file)


if __name__ == "__main__":
    write_figures(sys.argv[1])
