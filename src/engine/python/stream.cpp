#include "engine/python/stream.hpp"

#include "engine/python/environment.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace engine {

namespace {

// A single session moves to the native copy after this many draws, where the
// copies' cost is already small beside the draws saved.
constexpr long kNativeAfter = 4096;
// Ticking sessions: the clock read about once a millisecond (the spins
// between two reads double or halve to keep it so).
constexpr long kMostTicksBetween = 1L << 16;

// TARVIN_ZEDEZOR_DRAW=randint|bits|native pins one way of drawing (where the
// chain allows it), for the benchmark that compares them and for tests; the
// numbers drawn are the same whatever it says.
int forced_from_environment() {
    char value[16];
    if (!read_environment("TARVIN_ZEDEZOR_DRAW", value, sizeof value)) return 0;
    if (std::strcmp(value, "randint") == 0) return 1;
    if (std::strcmp(value, "bits") == 0) return 2;
    if (std::strcmp(value, "native") == 0) return 3;
    return 0;
}

}  // namespace

Stream::Stream(const pyframe::ModuleRecord& module, bool quiet, RunLength length)
    : module_(module), quiet_(quiet), long_run_(length == RunLength::estimate),
      forced_(static_cast<Forced>(forced_from_environment())) {}

// Where a Python signal handler may run, and change anything.
void Stream::check_signals() {
    ++epoch_;
    if (!SignalChecks::run_handlers()) pyframe::fail();
}

Stream::~Stream() {
    if (mode_ != Mode::native) return;
    // Leaving on an error: the generator still gets the draws made, and the
    // pending error stays the one reported (a failed write-back is chained to it).
    PyObject* pending = PyErr_GetRaisedException();
    try {
        flush();
    } catch (const pyframe::Failure&) {
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    }
    if (PyErr_Occurred()) {
        PyObject* failed = PyErr_GetRaisedException();
        if (pending != nullptr) PyException_SetContext(failed, pending);
        pending = failed;
    }
    if (pending != nullptr) PyErr_SetRaisedException(pending);
}

// The draws' budget is spent: the clock is read, and read again after as
// many draws more.
bool Stream::look_due() {
    budget_ = kDrawsBetweenLooks;
    return signal_checks_.due();
}

void Stream::tick_slowly() {
    using namespace std::chrono_literals;
    const auto now = std::chrono::steady_clock::now();
    const auto since = now - last_read_;
    // The first spin's reading starts the cadence: a look there would hand
    // the state back and take it again (a getstate()/setstate() pair) for
    // no time spent.
    if (last_read_ == std::chrono::steady_clock::time_point{}) signal_checks_.begin(now);
    last_read_ = now;
    if (since < 500us) {
        ticks_between_ = std::min(ticks_between_ * 2, kMostTicksBetween);
    } else if (since > 2ms) {
        ticks_between_ = std::max(ticks_between_ / 2, 1L);
    }
    ticks_left_ = ticks_between_;
    if (!signal_checks_.due(now)) return;
    // As at a budgeted check: the state written back first, the chain looked
    // at again afterwards.
    if (mode_ == Mode::native) flush();
    mode_ = Mode::unresolved;
    check_signals();
}

void Stream::release() {
    if (mode_ == Mode::native) flush();
    mode_ = Mode::unresolved;
    ++epoch_;
}

bool Stream::next_wins_slowly() {
    for (;;) {
        switch (mode_) {
            case Mode::unresolved:
                resolve();
                continue;
            case Mode::native:
                // The noted draws are used up: time for a signal check, or
                // for the next block of words.
                budget_ -= mt_.taken();
                if (budget_ <= 0 && look_due()) {
                    flush();
                    check_signals();
                    continue;
                }
                mt_.refill();
                return mt_.take();
            case Mode::randint:
                return RandintDraw{module_}.next_wins();
            case Mode::bits: {
                unsigned number;
                do number = draw_bits(generator_.get());
                while (number >= 37);
                ++bits_drawn_;
                if (--budget_ <= 0 && look_due()) {
                    mode_ = Mode::unresolved;  // a handler may change the chain
                    check_signals();
                } else if (!quiet_) {
                    mode_ = Mode::unresolved;  // arithmetic may change the chain
                } else if (bits_drawn_ >= kNativeAfter && forced_ == Forced::none) {
                    long_run_ = true;
                    mode_ = Mode::unresolved;
                }
                return ((kWinsAAndB >> number) & 1) != 0;
            }
        }
    }
}

void Stream::resolve() {
    generator_ = forced_ == Forced::randint ? Ref() : standard_generator(module_);
    if (!generator_) {
        mode_ = Mode::randint;
        return;
    }
    const bool native = quiet_ && (forced_ == Forced::native || (forced_ == Forced::none && long_run_));
    if (native && go_native()) return;
    mode_ = Mode::bits;
}

// Takes the generator's state into the native copy; false when the state
// is not the expected 625 ints (then getrandbits is used).
bool Stream::go_native() {
    Ref state = read_state(generator_.get());
    if (!mt_.load(state.get())) return false;
    mode_ = Mode::native;
    return true;
}

// Writes the native copy back into the generator; draws then look again.
void Stream::flush() {
    mode_ = Mode::unresolved;
    Ref state = mt_.save();
    write_state(generator_.get(), state.get());
}

}  // namespace engine
