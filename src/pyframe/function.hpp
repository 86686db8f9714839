// Module functions as built-in function objects: the entry points that bind
// arguments, run a body and turn a Failure into a traceback entry.
#pragma once

#include "pyframe/args.hpp"
#include "pyframe/module.hpp"

#include <exception>
#include <new>
#include <string>

namespace pyframe {

// What a function's entry point needs to know about it. `names` points at
// the interned parameter names, which the exec step fills in.
template <std::size_t N>
struct Signature {
    const char* name;             // "Tarvin_Zedezor_Simulator"
    const char* traceback_name;   // "Tarvin_Zedezor.Tarvin_Zedezor_Simulator"
    const ModuleRecord* module;
    PyObject* const* names;
    // Where the function is declared: the traceback line of a refused call.
    std::source_location declared = std::source_location::current();
};

// Inside a catch block: turns the failure being handled into a set Python
// exception with one traceback entry for the function `traceback_name` of `module`.
inline void report_failure(const char* traceback_name, const ModuleRecord& module) {
    PyObject* globals = module.namespace_;
    try {
        throw;
    } catch (const Failure& failure) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_SystemError, "error return without exception set");
        add_traceback_entry(traceback_name, failure.where, globals, module.source);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        add_traceback_entry(traceback_name, std::source_location::current(), globals, module.source);
    } catch (const std::exception& error) {
        // Whatever else the C++ library throws (a resource the system
        // refuses, a size beyond a container's): the call fails with its
        // message, where letting it out of the noexcept entry would end the
        // process.
        PyErr_Format(PyExc_RuntimeError, "internal error: %s", error.what());
        add_traceback_entry(traceback_name, std::source_location::current(), globals, module.source);
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "internal error: an unknown C++ exception");
        add_traceback_entry(traceback_name, std::source_location::current(), globals, module.source);
    }
}

// Runs a body, returning its result or NULL with the function's entry added.
template <class Body>
PyObject* guarded(const char* traceback_name, const ModuleRecord* module, Body&& body) noexcept {
    try {
        return body().release();
    } catch (...) {
        report_failure(traceback_name, *module);
    }
    return nullptr;
}

// METH_FASTCALL | METH_KEYWORDS entry point for a body taking N parameters.
template <std::size_t N, const Signature<N>& Sig, Ref (*Body)(const Args<N>&)>
PyObject* fastcall_entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf,
                         PyObject* kwnames) noexcept {
    return guarded(Sig.traceback_name, Sig.module, [&] {
        const Args<N> bound = bind<N>(Sig.name, Sig.names, args, static_cast<std::size_t>(nargsf), kwnames, Sig.declared);
        return Body(bound);
    });
}

// METH_O entry point: the runtime itself refuses any other way of calling.
template <const Signature<1>& Sig, Ref (*Body)(PyObject*)>
PyObject* onearg_entry(PyObject*, PyObject* arg) noexcept {
    return guarded(Sig.traceback_name, Sig.module, [&] { return Body(arg); });
}

template <std::size_t N, const Signature<N>& Sig, Ref (*Body)(const Args<N>&)>
inline PyMethodDef fastcall_def(const char* doc = nullptr) {
    return {Sig.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fastcall_entry<N, Sig, Body>)),
            METH_FASTCALL | METH_KEYWORDS, doc};
}

template <const Signature<1>& Sig, Ref (*Body)(PyObject*)>
inline PyMethodDef onearg_def(const char* doc = nullptr) {
    return {Sig.name, &onearg_entry<Sig, Body>, METH_O, doc};
}

// Creates the built-in function for `def` (static storage) and binds it in
// the module under its name; its __module__ is `module_name`.
inline void bind_function(PyObject* module, PyMethodDef* def, PyObject* module_name) {
    Ref function = check(PyCFunction_NewEx(def, nullptr, module_name));
    check_status(PyModule_AddObjectRef(module, def->ml_name, function.get()));
}

}  // namespace pyframe
