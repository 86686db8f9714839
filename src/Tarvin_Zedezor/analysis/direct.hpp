// The estimate calls `Tarvin_Zedezor_Simulator` and the search calls
// `Tarvin_Zedezor_Percentage` through the module namespace. When the name is
// still bound to the module's own function, its body is run directly, with
// what a call through the runtime would add: the recursion check and, on a
// failure, the inner function's traceback entry below the caller's.
#pragma once

#include "functions.hpp"

namespace tz::analysis {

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

// Runs `body` as the call of the function named `traceback_name` would,
// from the caller's line `where`.
template <class Body>
auto as_if_called(const char* traceback_name, Body&& body,
                  std::source_location where = std::source_location::current()) {
    if (Py_EnterRecursiveCall(" while calling a Python object") != 0) pyframe::fail(where);
    struct Leave {
        ~Leave() { Py_LeaveRecursiveCall(); }
    } leave;
    try {
        return body();
    } catch (const pyframe::Failure& failure) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
        pyframe::add_traceback_entry(traceback_name, failure.where, record.namespace_);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        pyframe::add_traceback_entry(traceback_name, std::source_location::current(), record.namespace_);
    }
    pyframe::fail(where);
}

}  // namespace tz::analysis
