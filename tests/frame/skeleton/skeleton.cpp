// A module built by the tests on the module skeleton alone, whose bodies and
// load throw what the real modules' bodies could: the boundary must turn
// each into a Python error with its traceback entry, never end the process.
// Its variants load with version checks compiled for another Python.
#include "pyframe/function.hpp"
#include "pyframe/version.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

using pyframe::Ref;

pyframe::ModuleRecord record{"skeleton"};

// What a body or the load throws, by name: "failure" (a Python error set),
// "unset" (a Failure with none set), "bad_alloc", "runtime" (a standard
// exception), "other" (no standard exception at all); anything else: none.
void throw_as(const char* kind) {
    if (std::strcmp(kind, "failure") == 0) pyframe::raise(PyExc_ValueError, "refused");
    if (std::strcmp(kind, "unset") == 0) pyframe::fail();
    if (std::strcmp(kind, "bad_alloc") == 0) throw std::bad_alloc();
    if (std::strcmp(kind, "runtime") == 0) throw std::runtime_error("broken");
    if (std::strcmp(kind, "other") == 0) throw 42;
}

Ref raise_kind(const pyframe::Args<2>& args) {
    const char* kind = PyUnicode_AsUTF8(args[0]);
    if (kind == nullptr) pyframe::fail();
    throw_as(kind);
    return Ref::borrow(args[1]);
}

Ref raise_other() { throw 42; }

pyframe::Function<2> raise_kind_function{"raise_kind", &record, {"kind", "result"},
                                         pyframe::signed_doc("Throws as `kind` says, or returns `result`.")};
pyframe::Function<0> raise_other_function{"raise_other", &record, {}};

pyframe::TableEntry functions[] = {
    pyframe::fastcall<raise_kind_function, raise_kind>(),
    pyframe::noargs<raise_other_function, raise_other>(),
};

// SKELETON_LOAD names what the load throws after binding the functions.
void fill(PyObject*) {
    pyframe::bind_functions(record, functions);
    const char* kind = std::getenv("SKELETON_LOAD");
    if (kind != nullptr) throw_as(kind);
}

const pyframe::ModuleShape shape{record, nullptr, pyframe::warn_on_version_string<>, fill};

void empty(PyObject*) {}

}  // namespace

// The same empty module under each version check, compiled for 3.MINOR:
// skeleton_string_MINOR, skeleton_numbers_MINOR, skeleton_required_MINOR.
#define SKELETON_VERSIONS(MINOR)                                                                             \
    namespace {                                                                                              \
    pyframe::ModuleRecord string_##MINOR{"skeleton_string_" #MINOR};                                        \
    pyframe::ModuleRecord numbers_##MINOR{"skeleton_numbers_" #MINOR};                                      \
    pyframe::ModuleRecord required_##MINOR{"skeleton_required_" #MINOR};                                    \
    const pyframe::ModuleShape string_shape_##MINOR{                                                         \
        string_##MINOR, nullptr, pyframe::warn_on_version_string<PY_MAJOR_VERSION, MINOR>, empty};           \
    const pyframe::ModuleShape numbers_shape_##MINOR{                                                        \
        numbers_##MINOR, nullptr, pyframe::warn_on_version_numbers<PY_MAJOR_VERSION, MINOR>, empty};         \
    const pyframe::ModuleShape required_shape_##MINOR{                                                       \
        required_##MINOR, nullptr, pyframe::require_compiled_version<PY_MAJOR_VERSION, MINOR>, empty};       \
    }                                                                                                        \
    PyMODINIT_FUNC PyInit_skeleton_string_##MINOR() {                                                        \
        return PyModuleDef_Init(&pyframe::module_definition<string_shape_##MINOR>);                          \
    }                                                                                                        \
    PyMODINIT_FUNC PyInit_skeleton_numbers_##MINOR() {                                                       \
        return PyModuleDef_Init(&pyframe::module_definition<numbers_shape_##MINOR>);                         \
    }                                                                                                        \
    PyMODINIT_FUNC PyInit_skeleton_required_##MINOR() {                                                      \
        return PyModuleDef_Init(&pyframe::module_definition<required_shape_##MINOR>);                        \
    }

SKELETON_VERSIONS(1)
SKELETON_VERSIONS(11)
SKELETON_VERSIONS(12)

PyMODINIT_FUNC PyInit_skeleton() { return PyModuleDef_Init(&pyframe::module_definition<shape>); }
