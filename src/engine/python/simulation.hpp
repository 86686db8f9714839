// The simulator's body over a stream of draws, for one session or for the
// thousands of an estimate. While the draws come straight from the
// generator, sessions run in whole cents (exact doubles, cent_sessions.hpp) or with
// the repeated steps kept (the runtime's own number types, pure_sessions.hpp);
// otherwise exactly as before, on Session<Doubles> or Session<Objects>, so
// the per-spin path keeps its own arithmetic.
#pragma once

#include "engine/python/cent_sessions.hpp"
#include "engine/python/pure_sessions.hpp"
#include "engine/python/stream.hpp"

#include <optional>

namespace engine {

class Simulation {
public:
    Simulation(const SimulatorAmounts& amounts, RunLength length)
        : amounts_(amounts), quiet_(amounts.exact.has_value() || PureSessions::applies(amounts)),
          stream_(amounts.host.record, quiet_, length) {
        if (amounts.exact && CentSessions::applies(*amounts.exact)) cents_.emplace(amounts);
        if (PureSessions::applies(amounts)) pure_.emplace(amounts);
    }

    // Plays one session; true when it reached the goal.
    bool session() {
        if (cents_ && stream_.fast()) return cents_->play(stream_);
        if (pure_ && stream_.fast()) return pure_->play(stream_);
        return simulate(amounts_, stream_);
    }

    // Before Python code runs: see Stream::release().
    void release() { stream_.release(); }

    // Whether nothing the sessions do runs Python code (their arithmetic, and
    // the draws as they are made now), and the stream's count of the points
    // where it may have all the same (Stream::epoch()).
    bool quiet() const { return quiet_ && stream_.drawing_quietly(); }
    unsigned long epoch() const { return stream_.epoch(); }

private:
    const SimulatorAmounts& amounts_;
    const bool quiet_;
    Stream stream_;
    std::optional<CentSessions> cents_;
    std::optional<PureSessions> pure_;
};

}  // namespace engine
