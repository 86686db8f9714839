"""A Monte Carlo of the strategy's sessions as a user could write it with numba instead
of asking for the exact odds: whole cents, xoshiro256** draws, a spin won when a draw
is below an integer threshold, sessions spread over threads (numba.prange), each
chunk from its own stream. It runs in its own environment (exact_bench.py makes it),
so the package need not be installed there.

Run: PYTHON peer_monte_carlo.py SPEC_JSON, SPEC holding rows ([base_unit, balance, goal,
max_loss] lists), sessions, threads and repeat; prints one JSON line: per row the best
seconds and the share of sessions reaching the goal, in %.
"""

import json
import math
import sys
import time

import numba
import numpy as np

FIBONACCI = [1, 1]
while len(FIBONACCI) < 40:
    FIBONACCI.append(FIBONACCI[-1] + FIBONACCI[-2])
CHUNKS = 256  # streams: sessions are dealt to threads a chunk at a time


@numba.njit(inline="always")
def rotl(x, k):
    return (x << numba.uint64(k)) | (x >> numba.uint64(64 - k))


@numba.njit(inline="always")
def next_draw(s):
    result = rotl(s[1] * numba.uint64(5), 7) * numba.uint64(9)
    t = s[1] << numba.uint64(17)
    s[2] ^= s[0]
    s[3] ^= s[1]
    s[1] ^= s[2]
    s[0] ^= s[3]
    s[2] ^= t
    s[3] = rotl(s[3], 45)
    return result


@numba.njit(inline="always")
def splitmix(x):
    x = x + numba.uint64(0x9E3779B97F4A7C15)
    z = x
    z = (z ^ (z >> numba.uint64(30))) * numba.uint64(0xBF58476D1CE4E5B9)
    z = (z ^ (z >> numba.uint64(27))) * numba.uint64(0x94D049BB133111EB)
    return x, z ^ (z >> numba.uint64(31))


@numba.njit(parallel=True, cache=False)
def play(stakes, start, target, floor, opening, sessions, threshold, seed):
    """Sessions reaching `target` cents from `start`, stopping when the next stake
    would take the balance below `floor`; stakes[i] is entry i's stake in cents."""
    per_chunk = (sessions + CHUNKS - 1) // CHUNKS
    won = np.zeros(CHUNKS, dtype=np.int64)
    entries = stakes.shape[0]
    for chunk in numba.prange(CHUNKS):
        s = np.empty(4, dtype=np.uint64)
        x = numba.uint64(seed) + numba.uint64(chunk) * numba.uint64(0x632BE59BD9B4E019)
        for i in range(4):
            x, s[i] = splitmix(x)
        count = 0
        first = chunk * per_chunk
        last = min(sessions, first + per_chunk)
        for _ in range(first, last):
            balance = start
            high = start
            counter = 0
            bet = opening
            while balance < target:
                if balance - bet < floor:
                    break
                balance -= bet
                if next_draw(s) < threshold:
                    balance += 2 * bet
                    if balance >= high:
                        high = balance
                        counter = 0
                        bet = opening
                        continue
                    counter -= 1
                else:
                    counter += 1
                if counter >= entries or counter < -entries:
                    balance = floor - 1  # past the progression: the simulator fails there
                    break
                bet = stakes[counter + entries if counter < 0 else counter]
            if balance >= target:
                count += 1
        won[chunk] = count
    return won.sum()


def cents(amount):
    return int(round(round(amount, 2) * 100))


def row(amounts, sessions, repeat, pockets=37):
    base_unit, balance, goal, max_loss = amounts
    stakes = np.array([cents(6 * entry * base_unit) for entry in FIBONACCI], dtype=np.int64)
    start = cents(balance)
    target = math.ceil(round((balance + goal) * 100, 6))
    floor = math.ceil(round((balance - max_loss) * 100, 6))
    threshold = np.uint64(int(18 / pockets * 2.0**64))
    args = (stakes, start, target, floor, cents(6 * base_unit), sessions, threshold)
    play(*args, 1)  # compiled before the clock starts
    best, reached = math.inf, 0
    for attempt in range(repeat):
        begun = time.perf_counter()
        reached = play(*args, 2024 + attempt)
        best = min(best, time.perf_counter() - begun)
    return {"seconds": best, "percentage": 100 * reached / sessions}


def main():
    spec = json.loads(sys.argv[1])
    numba.set_num_threads(min(spec["threads"], numba.config.NUMBA_NUM_THREADS))
    print(json.dumps([row(amounts, spec["sessions"], spec["repeat"]) for amounts in spec["rows"]]))


if __name__ == "__main__":
    main()
