// The one place where a C++ exception becomes a Python error: every entry
// point from the runtime (a function's call, a module's create and exec
// steps) ends in a catch-all that calls this, so that no exception, of
// whatever type, unwinds into the interpreter's C frames.
#pragma once

#include "pyframe/error.hpp"

#include <exception>
#include <new>

namespace pyframe {

// Inside a catch block: sets the Python error the exception being handled
// stands for and returns the source line a traceback entry should name.
// A Failure's error is already set; a Failure with none set is left so, for
// the caller to say what that means where it stands.
inline std::source_location set_python_error() noexcept {
    try {
        throw;
    } catch (const Failure& failure) {
        return failure.where;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        // Whatever else the C++ library throws (a resource the system
        // refuses, a size beyond a container's): the call fails with its
        // message.
        PyErr_Format(PyExc_RuntimeError, "internal error: %s", error.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "internal error: an unknown C++ exception");
    }
    return std::source_location::current();
}

}  // namespace pyframe
