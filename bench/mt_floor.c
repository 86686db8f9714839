/* The floor of the fast draws: the Mersenne Twister words a workload
 * consumes, made natively by a loop that does nothing else. Same algorithm
 * as the standard generator's genrand_uint32(), on a copy of a generator's
 * state (the 624 words and the position that getstate() gives). Built and
 * loaded by run.py through ctypes; not part of the package. */
#include <stdint.h>
#include <time.h>

#define N 624
#define M 397

typedef struct {
    uint32_t mt[N];
    int index;
} State;

static void twist(uint32_t *mt) {
    int k;
    uint32_t y;
    for (k = 0; k < N - M; k++) {
        y = (mt[k] & 0x80000000u) | (mt[k + 1] & 0x7fffffffu);
        mt[k] = mt[k + M] ^ (y >> 1) ^ (-(y & 1u) & 0x9908b0dfu);
    }
    for (; k < N - 1; k++) {
        y = (mt[k] & 0x80000000u) | (mt[k + 1] & 0x7fffffffu);
        mt[k] = mt[k + (M - N)] ^ (y >> 1) ^ (-(y & 1u) & 0x9908b0dfu);
    }
    y = (mt[N - 1] & 0x80000000u) | (mt[0] & 0x7fffffffu);
    mt[N - 1] = mt[M - 1] ^ (y >> 1) ^ (-(y & 1u) & 0x9908b0dfu);
}

static inline uint32_t temper(uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

static long long now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* Makes `words` words from *s (advancing it); returns the nanoseconds taken.
 * The words are summed into *checksum so that none can be left out. */
long long mt_words(State *s, long long words, uint32_t *checksum) {
    uint32_t mt[N];
    for (int i = 0; i < N; i++) mt[i] = s->mt[i];
    int index = s->index;
    uint32_t sum = 0;
    const long long start = now_ns();
    for (long long i = 0; i < words; i++) {
        if (index >= N) {
            twist(mt);
            index = 0;
        }
        sum += temper(mt[index++]);
    }
    const long long elapsed = now_ns() - start;
    for (int i = 0; i < N; i++) s->mt[i] = mt[i];
    s->index = index;
    *checksum = sum;
    return elapsed;
}

/* Replays `draws` draws of randint(0, 36) (getrandbits(6), repeated until
 * below 37) from *s, advancing it; returns the words they consumed. */
long long mt_draws(State *s, long long draws) {
    long long words = 0;
    for (long long i = 0; i < draws; i++) {
        uint32_t number;
        do {
            if (s->index >= N) {
                twist(s->mt);
                s->index = 0;
            }
            number = temper(s->mt[s->index++]) >> 26;
            words++;
        } while (number >= 37);
    }
    return words;
}
