// The version checks a module's exec step makes: the interpreter that loads
// it against the one it was compiled for.
#pragma once

#include "pyframe/error.hpp"

#include <cstdio>

namespace pyframe {

// Each takes the version the module was compiled for, the headers' unless
// given (as the tests give another, to see the checks fail).

// Compares the first characters of the runtime's version string with the
// compile-time "major.minor"; warns on a difference.
template <int Major = PY_MAJOR_VERSION, int Minor = PY_MINOR_VERSION>
void warn_on_version_string(const char* module_name) {
    char compiled[16];
    std::snprintf(compiled, sizeof compiled, "%d.%d", Major, Minor);
    const char* running = Py_GetVersion();
    bool same = true;
    for (int i = 0; i < 4; ++i) {
        if (compiled[i] == '\0') {
            same = running[i] < '0' || running[i] > '9';
            break;
        }
        if (running[i] != compiled[i]) {
            same = false;
            break;
        }
    }
    if (same) return;
    // The running version's prefix: leading digits with at most one dot.
    char prefix[5] = {};
    bool dot = false;
    for (int i = 0; i < 4 && running[i] != '\0'; ++i) {
        if (running[i] == '.') {
            if (dot) break;
            dot = true;
        } else if (running[i] < '0' || running[i] > '9') {
            break;
        }
        prefix[i] = running[i];
    }
    char message[200];
    std::snprintf(message, sizeof message,
                  "compiletime version %s of module '%.100s' does not match runtime version %s",
                  compiled, module_name, prefix);
    check_status(PyErr_WarnEx(PyExc_RuntimeWarning, message, 1));
}

// The running interpreter's major and minor numbers.
struct RunningVersion {
    int major_number, minor_number;
};
inline RunningVersion running_version() {
    return {static_cast<int>((Py_Version >> 24) & 0xff), static_cast<int>((Py_Version >> 16) & 0xff)};
}

// Compares the runtime's major and minor numbers with the compile-time ones;
// warns on a difference.
template <int Major = PY_MAJOR_VERSION, int Minor = PY_MINOR_VERSION>
void warn_on_version_numbers(const char* module_name) {
    const auto [running_major, running_minor] = running_version();
    if (running_major == Major && running_minor == Minor) return;
    char message[200];
    std::snprintf(message, sizeof message,
                  "compile time Python version %d.%d of module '%.100s' %s runtime version %d.%d",
                  Major, Minor, module_name, "does not match", running_major, running_minor);
    check_status(PyErr_WarnEx(PyExc_RuntimeWarning, message, 1));
}

// Refuses a runtime of another major or minor version with an ImportError:
// for a module that only its own package loads, whose wheel is built for one
// version, a mismatch is a broken installation, and running on would read
// the runtime's structures with another version's layout.
template <int Major = PY_MAJOR_VERSION, int Minor = PY_MINOR_VERSION>
void require_compiled_version(const char* module_name) {
    const auto [running_major, running_minor] = running_version();
    if (running_major == Major && running_minor == Minor) return;
    PyErr_Format(PyExc_ImportError,
                 "%s was built for Python %d.%d and cannot run on Python %d.%d; install the package "
                 "built for this Python",
                 module_name, Major, Minor, running_major, running_minor);
    fail();
}

}  // namespace pyframe
