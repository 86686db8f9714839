// Long work with the interpreter lock released: other threads run Python
// meanwhile (a ranking solves its candidates on several cores), and the
// work looks now and then for Ctrl-C and for zedezor_exact._core.interrupt().
#pragma once

#include "pyframe/error.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace ze {

// Raised (as KeyboardInterrupt, or the signal handler's own error) when the
// work stops early; the Python error is set.
struct Interrupted {};

// Bumped by interrupt(): every work begun before it stops at its next look.
inline std::atomic<std::uint64_t> interruptions{0};

// What a work notes when it begins, to know an interrupt() since.
inline std::uint64_t work_begins() { return interruptions.load(std::memory_order_relaxed); }

// The looks of work that needs the interpreter lock throughout (stepping
// the model may raise Python errors): for interrupt() since `begun` at
// every look; every 5 ms, a moment without the lock, then Ctrl-C. Only the
// main thread runs signal handlers, so while a solve on another thread holds
// the lock, Ctrl-C waits for it. A lock let go and taken straight back is
// not enough: the waiting thread rarely wins it, so the moment is a sleep.
class LooksHoldingLock {
public:
    explicit LooksHoldingLock(std::uint64_t begun) : begun_(begun) {}

    void look() {
        if (interruptions.load(std::memory_order_relaxed) != begun_) {
            PyErr_SetNone(PyExc_KeyboardInterrupt);
            throw Interrupted{};
        }
        const auto now = std::chrono::steady_clock::now();
        if (now < next_) return;
        next_ = now + std::chrono::milliseconds(5);
        Py_BEGIN_ALLOW_THREADS
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        Py_END_ALLOW_THREADS
        if (PyErr_CheckSignals() < 0) throw Interrupted{};
    }

private:
    std::uint64_t begun_;
    std::chrono::steady_clock::time_point next_{};
};

class Released {
public:
    explicit Released(std::uint64_t begun) : generation_(begun), saved_(PyEval_SaveThread()) {}
    ~Released() { PyEval_RestoreThread(saved_); }
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;

    // Called in the inner loops: a counter most times, the clock every few
    // thousand calls, the signal handlers every 10 ms (within the 100 ms a
    // person notices, on the slowest of the loops).
    void poll() {
        if ((++calls_ & 0x3ff) == 0) look();
    }

    // A look now (still at most every 10 ms at the signal handlers).
    void check() { look(); }

private:
    void look() {
        if (interruptions.load(std::memory_order_relaxed) != generation_) {
            PyEval_RestoreThread(saved_);
            PyErr_SetNone(PyExc_KeyboardInterrupt);
            saved_ = PyEval_SaveThread();
            throw Interrupted{};
        }
        const auto now = std::chrono::steady_clock::now();
        if (now < next_) return;
        next_ = now + std::chrono::milliseconds(10);
        PyEval_RestoreThread(saved_);
        const int status = PyErr_CheckSignals();  // only the main thread runs handlers
        saved_ = PyEval_SaveThread();
        if (status < 0) throw Interrupted{};
    }

    std::uint64_t generation_;
    PyThreadState* saved_;
    std::uint32_t calls_ = 0;
    std::chrono::steady_clock::time_point next_{};
};

}  // namespace ze
