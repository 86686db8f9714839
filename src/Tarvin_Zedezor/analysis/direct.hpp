// The estimate calls `Tarvin_Zedezor_Simulator` and the search calls
// `Tarvin_Zedezor_Percentage` through the module namespace. When the name is
// still bound to the module's own function, its body is run directly, with
// what a call through the runtime would add: the recursion check and, on a
// failure, the inner function's traceback entry below the caller's.
#pragma once

#include "functions.hpp"

namespace strategy::analysis {

// `function` is the built-in function object of the entry point `Entry`
// (the module's own, or one made from the same definition).
template <auto Entry>
bool is_own(PyObject* function) {
    if (!Py_IS_TYPE(function, &PyCFunction_Type)) return false;
    const auto entry = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Entry));
    return PyCFunction_GET_FUNCTION(function) == entry;
}

inline bool is_own_simulator(PyObject* function) {
    return is_own<&pyframe::fastcall_entry<4, simulator_sig, simulator>>(function);
}
inline bool is_own_percentage(PyObject* function) {
    return is_own<&pyframe::fastcall_entry<6, percentage_sig, percentage>>(function);
}

// The recursion check a call through the runtime makes, made once for a
// run of direct calls from the same place (they all have the same depth).
class CallDepth {
public:
    CallDepth() = default;
    CallDepth(const CallDepth&) = delete;
    CallDepth& operator=(const CallDepth&) = delete;
    ~CallDepth() {
        if (entered_) Py_LeaveRecursiveCall();
    }

    void enter(std::source_location where = std::source_location::current()) {
        if (entered_) return;
        if (Py_EnterRecursiveCall(" while calling a Python object") != 0) pyframe::fail(where);
        entered_ = true;
    }

private:
    bool entered_ = false;
};

// Runs `body` as the body of the function named `traceback_name`: a failure
// gets that function's entry, then fails from the caller's line `where`.
template <class Body>
auto with_entry(const char* traceback_name, Body&& body,
                std::source_location where = std::source_location::current()) {
    try {
        return body();
    } catch (...) {
        pyframe::report_failure(traceback_name, record);
    }
    pyframe::fail(where);
}

// Runs `body` as the call of the function named `traceback_name` would,
// from the caller's line `where`.
template <class Body>
auto as_if_called(const char* traceback_name, Body&& body,
                  std::source_location where = std::source_location::current()) {
    CallDepth depth;
    depth.enter(where);
    return with_entry(traceback_name, std::forward<Body>(body), where);
}

}  // namespace strategy::analysis
