#include "engine/model/mt19937.hpp"

namespace engine::model {

namespace {
constexpr int kShift = 397;
constexpr std::uint32_t kMatrix = 0x9908b0dfu;
constexpr std::uint32_t kUpper = 0x80000000u;
constexpr std::uint32_t kLower = 0x7fffffffu;

inline std::uint32_t mix(std::uint32_t upper, std::uint32_t lower, std::uint32_t far) {
    const std::uint32_t y = (upper & kUpper) | (lower & kLower);
    return far ^ (y >> 1) ^ ((y & 1u) != 0 ? kMatrix : 0u);
}

inline std::uint32_t temper(std::uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}
}  // namespace

void Mt19937Words::twist() {
    auto& w = words_;
    int k = 0;
    for (; k < kWords - kShift; ++k) w[k] = mix(w[k], w[k + 1], w[k + kShift]);
    for (; k < kWords - 1; ++k) w[k] = mix(w[k], w[k + 1], w[k + kShift - kWords]);
    w[kWords - 1] = mix(w[kWords - 1], w[0], w[kShift - 1]);
    index_ = 0;
}

// Called for a draw when the accepted draws noted are used up: a draw is
// taken at once, so the words are only twisted when one is needed. Two
// passes: tempering, which the compiler vectorises, then the accepted draws.
void Mt19937Words::refill() {
    int count = 0;
    do {
        if (index_ >= kWords) twist();
        start_ = index_;
        for (int k = start_; k < kWords; ++k)
            numbers_[static_cast<std::size_t>(k)] =
                static_cast<std::uint8_t>(temper(words_[static_cast<std::size_t>(k)]) >> 26);  // getrandbits(6)
        for (int k = start_; k < kWords; ++k) {
            const unsigned number = numbers_[static_cast<std::size_t>(k)];
            wins_[static_cast<std::size_t>(count)] = static_cast<std::uint8_t>((winning_ >> number) & 1u);
            count += number < pockets_ ? 1 : 0;
        }
        index_ = kWords;
    } while (count == 0);
    count_ = count;
    next_ = 0;
}

void Mt19937Words::start_at(const std::array<std::uint32_t, kWords>& words, int position) {
    words_ = words;
    index_ = start_ = position;
    count_ = next_ = 0;
}

int Mt19937Words::position() const {
    // After a draw, the position is just past its word; before any, the loaded one.
    int index = index_;
    if (next_ > 0) {
        int accepted = 0;
        for (index = start_; accepted < next_; ++index) accepted += numbers_[static_cast<std::size_t>(index)] < pockets_;
    }
    return index;
}

}  // namespace engine::model
