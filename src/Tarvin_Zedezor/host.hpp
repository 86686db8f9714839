// The one way to the host application: every operation of its modules is
// looked up at the moment of the call (the module by its module-level name,
// then the operation on it), so a host may rebind either at any time.
#pragma once

#include "names.hpp"
#include "pyframe/call.hpp"

namespace strategy::host {

using pyframe::call;
using pyframe::call_method;
using pyframe::Ref;

// <module-level name>.<attribute>(args...), both looked up now.
inline Ref call_global(PyObject* name, PyObject* attribute, std::initializer_list<PyObject*> args,
                       PyObject* kwnames = nullptr, std::source_location where = std::source_location::current()) {
    Ref module = record.global(name, where);
    return call_method(module.get(), attribute, args, kwnames, where);
}

// Rondavo.<operation>(args...)
inline Ref rondavo(PyObject* operation, std::initializer_list<PyObject*> args, PyObject* kwnames = nullptr,
                   std::source_location where = std::source_location::current()) {
    return call_global(strings.Rondavo, operation, args, kwnames, where);
}

// Glimmerplot.<operation>(args...), for the live-graph window's class.
inline Ref glimmerplot(PyObject* operation, std::initializer_list<PyObject*> args,
                       std::source_location where = std::source_location::current()) {
    return call_global(strings.Glimmerplot, operation, args, nullptr, where);
}

// window.<method>(args...) on a host object such as the live-graph window.
inline Ref method(PyObject* object, PyObject* name, std::initializer_list<PyObject*> args,
                  std::source_location where = std::source_location::current()) {
    return call_method(object, name, args, nullptr, where);
}

}  // namespace strategy::host
