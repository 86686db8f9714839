"""Counting what repeated calls leave behind."""

import contextlib
import gc
import io
import sys

import pytest


class _Sink(io.TextIOBase):
    """A standard output that keeps nothing of what is printed."""

    def write(self, text):
        return len(text)


def require_block_count():
    """Skips the test where the allocator in use keeps no count of its blocks
    (PYTHONMALLOC=malloc, as in the sanitizer lane): nothing to measure there."""
    if sys.getallocatedblocks() == 0:
        pytest.skip("the allocator in use counts no blocks (PYTHONMALLOC=malloc)")


def leaked_blocks(call, rounds=3000, warmup=200, measures=3):
    """Memory blocks still allocated after `rounds` more calls, once `warmup`
    calls have let the interpreter's caches settle. A leak of one object per
    call shows as at least `rounds`. The smallest of `measures` counts is
    taken: a cache that fills late in a run (a hundred blocks or so) shows in
    one count only, while a leak shows in every one."""
    require_block_count()
    counts = []
    with contextlib.redirect_stdout(_Sink()):
        for _ in range(warmup):
            call()
        for _ in range(measures):
            gc.collect()
            before = sys.getallocatedblocks()
            for _ in range(rounds):
                call()
            gc.collect()
            counts.append(sys.getallocatedblocks() - before)
    return min(counts)


def swallow(call, error):
    """`call`, with the expected `error` caught (its traceback dropped)."""

    def run():
        try:
            call()
        except error as caught:
            caught.__traceback__ = None

    return run
