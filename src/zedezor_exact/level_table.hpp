// The states found while a level's graph is searched: numbered in the order
// found, with an open addressing index over their numbers.
#pragma once

#include "level.hpp"

#include <cstdint>
#include <vector>

namespace exact {

inline constexpr std::uint32_t kNone = UINT32_MAX;
// The moves of a state never stepped: one that stops at every level.
inline constexpr std::int32_t kNotStepped = -3;

// splitmix64's finaliser: every input bit reaches the low bits the table indexes by.
inline std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

inline std::uint64_t state_hash(Cents deficit, Py_ssize_t counter) {
    return mix(static_cast<std::uint64_t>(deficit) * 0x9e3779b97f4a7c15ULL ^ static_cast<std::uint64_t>(counter));
}

// A state while the graph is found.
struct FoundState {
    Cents deficit;
    Py_ssize_t counter;
    Cents bet = 0;
    std::int32_t win = kNotStepped, loss = kNotStepped;
    Cents gain = 0;
    Py_ssize_t past = 0;
    bool within_table = true;
    std::uint32_t order = kNone, low = kNone;
    bool on_stack = false;
};

// The states found so far.
class StateTable {
public:
    explicit StateTable(std::size_t limit) : limit_(limit), slots_(1024, kNone) {}
    std::size_t size() const { return states_.size(); }
    FoundState& operator[](std::uint32_t id) { return states_[id]; }
    std::vector<FoundState>& states() { return states_; }

    // The number of the state (deficit, counter), added if new; throws
    // TooMuchMemory past the limit. (The search calls this for every move:
    // the lookup is inline, the adding is not.)
    std::uint32_t find_or_add(Cents deficit, Py_ssize_t counter) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = state_hash(deficit, counter) & mask;
        for (;; at = (at + 1) & mask) {
            const std::uint32_t id = slots_[at];
            if (id == kNone) break;
            if (states_[id].deficit == deficit && states_[id].counter == counter) return id;
        }
        return add(deficit, counter);
    }

private:
    std::uint32_t add(Cents deficit, Py_ssize_t counter);

    static constexpr std::size_t kLongCopy = 1 << 16;  // states: a millisecond or so
    std::size_t limit_;
    std::vector<FoundState> states_;
    std::vector<std::uint32_t> slots_;
};

}  // namespace exact
