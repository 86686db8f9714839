// MT19937's words: the 624 words and the read position of a generator's
// state, advanced here exactly as the generator's own getrandbits() calls
// would advance them (engine/python/mt19937_state.hpp takes them from a
// `random.Random` and gives them back).
#pragma once

#include <array>
#include <cstdint>

namespace engine::model {

// Draws of randint(0, 36) (or of randint(0, 37) on a wheel with two zeros)
// as its getrandbits(6) loop makes them, reduced to whether each number wins
// the simulator's bet, taken from the copy of the state a whole block of
// words at a time: the words left in the block are tempered and whether each
// accepted one (top 6 bits below the pockets) wins is noted in order, so a
// draw is one load; the generator's position after a draw is found again
// from the block's numbers when the state is saved.
class Mt19937Words {
public:
    static constexpr int kWords = 624;

    // `winning`: bit n set when number n wins; `pockets`: the wheel's, so
    // draws of randint(0, pockets - 1) (37 with one zero, 38 with two, the
    // second zero drawn as 37).
    explicit Mt19937Words(std::uint64_t winning, unsigned pockets = 37) : winning_(winning), pockets_(pockets) {}

    // Whether a noted draw is left; take() it, else refill() first.
    bool has_next() const { return next_ != count_; }
    bool take() { return wins_[static_cast<std::size_t>(next_++)] != 0; }
    // Notes the accepted draws of the next words, as many as a block holds
    // (at least one).
    void refill();
    // Draws taken since the last refill (or load).
    int taken() const { return next_; }

    // Starts from these words and read position (0 to kWords).
    void start_at(const std::array<std::uint32_t, kWords>& words, int position);
    // The words now, and the read position just past the last draw taken.
    const std::array<std::uint32_t, kWords>& words() const { return words_; }
    int position() const;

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

}  // namespace engine::model
