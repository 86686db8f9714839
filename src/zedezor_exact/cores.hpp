// Cores that several solves running at once share. Each solve has its own
// thread and starts helpers only for cores free now, and more as the other
// solves end: a batch of candidates then keeps every core busy without
// piling threads on them, and its largest solve, still running when the
// small ones are done, ends on all the cores.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>

namespace exact {

class CoreShare {
public:
    explicit CoreShare(std::size_t cores) : free_(static_cast<std::ptrdiff_t>(cores)) {}

    // A solve's own thread, counted whether or not a core is free.
    void join() { free_.fetch_sub(1, std::memory_order_relaxed); }
    // Up to `wanted` of the cores free now, for helpers: how many.
    std::size_t take(std::size_t wanted) {
        std::ptrdiff_t free = free_.load(std::memory_order_relaxed);
        for (;;) {
            if (free <= 0 || wanted == 0) return 0;
            const std::ptrdiff_t taken = std::min(free, static_cast<std::ptrdiff_t>(wanted));
            if (free_.compare_exchange_weak(free, free - taken, std::memory_order_relaxed))
                return static_cast<std::size_t>(taken);
        }
    }
    // Helpers ended, or the solve's own thread (1).
    void give_back(std::size_t count) { free_.fetch_add(static_cast<std::ptrdiff_t>(count), std::memory_order_relaxed); }
    // Free cores seen now (a hint: another solve may take them first).
    std::ptrdiff_t free() const { return free_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::ptrdiff_t> free_;
};

}  // namespace exact
