// A caller's progress(value), every tenth of a second or so, from the one
// thread a long call runs on; what it raises ends the call (pyframe::Failure,
// the error set). Many estimates or solves at once would otherwise each take
// the interpreter lock again for every step they were told of. The tenth is
// counted from when the last call returned: a callback slower than that
// (or a lock long in coming) would otherwise be due again at once, and the
// work would creep on between back-to-back calls.
#pragma once

#include "pyframe/error.hpp"

#include <chrono>

namespace exact {

class Progress {
public:
    explicit Progress(PyObject* callback) : callback_(callback) {}

    // `value()` (a new reference, made only when a call is due) to the
    // callback; `holding(f)` runs f with the lock held.
    template <class Value, class Holding>
    void report(Value&& value, Holding&& holding) {
        if (callback_ == nullptr) return;
        const auto now = std::chrono::steady_clock::now();
        if (now < next_) return;
        holding([&] {
            pyframe::Ref made = pyframe::check(value());
            pyframe::check(PyObject_CallOneArg(callback_, made.get()));
        });
        next_ = std::chrono::steady_clock::now() + kEvery;
    }

private:
    static constexpr auto kEvery = std::chrono::milliseconds(100);
    PyObject* callback_;
    std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now() + kEvery;
};

// `callback` when it is None (nullptr) or callable; raises TypeError for anything else.
inline PyObject* progress_callback(PyObject* callback) {
    if (callback == Py_None) return nullptr;
    if (!PyCallable_Check(callback)) {
        PyErr_Format(PyExc_TypeError, "progress must be callable or None, not %.200s", Py_TYPE(callback)->tp_name);
        pyframe::fail();
    }
    return callback;
}

}  // namespace exact
