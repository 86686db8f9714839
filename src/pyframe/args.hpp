// Binds vectorcall arguments to a fixed list of required parameters, each
// positional or by keyword, with the runtime's own refusal texts.
#pragma once

#include "pyframe/error.hpp"

#include <array>
#include <cstddef>

namespace pyframe {

template <std::size_t N>
using Args = std::array<PyObject*, N>;  // borrowed from the caller

namespace detail {

[[noreturn]] inline void wrong_count(const char* function, std::size_t parameters, Py_ssize_t given,
                                     std::source_location where) {
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
                 function, "exactly", static_cast<Py_ssize_t>(parameters), "s", given);
    fail(where);
}

inline bool same_name(PyObject* key, PyObject* name) {
    return PyUnicode_Check(key) && PyUnicode_Compare(key, name) == 0;
}

}  // namespace detail

// `names` are the interned parameter names. Keywords are matched by identity
// first and only then by string comparison.
template <std::size_t N>
Args<N> bind(const char* function, PyObject* const* names, PyObject* const* args,
             std::size_t nargsf, PyObject* kwnames,
             std::source_location where = std::source_location::current()) {
    Args<N> bound{};
    const Py_ssize_t given = PyVectorcall_NARGS(nargsf);
    const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    if (keywords == 0 ? given != static_cast<Py_ssize_t>(N) : given > static_cast<Py_ssize_t>(N))
        detail::wrong_count(function, N, given, where);
    for (Py_ssize_t i = 0; i < given; ++i) bound[i] = args[i];
    if (keywords == 0) return bound;

    PyObject* const* values = args + given;
    for (std::size_t p = static_cast<std::size_t>(given); p < N; ++p) {
        Py_ssize_t at = -1;
        for (Py_ssize_t k = 0; k < keywords && at < 0; ++k)
            if (PyTuple_GET_ITEM(kwnames, k) == names[p]) at = k;
        for (Py_ssize_t k = 0; k < keywords && at < 0; ++k)
            if (detail::same_name(PyTuple_GET_ITEM(kwnames, k), names[p])) at = k;
        if (at < 0) detail::wrong_count(function, N, static_cast<Py_ssize_t>(p), where);
        bound[p] = values[at];
    }

    // Every later parameter took one keyword; any keyword left over is an
    // error, a parameter's name given twice among them too.
    if (keywords == static_cast<Py_ssize_t>(N) - given) return bound;
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        bool consumed = false;
        for (std::size_t p = static_cast<std::size_t>(given); p < N && !consumed; ++p)
            consumed = key == names[p] || detail::same_name(key, names[p]);
        if (consumed) {
            for (Py_ssize_t earlier = 0; earlier < k; ++earlier) {
                PyObject* before = PyTuple_GET_ITEM(kwnames, earlier);
                if (before == key || detail::same_name(before, key)) {
                    PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%U'", function, key);
                    fail(where);
                }
            }
            continue;
        }
        if (!PyUnicode_Check(key)) {
            PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", function);
            fail(where);
        }
        for (Py_ssize_t p = 0; p < given; ++p) {
            if (key == names[p] || detail::same_name(key, names[p])) {
                PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'",
                             function, key);
                fail(where);
            }
        }
        PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function, key);
        fail(where);
    }
    return bound;
}

}  // namespace pyframe
