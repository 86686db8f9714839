// The skeleton of a multi-phase extension module that exists once per
// process: its record, the create and exec steps around the module's own
// filling, the slots and the module definition. A module writes its shape
// (record, version check, filling, which interpreters it serves) once and
// takes the rest from here.
#pragma once

#include "pyframe/boundary.hpp"
#include "pyframe/traceback.hpp"

#include <cstdint>
#include <cstdio>

namespace pyframe {

// Process-wide facts about one extension module; never freed.
struct ModuleRecord {
    const char* name;                 // the module's import name
    // The source folder below src/ that the module's traceback entries name
    // whatever file the failing statement is in; nullptr: the file itself.
    const char* source = nullptr;
    std::int64_t interpreter = -1;    // the interpreter first served, -1 before
    PyObject* module = nullptr;       // strong; recorded in the exec step
    PyObject* namespace_ = nullptr;   // borrowed from `module`
    PyObject* builtins = nullptr;     // strong; the builtins module's namespace

    // `name` as module code sees it: the module namespace, then the builtins.
    Ref global(PyObject* key, std::source_location where = std::source_location::current()) const {
        PyObject* found = PyDict_GetItemWithError(namespace_, key);
        if (found == nullptr && !PyErr_Occurred()) found = PyDict_GetItemWithError(builtins, key);
        if (found == nullptr) {
            if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", key);
            fail(where);
        }
        return Ref::borrow(found);
    }

    // A builtin looked up once for the life of the process (exec step).
    PyObject* resolve_builtin(PyObject* key,
                              std::source_location where = std::source_location::current()) const {
        PyObject* found = PyDict_GetItemWithError(builtins, key);
        if (found == nullptr) {
            if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", key);
            fail(where);
        }
        return Py_NewRef(found);
    }

    // Forgets the module after a failed exec, so that a later import starts afresh.
    void forget() noexcept {
        Py_CLEAR(module);
        namespace_ = nullptr;
    }
};

// Which interpreters a module serves, its objects being process-wide.
enum class Interpreters {
    // The first that loads it; any other is refused by the create step.
    first_served,
    // The main interpreter only, whichever loads it first: a legacy
    // subinterpreter that shared the objects would free what it made when it
    // ends. The runtime refuses isolated ones itself.
    main_only,
};

struct ModuleShape {
    ModuleRecord& record;
    const char* doc;                             // the module's docstring, or nullptr
    void (*check_version)(const char* module_name);  // version.hpp
    // The module's own exec steps, after it is recorded; a failure ends the
    // import with an "init <module>" traceback entry.
    void (*fill)(PyObject* module);
    Interpreters interpreters = Interpreters::first_served;
};

// Binds `__builtins__` in the module, as the namespace of module code has
// it, and keeps the builtins' namespace for global().
inline void bind_builtins(ModuleRecord& record) {
    Ref builtins = check(PyImport_ImportModule("builtins"));
    if (record.builtins == nullptr) record.builtins = Py_NewRef(PyModule_GetDict(builtins.get()));
    check_status(PyDict_SetItemString(record.namespace_, "__builtins__", builtins.get()));
}

// Enters the module in sys.modules under its name, unless an entry exists.
inline void ensure_in_module_table(const ModuleRecord& record) {
    PyObject* table = PyImport_GetModuleDict();
    PyObject* entry = PyDict_GetItemString(table, record.name);
    if (entry == nullptr) check_status(PyDict_SetItemString(table, record.name, record.module));
}

namespace detail {

// Copies `attribute` of the spec into the module namespace as `key`, skipping
// it when the spec lacks it (and, for `__path__`, when it is None).
inline void copy_spec_attribute(PyObject* spec, const char* attribute, PyObject* namespace_,
                                const char* key, bool skip_none) {
    PyObject* value = PyObject_GetAttrString(spec, attribute);
    if (value == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) fail();
        PyErr_Clear();
        return;
    }
    Ref owned = Ref::steal(value);
    if (skip_none && value == Py_None) return;
    check_status(PyDict_SetItemString(namespace_, key, value));
}

// Refuses an interpreter the module does not serve (see Interpreters).
inline void check_interpreter(ModuleRecord& record, Interpreters served) {
    if (served == Interpreters::main_only) {
        if (PyInterpreterState_Get() == PyInterpreterState_Main()) return;
        PyErr_Format(PyExc_ImportError, "%s can only be loaded into the main interpreter of a process",
                     record.name);
        fail();
    }
    const std::int64_t current = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (current == -1) fail();
    if (record.interpreter == -1) {
        record.interpreter = current;
    } else if (record.interpreter != current) {
        raise(PyExc_ImportError,
              "Interpreter change detected - this module can only be loaded into one interpreter per process.");
    }
}

// Whether this very module object was already executed (nothing more to
// do); refuses a second module object.
inline bool already_executed(const ModuleRecord& record, PyObject* module) {
    if (record.module == nullptr) return false;
    if (record.module == module) return true;
    PyErr_Format(PyExc_RuntimeError,
                 "Module '%s' has already been imported. Re-initialisation is not supported.", record.name);
    fail();
}

// Ends a failed exec step: adds the "init <module>" entry, makes sure an
// exception is set and forgets the module object.
inline int exec_failed(ModuleRecord& record, const std::source_location& where) noexcept {
    char entry[160];
    std::snprintf(entry, sizeof entry, "init %.150s", record.name);
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, entry);
    add_traceback_entry(entry, where, record.namespace_, record.source);
    record.forget();
    return -1;
}

}  // namespace detail

// Py_mod_create: the interpreter checked, then the module of this process
// if it exists, else a new one with the spec's attributes copied in.
template <const ModuleShape& Shape>
PyObject* create_step(PyObject* spec, PyModuleDef*) noexcept {
    ModuleRecord& record = Shape.record;
    try {
        detail::check_interpreter(record, Shape.interpreters);
        if (record.module != nullptr) return Py_NewRef(record.module);
        Ref name = check(PyObject_GetAttrString(spec, "name"));
        Ref module = check(PyModule_NewObject(name.get()));
        PyObject* namespace_ = PyModule_GetDict(module.get());
        detail::copy_spec_attribute(spec, "loader", namespace_, "__loader__", false);
        detail::copy_spec_attribute(spec, "origin", namespace_, "__file__", false);
        detail::copy_spec_attribute(spec, "parent", namespace_, "__package__", false);
        detail::copy_spec_attribute(spec, "submodule_search_locations", namespace_, "__path__", true);
        return module.release();
    } catch (...) {
        set_python_error();
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
        return nullptr;
    }
}

// Py_mod_exec: once per process, the version checked, the module recorded,
// then the module's own filling.
template <const ModuleShape& Shape>
int exec_step(PyObject* module) noexcept {
    ModuleRecord& record = Shape.record;
    try {
        if (detail::already_executed(record, module)) return 0;
        Shape.check_version(record.name);
    } catch (...) {
        // Nothing recorded yet: the next import starts afresh.
        set_python_error();
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
        return -1;
    }
    try {
        record.module = Py_NewRef(module);
        record.namespace_ = PyModule_GetDict(module);
        Shape.fill(module);
        return 0;
    } catch (...) {
        return detail::exec_failed(record, set_python_error());
    }
}

// The slots of multi-phase initialisation. A main-only module also tells
// the runtime it cannot serve several interpreters; the others leave the
// refusal to their create step, whose message is theirs.
template <const ModuleShape& Shape>
inline PyModuleDef_Slot module_slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(&create_step<Shape>)},
    {Py_mod_exec, reinterpret_cast<void*>(&exec_step<Shape>)},
    Shape.interpreters == Interpreters::main_only
        ? PyModuleDef_Slot{Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED}
        : PyModuleDef_Slot{0, nullptr},
    {0, nullptr},
};

// The definition PyInit_<module> hands the runtime: no per-module state and
// no method table (the functions are bound by the filling, in its order).
template <const ModuleShape& Shape>
inline PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, Shape.record.name, Shape.doc, 0, nullptr, module_slots<Shape>, nullptr, nullptr, nullptr,
};

}  // namespace pyframe
