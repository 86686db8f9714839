"""Candidates worked on several at once: each call lets the interpreter lock
go while it computes, so a pool of threads keeps that many cores busy."""

from __future__ import annotations

import queue
import threading


def each_at_once(count, work, workers, cancel, *, done=None, name="zedezor", quick=None):
    """[work(0), ..., work(count - 1)], computed on `workers` threads.
    `done(index, result)` is called in this thread as each finishes. When
    anything raises here (Ctrl-C among them), `cancel` (the Cancel the calls
    were given) stops those running at their next look, the others are
    not begun, and it goes on.

    With `quick` (seconds), work(0), the one expected to take longest, is
    begun alone: when it ends within that time the rest are worked in this
    thread one after another, since threads would only take turns at the
    interpreter lock over work that small; otherwise they join it.

    Where fewer threads can be started than asked for (an address-space
    limit leaves no room for their stacks), those started share the work;
    where none can, it is done in this thread."""
    todo = queue.SimpleQueue()
    finished = queue.SimpleQueue()
    stop = threading.Event()
    threads = []
    results = [None] * count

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

    def start(number):
        thread = threading.Thread(target=worker, name=f"{name}_{number}", daemon=True)
        try:
            thread.start()
        except RuntimeError:  # "can't start new thread"
            return False
        threads.append(thread)
        return True

    def take(index, result, error=None):
        if error is not None:
            raise error
        results[index] = result
        if done is not None:
            done(index, result)

    def next_finished():
        # From the threads while one may still be working; once none is,
        # what is left is worked in this thread.
        while True:
            try:
                return finished.get(timeout=0.1)
            except queue.Empty:
                if not any(thread.is_alive() for thread in threads):
                    try:  # one may have put its last before it ended
                        return finished.get_nowait()
                    except queue.Empty:
                        index = todo.get_nowait()
                        return index, work(index), None

    try:
        first = 0
        if quick is not None and count > 0:
            first = 1
            todo.put(0)
            ended = None
            if start(0):
                try:
                    ended = finished.get(timeout=quick)
                except queue.Empty:
                    pass
            else:
                ended = (todo.get_nowait(), work(0), None)
            if ended is not None:  # quick: the rest are as quick, and worked here
                for thread in threads:
                    thread.join()
                take(*ended)
                for index in range(1, count):
                    take(index, work(index))
                return results
        for index in range(first, count):
            todo.put(index)
        for number in range(len(threads), min(workers, count)):
            if not start(number):
                break
        for _ in range(count):
            take(*next_finished())
    except BaseException:
        cancel.cancel()  # this call's solves and estimates stop at their next look, no other's
        stop.set()
        for thread in threads:
            thread.join()
        raise
    for thread in threads:
        thread.join()
    return results
