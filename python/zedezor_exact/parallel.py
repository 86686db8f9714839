"""Candidates worked on several at once: each call lets the interpreter lock
go while it computes, so a pool of threads keeps that many cores busy."""

from __future__ import annotations

import concurrent.futures

from . import _core


def each_at_once(count, work, workers, *, done=None, name="zedezor"):
    """[work(0), ..., work(count - 1)], computed on `workers` threads.
    `done(index, result)` is called in this thread as each finishes. When
    anything raises here (Ctrl-C among them), the calls running are
    interrupted at their next look, the others cancelled, and it goes on."""
    results = [None] * count
    pool = concurrent.futures.ThreadPoolExecutor(workers, thread_name_prefix=name)
    try:
        futures = {pool.submit(work, index): index for index in range(count)}
        for future in concurrent.futures.as_completed(futures):
            index = futures[future]
            results[index] = future.result()
            if done is not None:
                done(index, results[index])
    except BaseException:
        _core.interrupt()  # the solves and estimates running stop at their next look
        pool.shutdown(wait=True, cancel_futures=True)
        raise
    pool.shutdown()
    return results
