// When long work that runs no Python code looks at the signal handlers
// (Ctrl-C, a handler set with signal.signal): the one cadence of the
// strategy's draws and of the analysis core's solves and estimates.
//
// The interpreter runs a handler only when something calls into it, so work
// in C++ calls PyErr_CheckSignals itself, at most every kSignalCheckEvery.
// 10 ms keeps Ctrl-C well within the tenth of a second a person notices and
// keeps what each look costs small beside the work between two looks (the
// native draws write the generator's state back first; a solve without the
// interpreter lock takes it back for the look). The clock itself is read
// only every kDrawsBetweenLooks draws (a few hundred microseconds of them
// at most), or at each call where a call is already that far apart.
#pragma once

#include "pyframe/ref.hpp"  // Python.h

#include <chrono>

namespace engine {

inline constexpr std::chrono::milliseconds kSignalCheckEvery{10};
inline constexpr long kDrawsBetweenLooks = 1L << 16;

class SignalChecks {
public:
    using Clock = std::chrono::steady_clock;

    // The first look due at the first reading of the clock (`now`), or a
    // cadence after the work began (`later`: work that has just taken or let
    // go of the interpreter lock gains nothing from a look at once).
    enum class First { now, later };

    explicit SignalChecks(First first)
        : next_(first == First::now ? Clock::time_point{} : Clock::now() + kSignalCheckEvery) {}

    // Whether a look is due at `now`; if so, the next one is a cadence on.
    bool due(Clock::time_point now = Clock::now()) {
        if (now < next_) return false;
        next_ = now + kSignalCheckEvery;
        return true;
    }

    // Counts the cadence from `now` if no look has been due yet: work whose
    // first step already reads the clock (a ticking session) would
    // otherwise look at once, before it has taken any time at all.
    void begin(Clock::time_point now) {
        if (next_ == Clock::time_point{}) next_ = now + kSignalCheckEvery;
    }

    // Runs the pending handlers (only the main thread runs any); false when
    // one raised, with its error set. The interpreter lock must be held.
    static bool run_handlers() { return PyErr_CheckSignals() == 0; }

private:
    Clock::time_point next_;
};

}  // namespace engine
