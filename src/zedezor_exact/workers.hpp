// The levels of a solve spread over threads. A level can be solved as soon
// as it is known to be reached (its solution is for one entry), so every
// level found is queued at once and the lowest are taken first, up to
// kLanes at a time to be solved side by side. The
// carrying thread takes the flow upwards level by level; while the level it
// needs is still being solved elsewhere it solves queued ones itself, so
// every thread solves. Each level is solved whole on one thread and carried
// in order, so the figures are the same for any number of threads. Helpers
// are started for the cores free in the CoreShare the solve draws on, when
// it begins and as other solves give theirs back.
#pragma once

#include "backlog.hpp"
#include "cores.hpp"
#include "level.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace exact {

class LevelWorkers {
public:
    // Up to `threads` in all, this one included, as `share` has cores free:
    // fewer when a thread cannot be started or cannot have its workspace.
    LevelWorkers(const LevelGraph& graph, std::size_t threads, CoreShare& share);
    ~LevelWorkers();
    LevelWorkers(const LevelWorkers&) = delete;
    LevelWorkers& operator=(const LevelWorkers&) = delete;

    // A level found (or known) to be reached; again, nothing.
    void request(Cents level);
    // request() from a helper: a level it cannot note for want of memory
    // is asked for when the flow reaches it.
    void request_if_room(Cents level) noexcept;
    // The outcome of a requested level, rethrowing what its solve threw.
    // Valid until done(level).
    const LevelOutcome& outcome(Cents level, Released& released);
    // Solved levels that may wait to be carried (or be let go) at once.
    std::size_t most_waiting() const { return most_ready_; }
    // Whether an outcome stays until done() (not one this thread solved
    // again, which the next such solve replaces).
    bool lasts(const LevelOutcome& outcome) const { return &outcome != &again_->outcome; }
    // The level carried: its outcome, and those of levels below it that
    // were asked for and never reached, let go.
    void done(Cents level);
    // Work idle helpers do meanwhile (nullptr: none; it returns once no
    // helper works on the one before).
    void lend(Backlog* backlog);
    // More runnable threads than cores, as seen lately: then a helper
    // looking for work gives its core to any thread waiting for one at
    // every turn, rather than pausing on it.
    bool crowded() const;
    void note_crowded();

private:
    enum class State { queued, running, ready };
    struct alignas(64) Slot {  // its own cache lines: written by the thread solving it
        State state = State::queued;
        std::chrono::steady_clock::time_point begun{};  // when it began to be solved
        LevelOutcome outcome;
        std::exception_ptr error;
    };
    // A thread's own workspace; after a failed solve it is prepared again
    // before the next. On cache lines of its own: the solve reads it at
    // every move, and a line shared with what another thread writes would
    // be taken from that thread's core each time.
    struct alignas(64) Own {
        Workspace workspace;
        bool prepared = false;
    };

    // Levels a thread solves side by side.
    struct Batch {
        Cents level[kLanes];
        Slot* slot[kLanes];
        std::size_t count = 0;
        void add(Cents at, Slot* to) { level[count] = at, slot[count++] = to; }
    };

    void work() noexcept;
    // A turn at the work lent, if there is some.
    bool help_once();
    // The work lent, for a helper with no level to solve, while it comes:
    // false when none came. The lock is let go meanwhile.
    bool help_while_idle(std::unique_lock<std::mutex>& lock);
    // Helpers for the cores free now, up to the most the solve may have.
    void grow();
    // The lowest queued levels into `batch`, up to kLanes there and while
    // more solved levels may be held; the lock is held. How many it took.
    std::size_t take(Batch& batch);
    // How many levels a batch takes, `taken` in it already; the lock is held.
    std::size_t batch_size(std::size_t taken) const;
    // Shared::takeable set again; the lock is held. Whether it became
    // true: a helper waiting for levels is to be woken.
    bool note_takeable();
    // The levels solved, and a level's share of the time it took.
    std::chrono::nanoseconds solve(Batch& batch, Own& own, Released* released);
    // False when the levels failed together, before any was told its failure.
    bool solve_together(Batch& batch, Own& own, Released* released);
    // The batch's levels ready, the lock held.
    void ready(const Batch& batch, std::chrono::nanoseconds took);

    using Clock = std::chrono::steady_clock;
    struct Pace {
        std::chrono::nanoseconds average{0};
        void add(std::chrono::nanoseconds sample);
    };

    const LevelGraph& graph_;
    CoreShare& share_;
    std::size_t most_helpers_ = 0;
    std::mutex mutex_;
    std::condition_variable wanted_, solved_;
    // Every level asked for and not yet let go, lowest first: the queued
    // ones are taken from the low end.
    std::map<Cents, std::unique_ptr<Slot>> slots_;
    std::size_t ready_ = 0, most_ready_;
    std::size_t queued_ = 0;  // slots_ not yet taken
    Pace solving_;                    // a level's solve (under mutex_)
    Pace carrying_;                   // the carrying thread's work between two outcomes (its own)
    Clock::time_point carried_since_{};
    bool stopping_ = false;
    std::unique_ptr<Own> own_ = std::make_unique<Own>();  // apart from what the helpers write
    // A level the carrying thread solved again itself, its helper late.
    std::unique_ptr<Slot> again_ = std::make_unique<Slot>();
    // What the helpers read as they spin, on lines of its own.
    struct alignas(64) Shared {
        std::atomic<Backlog*> backlog{nullptr};  // the work lent
        std::atomic<int> helping{0};             // helpers at it now
        std::atomic<bool> takeable{false};  // take() would find levels: a helper spinning stops (under mutex_)
        // Until when the cores seem crowded (Clock's count): a thread that
        // spun or waited lost its core to another meanwhile.
        std::atomic<Clock::rep> crowded_until{0};
        std::atomic<Clock::rep> lost_at{0};  // the last core lost
        std::atomic<int> losses{0};          // cores lost, each soon after the one before
    };
    std::unique_ptr<Shared> shared_ = std::make_unique<Shared>();
    std::vector<std::thread> threads_;  // the carrying thread's own
    std::size_t helpers_ = 0;           // threads_.size(), for the helpers (under mutex_)
};

}  // namespace exact
