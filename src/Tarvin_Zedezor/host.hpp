// The one way to the host application: every operation of its modules is
// looked up at the moment of the call (the module by its module-level name,
// then the operation on it), so a host may rebind either at any time.
#pragma once

#include "names.hpp"

#include <initializer_list>

namespace tz::host {

using pyframe::Ref;

// Calls `function` with positional arguments and, optionally, keyword values
// named by the tuple `kwnames` (the values follow the positional ones).
inline Ref call(PyObject* function, std::initializer_list<PyObject*> args, PyObject* kwnames = nullptr,
                std::source_location where = std::source_location::current()) {
    const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    const auto positional = static_cast<std::size_t>(static_cast<Py_ssize_t>(args.size()) - keywords);
    return pyframe::check(PyObject_Vectorcall(function, args.begin(), positional, kwnames), where);
}

// Rondavo.<operation>(args...)
inline Ref rondavo(PyObject* operation, std::initializer_list<PyObject*> args, PyObject* kwnames = nullptr,
                   std::source_location where = std::source_location::current()) {
    Ref module = record.global(S.Rondavo, where);
    Ref function = pyframe::check(PyObject_GetAttr(module.get(), operation), where);
    return call(function.get(), args, kwnames, where);
}

// Glimmerplot.<operation>(args...), for the live-graph window's class.
inline Ref glimmerplot(PyObject* operation, std::initializer_list<PyObject*> args,
                       std::source_location where = std::source_location::current()) {
    Ref module = record.global(S.Glimmerplot, where);
    Ref function = pyframe::check(PyObject_GetAttr(module.get(), operation), where);
    return call(function.get(), args, nullptr, where);
}

// window.<method>(args...) on a host object such as the live-graph window.
inline Ref method(PyObject* object, PyObject* name, std::initializer_list<PyObject*> args,
                  std::source_location where = std::source_location::current()) {
    Ref function = pyframe::check(PyObject_GetAttr(object, name), where);
    return call(function.get(), args, nullptr, where);
}

}  // namespace tz::host
