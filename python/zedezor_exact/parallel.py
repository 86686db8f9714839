"""Candidates worked on several at once: each call lets the interpreter lock
go while it computes, so a pool of threads keeps that many cores busy."""

from __future__ import annotations

import queue
import threading


def each_at_once(count, work, workers, cancel, *, done=None, name="zedezor"):
    """[work(0), ..., work(count - 1)], computed on `workers` threads.
    `done(index, result)` is called in this thread as each finishes. When
    anything raises here (Ctrl-C among them), `cancel` (the Cancel the calls
    were given) stops those running at their next look, the others are
    not begun, and it goes on.

    Where fewer threads can be started than asked for (an address-space
    limit leaves no room for their stacks), those started share the work;
    where none can, it is done in this thread."""
    todo = queue.SimpleQueue()
    for index in range(count):
        todo.put(index)
    finished = queue.SimpleQueue()
    stop = threading.Event()

    def worker():
        while not stop.is_set():
            try:
                index = todo.get_nowait()
            except queue.Empty:
                return
            try:
                finished.put((index, work(index), None))
            except BaseException as error:  # raised to the caller by the thread that waits
                finished.put((index, None, error))

    results = [None] * count
    threads = []
    try:
        for number in range(min(workers, count)):
            thread = threading.Thread(target=worker, name=f"{name}_{number}", daemon=True)
            try:
                thread.start()
            except RuntimeError:  # "can't start new thread"
                break
            threads.append(thread)
        for _ in range(count):
            if threads:
                index, result, error = finished.get()
            else:
                index = todo.get_nowait()
                result, error = work(index), None
            if error is not None:
                raise error
            results[index] = result
            if done is not None:
                done(index, result)
    except BaseException:
        cancel.cancel()  # this call's solves and estimates stop at their next look, no other's
        stop.set()
        for thread in threads:
            thread.join()
        raise
    for thread in threads:
        thread.join()
    return results
