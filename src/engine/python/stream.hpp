// The simulator's draws: exactly the numbers and the generator state that
// calling random.randint(0, 36) at every spin would give, without running
// Python code when `random` is the standard module (see generator.hpp).
//
// Three ways to draw, chosen at the first draw and again whenever Python
// code may have run since:
//  - randint: the per-spin call itself, whenever anything in the chain is
//    not the standard one;
//  - bits: the generator's own C-level getrandbits(6), until a value below
//    37 comes; the generator's state stays where it lives;
//  - native: a copy of the generator's state advanced here (Mt19937Draws) and
//    written back before any Python code may run: at the end of the work,
//    on every error, before each periodic signal check and before a
//    rebound function is called.
// Native pays a getstate()/setstate() pair per stretch of draws, so it is
// taken for estimates at once and for a single session once it proves long.
//
// Signals: no Python code runs between native or bits draws, so the stream
// looks at the signal handlers itself at the one cadence of
// python/signal_checks.hpp, with the state written back first: a Python
// handler sees the current state and may draw or patch `random`;
// afterwards the stream looks at it again. Sessions whose steps are Python
// number operations can make a single spin take milliseconds (round() of a
// float near 1e300, say), so they also tick() once per spin, and the clock
// is read every so many spins instead of every so many draws.
#pragma once

#include "engine/python/generator.hpp"
#include "engine/python/mt19937_state.hpp"
#include "engine/python/session.hpp"
#include "engine/python/signal_checks.hpp"

#include <chrono>

namespace engine {

enum class RunLength {
    session,   // one simulated session: start on getrandbits
    estimate,  // thousands of sessions: start native
};

class Stream {
public:
    // `quiet`: nothing the sessions compute between two draws can run Python
    // code (doubles, or number types whose arithmetic is the runtime's own C
    // code and allocates no tracked object). Otherwise the chain is looked at
    // before every draw and the native copy is never used.
    Stream(const pyframe::ModuleRecord& module, bool quiet, RunLength length);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    bool next_wins() {
        if (mode_ == Mode::native && mt_.has_next()) [[likely]] return mt_.take();
        return next_wins_slowly();
    }

    // Once per spin of a session on Python number objects: every so many
    // spins (about a millisecond's worth) the clock is read, and signals
    // are checked when a look is due.
    void tick() {
        if (--ticks_left_ <= 0) tick_slowly();
    }

    // Whether the draws now come from the generator without Python code
    // (looking at the chain first if needed).
    bool fast() {
        if (mode_ == Mode::unresolved) resolve();
        return mode_ == Mode::native || mode_ == Mode::bits;
    }

    // Whether the draws are being made without Python code (no resolving).
    bool drawing_quietly() const { return mode_ == Mode::native || mode_ == Mode::bits; }

    // Before Python code runs (a rebound simulator, the caller's own code):
    // hands the generator its state back; the next draw looks at the chain again.
    void release();

    // Changes whenever Python code may have run since (a signal check, a
    // release): values computed before may no longer be what Python would
    // compute now.
    unsigned long epoch() const { return epoch_; }

private:
    enum class Mode { unresolved, native, bits, randint };
    enum class Forced { none, randint, bits, native };

    bool next_wins_slowly();
    void tick_slowly();
    void resolve();
    bool go_native();
    void flush();
    void check_signals();
    bool look_due();

    Mode mode_ = Mode::unresolved;
    const pyframe::ModuleRecord& module_;  // whose `random` the per-spin draw calls
    const bool quiet_;
    bool long_run_;  // native is worth its state copies
    Forced forced_;
    long budget_ = kDrawsBetweenLooks;  // draws left before the clock is read
    long bits_drawn_ = 0;   // draws on getrandbits since this stream began
    unsigned long epoch_ = 0;
    Ref generator_;         // the generator drawn from, in bits and native modes
    long ticks_left_ = 1;   // spins before the clock is read again
    long ticks_between_ = 1;
    std::chrono::steady_clock::time_point last_read_{};
    SignalChecks signal_checks_{SignalChecks::First::now};  // a short estimate looks too
    Mt19937Draws mt_{kWinsAAndB};
};

}  // namespace engine
