// Long work and the interpreter lock: letting it go (WithoutLock), so that
// other threads run Python meanwhile (a ranking solves its candidates on
// several cores), and the looks the work makes now and then for Ctrl-C and
// for its cancellation, with the lock let go (Released) or held
// (LooksHoldingLock), at the one cadence of engine/python/signal_checks.hpp.
#pragma once

#include "engine/python/signal_checks.hpp"
#include "pyframe/error.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>

namespace exact {

// Lets the interpreter lock go for the life of the object, so that other
// threads run Python meanwhile; holding() takes it back for one call. The
// one way the core lets the lock go.
class WithoutLock {
public:
    WithoutLock() : saved_(PyEval_SaveThread()) {}
    ~WithoutLock() { PyEval_RestoreThread(saved_); }
    WithoutLock(const WithoutLock&) = delete;
    WithoutLock& operator=(const WithoutLock&) = delete;

    // f(), with the lock held; let go again afterwards, even when f throws.
    template <class F>
    decltype(auto) holding(F&& f) {
        PyEval_RestoreThread(saved_);
        struct Again {
            PyThreadState*& saved;
            ~Again() { saved = PyEval_SaveThread(); }
        } again{saved_};
        return f();
    }

private:
    PyThreadState* saved_;
};

// Raised (as KeyboardInterrupt, or the signal handler's own error) when the
// work stops early; the Python error is set.
struct Interrupted {};

// Bumped by interrupt(): every work begun before it stops at its next look.
inline std::atomic<std::uint64_t> interruptions{0};

// When a work is to stop: an interrupt() since it began, or its caller's
// own cancellation (a _core.Cancel, which outlives the call that reads it).
class Cancellation {
public:
    Cancellation() : Cancellation(nullptr) {}
    explicit Cancellation(const std::atomic<bool>* cancelled)
        : begun_(interruptions.load(std::memory_order_relaxed)), cancelled_(cancelled) {}

    bool requested() const {
        return interruptions.load(std::memory_order_relaxed) != begun_ ||
               (cancelled_ != nullptr && cancelled_->load(std::memory_order_relaxed));
    }

private:
    std::uint64_t begun_;
    const std::atomic<bool>* cancelled_;
};

// The looks of work that needs the interpreter lock throughout (stepping
// the model may raise Python errors): for the cancellation at every look;
// Ctrl-C at the first look and then whenever one is due, each time after a
// moment without the lock. Only the main thread runs signal handlers, so
// while a solve on another thread holds the lock, Ctrl-C waits for it. A lock let go
// and taken straight back is not enough: the waiting thread rarely wins it,
// so the moment is a sleep. The first look has none: the lock was taken just
// before the work began, and a short work (a small level's search) would
// otherwise spend most of its time asleep.
class LooksHoldingLock {
public:
    explicit LooksHoldingLock(Cancellation cancel) : cancel_(cancel) {}

    void look() {
        if (cancel_.requested()) {
            PyErr_SetNone(PyExc_KeyboardInterrupt);
            throw Interrupted{};
        }
        if (!signal_checks_.due()) return;
        if (!std::exchange(first_, false)) {
            WithoutLock moment;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        if (!engine::SignalChecks::run_handlers()) throw Interrupted{};
    }

private:
    Cancellation cancel_;
    engine::SignalChecks signal_checks_{engine::SignalChecks::First::now};
    bool first_ = true;
};

// Work with the lock let go (WithoutLock), looking for the cancellation and,
// whenever a look is due, for Ctrl-C, which needs the lock for a moment.
class Released {
public:
    explicit Released(Cancellation cancel) : cancel_(cancel) {}

    // Called in the inner loops: a counter most times, the cancellation and
    // the clock every thousand calls or so, the signal handlers when due.
    void poll() {
        if ((++calls_ & 0x3ff) == 0) look();
    }

    // A look now (the signal handlers only when due).
    void check() { look(); }

    // f(), with the lock held again (it may run Python code).
    template <class F>
    decltype(auto) holding(F&& f) {
        return released_.holding(f);
    }

private:
    void look() {
        if (cancel_.requested()) {
            released_.holding([] { PyErr_SetNone(PyExc_KeyboardInterrupt); });
            throw Interrupted{};
        }
        if (!signal_checks_.due()) return;
        if (!released_.holding([] { return engine::SignalChecks::run_handlers(); })) throw Interrupted{};
    }

    Cancellation cancel_;
    WithoutLock released_;
    std::uint32_t calls_ = 0;
    // The first look at the handlers a cadence on: the lock was just let go,
    // and taking it back at once would wait for whichever thread took it
    // (up to the interpreter's switch interval), a fixed cost to every solve.
    engine::SignalChecks signal_checks_{engine::SignalChecks::First::later};
};

}  // namespace exact
