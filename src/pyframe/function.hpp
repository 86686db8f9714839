// Module functions as built-in function objects, from one table entry each:
// the name and the parameters written once, from which the interned names
// the binding matches, the docstring's signature line and the traceback
// entry "module.function" follow.
#pragma once

#include "pyframe/args.hpp"
#include "pyframe/boundary.hpp"
#include "pyframe/call.hpp"
#include "pyframe/module.hpp"

#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

namespace pyframe {

// A function's docstring: none, a text of its own, or a summary under the
// signature line the runtime reads for __text_signature__.
struct Doc {
    const char* text = nullptr;
    bool signed_ = false;
};
constexpr Doc doc_text(const char* text) { return {text, false}; }
constexpr Doc signed_doc(const char* summary) { return {summary, true}; }

// One function of a module. Defined in the module's own source, not inline:
// it records where it is declared (the traceback line of a refused call),
// and that location object must have one home (an inline variable's copy
// would be a discardable section the address sanitizer's global checks
// cannot link against).
template <std::size_t N>
struct Function {
    static constexpr std::size_t arity = N;

    const char* name;
    const ModuleRecord* module;
    std::array<const char*, N> parameters;
    Doc doc = {};
    std::source_location declared = std::source_location::current();

    // Filled once, when the module binds its functions.
    std::array<PyObject*, N> names = {};  // interned, for the binding
    // The docstring with its signature line; kept for the life of the
    // process (never destroyed: a function object may outlive the statics).
    const std::string* docstring = nullptr;

    // Interns the parameter names and writes the docstring `def` points at.
    void prepare(PyMethodDef& def) {
        // (in order, so that the last one set means all are)
        if constexpr (N > 0)
            if (names[N - 1] == nullptr)
                for (std::size_t i = 0; i < N; ++i) names[i] = intern(parameters[i]);
        if (doc.signed_ && docstring == nullptr) {
            std::string text = std::string(name) + "(";
            for (std::size_t i = 0; i < N; ++i) text += (i > 0 ? ", " : "") + std::string(parameters[i]);
            text += ")\n--\n\n";
            text += doc.text;
            docstring = new std::string(std::move(text));
        }
        def.ml_doc = doc.signed_ ? docstring->c_str() : doc.text;
    }
};

// Inside a catch block: the exception being handled as a set Python error,
// with one traceback entry for `function` of `module`.
inline void report_failure(const char* function, const ModuleRecord& module) noexcept {
    const std::source_location where = set_python_error();
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
    char entry[256];
    std::snprintf(entry, sizeof entry, "%.120s.%.120s", module.name, function);
    add_traceback_entry(entry, where, module.namespace_, module.source);
}

// Runs a body, returning its result or NULL with the function's entry added.
template <class Body>
PyObject* guarded(const char* function, const ModuleRecord& module, Body&& body) noexcept {
    try {
        return body().release();
    } catch (...) {
        report_failure(function, module);
    }
    return nullptr;
}

// METH_FASTCALL | METH_KEYWORDS entry point of a body taking F's parameters.
template <auto& F, Ref (*Body)(const Args<std::remove_cvref_t<decltype(F)>::arity>&)>
PyObject* fastcall_entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) noexcept {
    constexpr std::size_t N = std::remove_cvref_t<decltype(F)>::arity;
    return guarded(F.name, *F.module, [&] {
        const Args<N> bound = bind<N>(F.name, F.names.data(), args, static_cast<std::size_t>(nargsf), kwnames,
                                      F.declared);
        return Body(bound);
    });
}

// METH_O entry point: the runtime itself refuses any other way of calling.
template <Function<1>& F, Ref (*Body)(PyObject*)>
PyObject* onearg_entry(PyObject*, PyObject* arg) noexcept {
    return guarded(F.name, *F.module, [&] { return Body(arg); });
}

// METH_NOARGS entry point.
template <Function<0>& F, Ref (*Body)()>
PyObject* noargs_entry(PyObject*, PyObject*) noexcept {
    return guarded(F.name, *F.module, [&] { return Body(); });
}

// One row of a module's function table.
struct TableEntry {
    PyMethodDef def;
    void (*prepare)(PyMethodDef& def);
};

template <auto& F>
void prepare_function(PyMethodDef& def) {
    F.prepare(def);
}

template <auto& F, Ref (*Body)(const Args<std::remove_cvref_t<decltype(F)>::arity>&)>
TableEntry fastcall() {
    return {{F.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fastcall_entry<F, Body>)),
             METH_FASTCALL | METH_KEYWORDS, nullptr},
            &prepare_function<F>};
}

template <Function<1>& F, Ref (*Body)(PyObject*)>
TableEntry onearg() {
    return {{F.name, &onearg_entry<F, Body>, METH_O, nullptr}, &prepare_function<F>};
}

template <Function<0>& F, Ref (*Body)()>
TableEntry noargs() {
    return {{F.name, &noargs_entry<F, Body>, METH_NOARGS, nullptr}, &prepare_function<F>};
}

// Creates the built-in function of each entry (static storage), in the
// table's order, and binds it in the module under its name; its __module__
// is the module's name.
inline void bind_functions(const ModuleRecord& record, std::span<TableEntry> table) {
    Ref module_name = check(PyUnicode_InternFromString(record.name));
    for (TableEntry& entry : table) {
        entry.prepare(entry.def);
        Ref function = check(PyCFunction_NewEx(&entry.def, nullptr, module_name.get()));
        check_status(PyModule_AddObjectRef(record.module, entry.def.ml_name, function.get()));
    }
}

}  // namespace pyframe
