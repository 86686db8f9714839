// MT19937 run natively on a copy of a `random.Random` generator's state: the
// 624 words and the read position that the generator's C-level getstate()
// hands out and setstate() takes back, so that a copy advanced here and
// written back leaves the generator exactly where its own getrandbits()
// calls would have.
#pragma once

#include "pyframe/error.hpp"

#include <array>
#include <cstdint>

namespace tz::engine {

// Draws of randint(0, 36) (or of randint(0, 37) on a wheel with two zeros)
// as its getrandbits(6) loop makes them, reduced to whether each number wins
// the simulator's bet, taken from the copy of the state a whole block of
// words at a time: the words left in the block are tempered and whether each
// accepted one (top 6 bits below the pockets) wins is noted in order, so a
// draw is one load; the generator's position after a draw is found again
// from the block's numbers when the state is saved.
class Mt19937Draws {
public:
    static constexpr int kWords = 624;

    // `winning`: bit n set when number n wins; `pockets`: the wheel's, so
    // draws of randint(0, pockets - 1) (37 with one zero, 38 with two, the
    // second zero drawn as 37).
    explicit Mt19937Draws(std::uint64_t winning, unsigned pockets = 37) : winning_(winning), pockets_(pockets) {}

    // Whether a noted draw is left; take() it, else refill() first.
    bool has_next() const { return next_ != count_; }
    bool take() { return wins_[static_cast<std::size_t>(next_++)] != 0; }
    // Notes the accepted draws of the next words, as many as a block holds
    // (at least one).
    void refill();
    // Draws taken since the last refill (or load).
    int taken() const { return next_; }

    // Takes a getstate() tuple (624 words, then the position); false, with
    // no error set, when it is not one.
    bool load(PyObject* state);
    // The state after the draws made, as a new tuple for setstate().
    pyframe::Ref save() const;

private:
    void twist();

    std::uint64_t winning_;
    unsigned pockets_;
    std::array<std::uint32_t, kWords> words_{};
    int index_ = kWords;  // next word not yet looked at
    int start_ = kWords;  // where the last refill began looking
    // getrandbits(6) of the words from start_ on, and whether each accepted
    // one (below pockets_) wins, in order.
    std::array<std::uint8_t, kWords> numbers_{};
    std::array<std::uint8_t, kWords> wins_{};
    int count_ = 0, next_ = 0;
};

}  // namespace tz::engine
