"""A threaded stress of the analysis package, for a build under
ThreadSanitizer (make tsan): solves, rankings and estimates from several
threads at once, with cancellations, process-wide interrupts, reseeded
shared generators and signal handlers that solve, grids and repeated play,
and progress callbacks slower than their tenth of a second, for SECONDS
seconds.

Prints what was done; the sanitizer's reports go to stderr, and any makes
the run fail (exit status 66)."""

import random
import signal
import sys
import threading
import time

import zedezor_exact

SECONDS = float(sys.argv[1]) if len(sys.argv) > 1 else 60.0
THREADS = 6

done = {"solves": 0, "rankings": 0, "estimates": 0, "grids": 0, "repeats": 0, "cancelled": 0, "interrupted": 0,
        "handlers": 0}
count_lock = threading.Lock()


def note(what):
    with count_lock:
        done[what] += 1


def slow_progress(rng):
    """A progress callback that now and then takes longer than the tenth of
    a second between its calls (the work goes on without the lock meanwhile)."""
    return lambda value: time.sleep(0.12) if rng.random() < 0.1 else None


def solver(rng, stop):
    while not stop.is_set():
        unit = rng.choice([0.5, 1, 2, 0.1])
        cancel = zedezor_exact.Cancel()
        if rng.random() < 0.3:  # cancelled from another thread, at once or soon
            threading.Timer(rng.random() / 20, cancel.cancel).start()
        try:
            if rng.random() < 0.15:  # flat betting: its levels, each leading to the next, solved ahead
                zedezor_exact.session_odds(0.02, 1000, 100, 900, progression="flat", threads=4, cancel=cancel,
                                           progress=lambda share: None)
            elif rng.random() < 0.05:  # levels of thousands of wins and stops: their carry shared in pieces
                zedezor_exact.session_odds(0.1, 10000, 1000, 9000, threads=rng.choice([2, 4]), cancel=cancel,
                                           progress=slow_progress(rng))
            else:
                zedezor_exact.session_odds(unit, 1000, 100, 900, threads=rng.choice([1, 2, 4]), cancel=cancel)
            note("solves")
        except KeyboardInterrupt:
            note("cancelled")


def ranker(rng, stop):
    while not stop.is_set():
        def done_callback(index, result):
            if rng.random() < 0.2:
                raise LookupError("the caller gives up")

        def told(index, share):  # on the solving threads
            if rng.random() < 0.05:
                raise LookupError("the caller gives up")

        try:
            zedezor_exact.rank_base_units([0.5, 1, 2, 5], 1000, 100, 900, threads=4)
            zedezor_exact.solve_all([0.1, 1, 2], 1000, 100, 900, done=done_callback, progress=told, threads=3)
            # a goal column from one solve a base unit, the columns in a pool or in this thread
            zedezor_exact.solve_grid([0.1, 0.5, 2], 1000, (50, 200, 100), max_loss=900, threads=rng.choice([1, 4]),
                                     done=lambda finished, total: done_callback(finished, None))
            note("rankings")
        except (LookupError, KeyboardInterrupt):
            note("cancelled")


def estimator(shared, rng, stop):
    while not stop.is_set():
        if rng.random() < 0.1:
            shared.seed(rng.random())  # reseeded while others draw from it
        try:
            # (the longer ones report their progress while they play without the lock)
            zedezor_exact.estimate(1, 1000, 100, 900, sessions=rng.choice([10, 200, 2000, 100000]), rng=shared,
                                   progress=slow_progress(rng) if rng.random() < 0.5 else None)
            note("estimates")
        except KeyboardInterrupt:
            note("interrupted")


def surveyor(rng, stop):
    """Grids of candidates by goal, and the best of them played again."""
    while not stop.is_set():
        try:
            zedezor_exact.solve_grid([0.5, 1, 2], 1000, [50, 100, 200], max_loss=900, threads=rng.choice([1, 3]))
            note("grids")
            odds = zedezor_exact.session_odds(1, 1000, 100, 900)
            zedezor_exact.repeated_play(odds.final_balances, 1000, rng.choice([10, 1000, 100000]), max_loss=900)
            note("repeats")
        except KeyboardInterrupt:
            note("interrupted")


def interrupter(rng, stop):
    while not stop.is_set():
        time.sleep(0.2 + rng.random())
        zedezor_exact.interrupt()  # every solve and estimate running now stops


def main():
    stop = threading.Event()
    shared = random.Random(1)

    def handler(signum, frame):
        try:
            zedezor_exact.session_odds(1, 100, 10, 30)
            note("handlers")
        except KeyboardInterrupt:  # an interrupt() meant the solve the handler made
            note("interrupted")

    signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, 0.05, 0.05)
    workers = [threading.Thread(target=solver, args=(random.Random(k), stop)) for k in range(THREADS // 3)]
    workers += [threading.Thread(target=ranker, args=(random.Random(10 + k), stop)) for k in range(THREADS // 3)]
    workers += [threading.Thread(target=estimator, args=(shared, random.Random(20 + k), stop))
                for k in range(THREADS // 3)]
    workers.append(threading.Thread(target=surveyor, args=(random.Random(40), stop)))
    workers.append(threading.Thread(target=interrupter, args=(random.Random(30), stop)))
    for worker in workers:
        worker.start()
    ends = time.monotonic() + SECONDS
    while time.monotonic() < ends:  # the main thread solves too, meeting the signal handlers
        try:
            zedezor_exact.session_odds(0.05, 1000, 100, 900, threads=2)
            note("solves")
        except KeyboardInterrupt:
            note("interrupted")
    stop.set()
    signal.setitimer(signal.ITIMER_REAL, 0)
    for worker in workers:
        worker.join()
    print(f"{SECONDS:.0f} s: " + ", ".join(f"{count} {what}" for what, count in done.items()))


if __name__ == "__main__":
    main()
