"""The solver's constants are the same on every platform: they are built
from 64-bit types, not from a C long (32 bits on Windows, where 2**33 came
out as 0 and every amount was refused)."""

import zedezor_exact


def test_the_constants_are_the_same_on_every_platform():
    core = zedezor_exact._core
    assert (core.LARGEST_AMOUNT, core.DEFAULT_MAX_MEMORY, core.MOST_THREADS, core.LARGEST_DENSE_PART) == \
        (2**33, 2**30, 1024, 512)
    assert core.LANES in ("avx2", "baseline") and core.TOLERANCE == 1e-12

