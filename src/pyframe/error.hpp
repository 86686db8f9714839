// C-API failures as C++ exceptions: a failing call throws Failure, which
// remembers the source line; the function boundary turns it back into a
// set Python exception with one traceback entry (see function.hpp).
#pragma once

#include "pyframe/ref.hpp"

#include <source_location>

namespace pyframe {

// Thrown while the Python error indicator is set.
struct Failure {
    std::source_location where;
};

[[noreturn]] inline void fail(std::source_location where = std::source_location::current()) {
    throw Failure{where};
}

// A new reference from the C API, or a Failure when it returned NULL.
inline Ref check(PyObject* result, std::source_location where = std::source_location::current()) {
    if (result == nullptr) throw Failure{where};
    return Ref::steal(result);
}

// A status code from the C API (negative on failure).
inline int check_status(int status, std::source_location where = std::source_location::current()) {
    if (status < 0) throw Failure{where};
    return status;
}

// Raises `type` with a fixed message.
[[noreturn]] inline void raise(PyObject* type, const char* message,
                               std::source_location where = std::source_location::current()) {
    PyErr_SetString(type, message);
    throw Failure{where};
}

// Truth test of an object, as `if x:` does it.
inline bool truth(PyObject* object, std::source_location where = std::source_location::current()) {
    return check_status(PyObject_IsTrue(object), where) != 0;
}

// Rich comparison reduced to its truth, as `if a < b:` does it.
inline bool compare(PyObject* a, PyObject* b, int op,
                    std::source_location where = std::source_location::current()) {
    Ref outcome = check(PyObject_RichCompare(a, b, op), where);
    return truth(outcome.get(), where);
}

}  // namespace pyframe
