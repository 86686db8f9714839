// Work the carrying thread leaves behind it: the part of each carried level
// that it will not read for a while, done by idle helpers. The work is cut
// into ranges of what it writes; each range is worked by one thread at a
// time, through the carried levels in the order they were carried, so every
// value it writes adds the same terms in the same order as on one thread.
// Before the carrying thread reads a range, it catches the range up itself,
// or waits for the thread working on it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>

namespace exact {

class Backlog {
public:
    // One range's part of one carried level ("entry", numbered from 0).
    class Work {
    public:
        virtual void run(std::size_t range, std::size_t entry) noexcept = 0;

    protected:
        ~Work() = default;
    };

    Backlog(Work& work, std::size_t ranges)
        : work_(work), count_(ranges), ranges_(std::make_unique<Range[]>(ranges)) {}

    // Entries published so far (the carrying thread's).
    std::size_t end() const { return end_.load(std::memory_order_relaxed); }
    // The next entry, its data written: helpers may work on it.
    void publish() { end_.store(end() + 1, std::memory_order_release); }
    // Entries below this are done in every range: their data may go.
    std::size_t passed() const {
        std::size_t least = end();
        for (std::size_t r = 0; r < count_; ++r)
            least = std::min(least, ranges_[r].done.load(std::memory_order_acquire));
        return least;
    }

    // A helper's turn: one range that is behind caught up; false when none was.
    bool help_once() {
        const std::size_t end = end_.load(std::memory_order_acquire);
        const std::size_t first = next_.fetch_add(1, std::memory_order_relaxed);  // helpers spread over the ranges
        for (std::size_t i = 0; i < count_; ++i) {
            const std::size_t r = (first + i) % count_;
            Range& range = ranges_[r];
            if (range.done.load(std::memory_order_relaxed) >= end || range.busy.load(std::memory_order_relaxed) ||
                range.busy.exchange(true, std::memory_order_acquire))
                continue;
            work_through(r, end);
            range.busy.store(false, std::memory_order_release);
            return true;
        }
        return false;
    }

    // The carrying thread: range `r` caught up with every entry published.
    // Whether it waited for another thread working on it.
    bool catch_up(std::size_t r) {
        const std::size_t end = this->end();
        Range& range = ranges_[r];
        bool waited = false;
        while (range.done.load(std::memory_order_acquire) < end) {
            if (!range.busy.load(std::memory_order_relaxed) && !range.busy.exchange(true, std::memory_order_acquire)) {
                work_through(r, end);
                range.busy.store(false, std::memory_order_release);
                break;
            }
            waited = true;
            std::this_thread::yield();
        }
        return waited;
    }
    bool catch_up_all() {
        bool waited = false;
        for (std::size_t r = 0; r < count_; ++r)
            if (catch_up(r)) waited = true;
        return waited;
    }

private:
    struct alignas(64) Range {  // a line each: helpers on other ranges write theirs
        std::atomic<std::size_t> done{0};  // entries worked through
        std::atomic<bool> busy{false};     // a thread is working on it
    };

    // Held by this thread (busy). `end` may be older than what another
    // thread caught the range up to since it was read: then nothing.
    void work_through(std::size_t r, std::size_t end) {
        std::size_t e = ranges_[r].done.load(std::memory_order_relaxed);
        if (e >= end) return;
        for (; e < end; ++e) work_.run(r, e);
        ranges_[r].done.store(end, std::memory_order_release);
    }

    Work& work_;
    const std::size_t count_;
    std::unique_ptr<Range[]> ranges_;
    alignas(64) std::atomic<std::size_t> end_{0};
    std::atomic<std::size_t> next_{0};
};

}  // namespace exact
