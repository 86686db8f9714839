// Calling Python objects from the bodies, with failures carrying the line.
#pragma once

#include "pyframe/error.hpp"

#include <initializer_list>

namespace pyframe {

// callable(args...), and with `kwnames` the last values of `args` are passed
// by those keyword names.
inline Ref call(PyObject* callable, std::initializer_list<PyObject*> args, PyObject* kwnames = nullptr,
                std::source_location where = std::source_location::current()) {
    const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    const auto positional = static_cast<std::size_t>(static_cast<Py_ssize_t>(args.size()) - keywords);
    return check(PyObject_Vectorcall(callable, args.begin(), positional, kwnames), where);
}

// object.name(args...), the attribute looked up now.
inline Ref call_method(PyObject* object, PyObject* name, std::initializer_list<PyObject*> args,
                       PyObject* kwnames = nullptr, std::source_location where = std::source_location::current()) {
    Ref method = check(PyObject_GetAttr(object, name), where);
    return call(method.get(), args, kwnames, where);
}

// An interned string for the life of the process, checked to be hashable.
inline PyObject* intern(const char* text, std::source_location where = std::source_location::current()) {
    Ref string = check(PyUnicode_InternFromString(text), where);
    if (PyObject_Hash(string.get()) == -1) fail(where);
    return string.release();
}

}  // namespace pyframe
