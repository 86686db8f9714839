"""Replaying random.randint(0, 36) draws on numpy's MT19937, which makes the
same 32-bit words from the same 624-word state and position as the standard
generator: fast enough to check states tens of millions of words apart."""

import numpy as np

WORDS = 624


def generator_at(state):
    """A numpy MT19937 at a random.getstate() state (or its 625 ints)."""
    words = state[1] if len(state) == 3 else state
    bits = np.random.MT19937()
    bits.state = {"bit_generator": "MT19937",
                  "state": {"key": np.array(words[:WORDS], dtype=np.uint32), "pos": int(words[WORDS])}}
    return bits


def words_between(start, end, limit=10**9, chunk=1 << 22):
    """How many 32-bit words take the generator from `start` to `end`, or
    None: where the words that `end` makes next first appear in the stream
    from `start` (four words, 128 bits, are as good as unique)."""
    ahead = generator_at(end).random_raw(4)
    bits = generator_at(start)
    consumed = 0
    tail = np.empty(0, dtype=ahead.dtype)
    while consumed <= limit:
        words = np.concatenate([tail, bits.random_raw(chunk)])
        base = consumed - len(tail)
        for at in np.flatnonzero(words[:-3] == ahead[0]):
            if np.array_equal(words[at:at + 4], ahead):
                return base + int(at)
        tail = words[-3:]
        consumed += chunk
    return None


def draws_in(start, words):
    """The number of whole draws that `words` words from `start` make, or
    None when they end in the middle of a draw."""
    bits = generator_at(start)
    draws = 0
    last_accepted = True
    left = words
    while left > 0:
        chunk = bits.random_raw(min(left, 1 << 20))
        accepted = (chunk >> 26) < 37
        draws += int(np.count_nonzero(accepted))
        last_accepted = bool(accepted[-1])
        left -= len(chunk)
    return draws if last_accepted else None


def advance(state, words):
    """The random.getstate()-style 625 ints after `words` more words."""
    bits = generator_at(state)
    if words:
        bits.random_raw(words)
    inner = bits.state["state"]
    return tuple(int(w) for w in inner["key"]) + (int(inner["pos"]),)
