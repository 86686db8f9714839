"""Counting what repeated calls leave behind."""

import contextlib
import gc
import io
import sys


class _Sink(io.TextIOBase):
    """A standard output that keeps nothing of what is printed."""

    def write(self, text):
        return len(text)


def leaked_blocks(call, rounds=3000, warmup=200):
    """Memory blocks still allocated after `rounds` more calls, once `warmup`
    calls have let the interpreter's caches settle. A leak of one object per
    call shows as at least `rounds`."""
    with contextlib.redirect_stdout(_Sink()):
        for _ in range(warmup):
            call()
        gc.collect()
        before = sys.getallocatedblocks()
        for _ in range(rounds):
            call()
        gc.collect()
    return sys.getallocatedblocks() - before


def swallow(call, error):
    """`call`, with the expected `error` caught (its traceback dropped)."""

    def run():
        try:
            call()
        except error as caught:
            caught.__traceback__ = None

    return run
