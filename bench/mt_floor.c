/* The floors of the fast draws, measured natively by loops that do nothing
 * else. Built with the fastest options the compiler has for this machine and
 * loaded by run.py through ctypes; not part of the package.
 *
 *  - mt_words: the Mersenne Twister words a workload consumes, made a block
 *    at a time (the twist, then the 624 words tempered in one loop, both of
 *    which the compiler vectorises). Same algorithm as the standard
 *    generator's genrand_uint32(), on a copy of a generator's state (the 624
 *    words and the position that getstate() gives).
 *  - chain_sessions: the session's own serial chain (balance, balance to win
 *    back, progression index, stake: each spin needs the last) in whole
 *    cents, on draws made beforehand, so that no draw is made in the loop.
 *  - mt_draws / mt_wins: replay randint(0, 36) draws (getrandbits(6),
 *    repeated until below 37), to check the module's final state and to
 *    make the draws chain_sessions plays on. */
#include <stdint.h>
#include <time.h>

#define N 624
#define M 397

typedef struct {
    uint32_t mt[N];
    int index;
} State;

static inline uint32_t mix(uint32_t upper, uint32_t lower, uint32_t far) {
    const uint32_t y = (upper & 0x80000000u) | (lower & 0x7fffffffu);
    return far ^ (y >> 1) ^ (-(y & 1u) & 0x9908b0dfu);
}

static void twist(uint32_t *restrict mt) {
    int k;
    for (k = 0; k < N - M; k++) mt[k] = mix(mt[k], mt[k + 1], mt[k + M]);
    for (; k < N - 1; k++) mt[k] = mix(mt[k], mt[k + 1], mt[k + (M - N)]);
    mt[N - 1] = mix(mt[N - 1], mt[0], mt[M - 1]);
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
    while (words > 0) {
        if (index >= N) {
            twist(mt);
            index = 0;
        }
        const int take = N - index < words ? N - index : (int)words;
        for (int k = index; k < index + take; k++) sum += temper(mt[k]);
        index += take;
        words -= take;
    }
    const long long elapsed = now_ns() - start;
    for (int i = 0; i < N; i++) s->mt[i] = mt[i];
    s->index = index;
    *checksum = sum;
    return elapsed;
}

/* The next randint(0, 36) from *s, adding the words it consumed to *words. */
static inline uint32_t next_number(State *s, long long *words) {
    uint32_t number;
    do {
        if (s->index >= N) {
            twist(s->mt);
            s->index = 0;
        }
        number = temper(s->mt[s->index++]) >> 26;
        ++*words;
    } while (number >= 37);
    return number;
}

/* Replays `draws` draws of randint(0, 36) from *s, advancing it; returns the
 * words they consumed. */
long long mt_draws(State *s, long long draws) {
    long long words = 0;
    for (long long i = 0; i < draws; i++) next_number(s, &words);
    return words;
}

/* The same draws, as whether each wins (bit n of `winning` set when number
 * n wins), one byte a draw into `out`. */
void mt_wins(State *s, long long draws, uint64_t winning, uint8_t *out) {
    long long words = 0;
    for (long long i = 0; i < draws; i++) out[i] = (uint8_t)((winning >> next_number(s, &words)) & 1u);
}

/* Plays `sessions` sessions in whole cents on the draws in `wins`, as the
 * module's cent loop steps them (without its branches on the draw): a stake
 * is placed while the balance is below `goal` and balance - stake >= `floor`;
 * `stakes` are the progression's stakes in cents, `entries` of them. Returns
 * the nanoseconds taken; *reached counts the sessions that reached the goal,
 * *used the draws played (-1 when they ran out or the progression ended). */
long long chain_sessions(const uint8_t *wins, long long draws, long long start, long long goal, long long floor,
                         const long long *stakes, int entries, long long sessions, long long *reached,
                         long long *used) {
    long long at = 0, hits = 0;
    const long long begun = now_ns();
    for (long long k = 0; k < sessions; k++) {
        long long balance = start, last_balance = start, counter = 0, bet = stakes[0];
        while (balance < goal && balance - bet >= floor) {
            if (at >= draws) {
                *used = -1;
                return now_ns() - begun;
            }
            const long long won = -(long long)wins[at++];
            balance = balance - bet + ((2 * bet) & won);
            const long long won_back = won & -(long long)(balance >= last_balance);
            last_balance += (balance - last_balance) & won_back;
            counter = (counter + 1 + 2 * won) & ~won_back;
            if (counter >= entries) {
                *used = -1;
                return now_ns() - begun;
            }
            bet = stakes[counter];
        }
        hits += balance >= goal;
    }
    const long long elapsed = now_ns() - begun;
    *reached = hits;
    *used = at;
    return elapsed;
}
