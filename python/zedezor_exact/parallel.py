"""Candidates worked on several at once: each call lets the interpreter lock
go while it computes, so a pool of threads keeps that many cores busy."""

from __future__ import annotations

import concurrent.futures


def each_at_once(count, work, workers, cancel, *, done=None, name="zedezor", quick=None):
    """[work(0), ..., work(count - 1)], computed on `workers` threads.
    `done(index, result)` is called in this thread as each finishes. When
    anything raises here (Ctrl-C among them), `cancel` (the Cancel the calls
    were given) stops those running at their next look, the others are
    cancelled, and it goes on. With `quick` (seconds), work(0), the one
    expected to take longest, is begun alone: when it ends within that time
    the rest are worked in this thread one after another, since threads
    would only take turns at the interpreter lock over work that small;
    otherwise they join it in the pool."""
    results = [None] * count
    pool = concurrent.futures.ThreadPoolExecutor(workers, thread_name_prefix=name)
    try:
        futures = {}
        if quick is not None and count > 0:
            first = pool.submit(work, 0)
            concurrent.futures.wait([first], timeout=quick)
            if first.done():
                pool.shutdown()
                for index in range(count):
                    results[index] = first.result() if index == 0 else work(index)
                    if done is not None:
                        done(index, results[index])
                return results
            futures[first] = 0
        futures.update({pool.submit(work, index): index for index in range(len(futures), count)})
        for future in concurrent.futures.as_completed(futures):
            index = futures[future]
            results[index] = future.result()
            if done is not None:
                done(index, results[index])
    except BaseException:
        cancel.cancel()  # this call's solves and estimates stop at their next look, no other's
        pool.shutdown(wait=True, cancel_futures=True)
        raise
    pool.shutdown()
    return results
