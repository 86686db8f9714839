// The life of a multi-phase extension module that serves one interpreter per
// process and exists once: the create step, the start of the exec step, the
// version check, and module-level name lookup.
#pragma once

#include "pyframe/error.hpp"
#include "pyframe/traceback.hpp"

#include <cstdint>
#include <cstdio>
#include <string>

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

// The create step (Py_mod_create): one interpreter per process, one module
// object per process, the spec's attributes copied into a new module.
inline PyObject* create_module(ModuleRecord& record, PyObject* spec) noexcept {
    const std::int64_t current = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (current == -1) return nullptr;
    if (record.interpreter == -1) {
        record.interpreter = current;
    } else if (record.interpreter != current) {
        PyErr_SetString(PyExc_ImportError,
                        "Interpreter change detected - this module can only be loaded into one "
                        "interpreter per process.");
        return nullptr;
    }
    if (record.module != nullptr) return Py_NewRef(record.module);
    try {
        Ref name = check(PyObject_GetAttrString(spec, "name"));
        Ref module = check(PyModule_NewObject(name.get()));
        PyObject* namespace_ = PyModule_GetDict(module.get());
        copy_spec_attribute(spec, "loader", namespace_, "__loader__", false);
        copy_spec_attribute(spec, "origin", namespace_, "__file__", false);
        copy_spec_attribute(spec, "parent", namespace_, "__package__", false);
        copy_spec_attribute(spec, "submodule_search_locations", namespace_, "__path__", true);
        return module.release();
    } catch (const Failure&) {
        return nullptr;
    }
}

// Step 1 of the exec step. Returns true when this very module object was
// already executed (nothing more to do); refuses a second module object.
inline bool already_executed(const ModuleRecord& record, PyObject* module) {
    if (record.module == nullptr) return false;
    if (record.module == module) return true;
    PyErr_Format(PyExc_RuntimeError,
                 "Module '%s' has already been imported. Re-initialisation is not supported.",
                 record.name);
    fail();
}

// Records the module of this process and binds `__builtins__` in it.
inline void record_module(ModuleRecord& record, PyObject* module) {
    record.module = Py_NewRef(module);
    record.namespace_ = PyModule_GetDict(module);
    Ref builtins = check(PyImport_ImportModule("builtins"));
    if (record.builtins == nullptr) record.builtins = Py_NewRef(PyModule_GetDict(builtins.get()));
    check_status(PyDict_SetItemString(record.namespace_, "__builtins__", builtins.get()));
}

// Enters the module in sys.modules under its name, unless an entry exists.
inline void ensure_in_module_table(const ModuleRecord& record, PyObject* module) {
    PyObject* table = PyImport_GetModuleDict();
    PyObject* entry = PyDict_GetItemString(table, record.name);
    if (entry == nullptr) check_status(PyDict_SetItemString(table, record.name, module));
}

// Version check comparing the first characters of the runtime's version
// string with the compile-time "major.minor"; warns on a difference.
inline void check_version_string(const char* module_name) {
    char compiled[8];
    std::snprintf(compiled, sizeof compiled, "%d.%d", PY_MAJOR_VERSION, PY_MINOR_VERSION);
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
    std::string prefix;
    bool dot = false;
    for (int i = 0; i < 4 && running[i] != '\0'; ++i) {
        if (running[i] == '.') {
            if (dot) break;
            dot = true;
        } else if (running[i] < '0' || running[i] > '9') {
            break;
        }
        prefix += running[i];
    }
    char message[200];
    std::snprintf(message, sizeof message,
                  "compiletime version %s of module '%.100s' does not match runtime version %s",
                  compiled, module_name, prefix.c_str());
    check_status(PyErr_WarnEx(PyExc_RuntimeWarning, message, 1));
}

// Version check comparing major and minor numbers.
inline void check_version_numbers(const char* module_name) {
    const int major = static_cast<int>((Py_Version >> 24) & 0xff);
    const int minor = static_cast<int>((Py_Version >> 16) & 0xff);
    if (major == PY_MAJOR_VERSION && minor == PY_MINOR_VERSION) return;
    char message[200];
    std::snprintf(message, sizeof message,
                  "compile time Python version %d.%d of module '%.100s' %s runtime version %d.%d",
                  PY_MAJOR_VERSION, PY_MINOR_VERSION, module_name, "does not match", major, minor);
    check_status(PyErr_WarnEx(PyExc_RuntimeWarning, message, 1));
}

// Ends a failed exec step: adds the "init <module>" entry, makes sure an
// exception is set and forgets the module object.
inline int exec_failed(ModuleRecord& record, const Failure& failure) {
    std::string entry = std::string("init ") + record.name;
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, entry.c_str());
    add_traceback_entry(entry.c_str(), failure.where, record.namespace_, record.source);
    record.forget();
    return -1;
}

}  // namespace pyframe
