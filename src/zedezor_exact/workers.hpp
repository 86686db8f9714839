// Levels solved ahead on other threads while this one carries the flow
// upwards. A level can be solved as soon as it is known to be reached (its
// solution is for one entry), so every level found is queued at once and
// the lowest are taken first; the carrying thread solves the level it needs
// itself when no other thread has begun it.
#pragma once

#include "level.hpp"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <unordered_map>
#include <vector>

namespace ze {

class LevelWorkers {
public:
    // `threads` in all, this one included.
    LevelWorkers(const LevelGraph& graph, std::size_t threads);
    ~LevelWorkers();
    LevelWorkers(const LevelWorkers&) = delete;
    LevelWorkers& operator=(const LevelWorkers&) = delete;

    // A level found to be reached.
    void request(Cents level);
    // The outcome of a requested level, rethrowing what its solve threw.
    // Valid until done(level).
    const LevelOutcome& outcome(Cents level, Released& released);
    void done(Cents level);

private:
    enum class State { queued, running, ready };
    struct Slot {
        State state = State::queued;
        LevelOutcome outcome;
        std::exception_ptr error;
    };

    void work();
    void solve(Cents level, Slot& slot, Workspace& workspace, Released* released);

    const LevelGraph& graph_;
    std::mutex mutex_;
    std::condition_variable wanted_, solved_;
    std::priority_queue<Cents, std::vector<Cents>, std::greater<>> queue_;
    std::unordered_map<Cents, std::unique_ptr<Slot>> slots_;
    std::size_t ready_ = 0, most_ready_;
    bool stopping_ = false;
    Workspace own_;
    std::vector<std::thread> threads_;
};

}  // namespace ze
