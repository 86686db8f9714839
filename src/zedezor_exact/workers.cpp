#include "workers.hpp"

#include <chrono>

namespace ze {

LevelWorkers::LevelWorkers(const LevelGraph& graph, std::size_t threads)
    : graph_(graph), most_ready_(2 * threads) {
    graph_.prepare(own_);
    for (std::size_t t = 1; t < threads; ++t) threads_.emplace_back([this] { work(); });
}

LevelWorkers::~LevelWorkers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wanted_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void LevelWorkers::request(Cents level) {
    {
        std::lock_guard lock(mutex_);
        slots_.emplace(level, std::make_unique<Slot>());
        queue_.push(level);
    }
    if (!threads_.empty()) wanted_.notify_one();
}

void LevelWorkers::solve(Cents level, Slot& slot, Workspace& workspace, Released* released) {
    try {
        graph_.solve(level, slot.outcome, workspace, released);
    } catch (...) {
        slot.error = std::current_exception();
        graph_.prepare(workspace);  // the flow was left half carried
    }
}

// A helper thread: the lowest queued level not yet begun, while fewer than
// `most_ready_` solved levels wait (each holds its outcome).
void LevelWorkers::work() {
    Workspace workspace;
    graph_.prepare(workspace);
    std::unique_lock lock(mutex_);
    const auto wanted = [&] { return stopping_ || (!queue_.empty() && ready_ < most_ready_); };
    for (;;) {
        // Timed, in a loop: libstdc++ 12 exports the untimed wait at a newer
        // symbol version (GLIBCXX_3.4.30) than anything else the modules use,
        // which would raise the wheel's platform tag; the timed wait is inline.
        while (!wanted_.wait_for(lock, std::chrono::hours(1), wanted)) {}
        if (stopping_) return;
        const Cents level = queue_.top();
        queue_.pop();
        const auto found = slots_.find(level);
        // taken by the carrying thread (and perhaps done with already)
        if (found == slots_.end() || found->second->state != State::queued) continue;
        Slot& slot = *found->second;
        slot.state = State::running;
        lock.unlock();
        solve(level, slot, workspace, nullptr);
        lock.lock();
        slot.state = State::ready;
        ++ready_;
        solved_.notify_all();
    }
}

const LevelOutcome& LevelWorkers::outcome(Cents level, Released& released) {
    released.check();  // even when the other threads keep every level ready in time
    std::unique_lock lock(mutex_);
    Slot& slot = *slots_.at(level);
    if (slot.state == State::queued) {
        slot.state = State::running;
        lock.unlock();
        solve(level, slot, own_, &released);
        lock.lock();
        slot.state = State::ready;
        ++ready_;
    }
    while (slot.state != State::ready) {
        solved_.wait_for(lock, std::chrono::milliseconds(5));
        lock.unlock();
        released.check();
        lock.lock();
    }
    if (slot.error) std::rethrow_exception(slot.error);
    return slot.outcome;
}

void LevelWorkers::done(Cents level) {
    {
        std::lock_guard lock(mutex_);
        slots_.erase(level);
        --ready_;
    }
    if (!threads_.empty()) wanted_.notify_one();
}

}  // namespace ze
