// Adding a state to the table of the states found, and growing it.
#include "level_table.hpp"

#include "released.hpp"

#include <optional>

namespace exact {

// A new state: numbered, its table grown when half full. The graph is found
// holding the interpreter lock; growing the table copies every state, which
// at millions of states would hold up the main thread's signal handlers for
// a tenth of a second. The table is this thread's own, so it grows without
// the lock.
std::uint32_t StateTable::add(Cents deficit, Py_ssize_t counter) {
    if (states_.size() >= limit_) throw TooMuchMemory{0, states_.size(), true};
    const auto id = static_cast<std::uint32_t>(states_.size());
    if (states_.size() == states_.capacity() && states_.size() >= kLongCopy) {
        WithoutLock released;
        states_.reserve(2 * states_.size());
    }
    states_.push_back(FoundState{deficit, counter});
    if (2 * states_.size() > slots_.size()) {
        std::optional<WithoutLock> released;
        if (states_.size() >= kLongCopy) released.emplace();
        std::vector<std::uint32_t> slots(2 * slots_.size(), kNone);
        const std::size_t wider = slots.size() - 1;
        for (std::uint32_t old = 0; old + 1 < states_.size(); ++old) {
            std::size_t at = state_hash(states_[old].deficit, states_[old].counter) & wider;
            while (slots[at] != kNone) at = (at + 1) & wider;
            slots[at] = old;
        }
        slots_ = std::move(slots);
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = state_hash(deficit, counter) & mask;
    while (slots_[at] != kNone) at = (at + 1) & mask;
    slots_[at] = id;
    return id;
}

}  // namespace exact
