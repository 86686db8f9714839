// The strategy module's entry: the table of its six functions, the import
// table, and what its load does once the module is recorded.
#include "functions.hpp"

#include "pyframe/version.hpp"

namespace strategy {
// In the order they are bound.
pyframe::Function<1> read_data_from_file_function{"read_data_from_file", &record, {"file_path"}};
pyframe::Function<1> process_data_function{"process_data", &record, {"data"}};
pyframe::Function<11> strategy_function{
    "Tarvin_Zedezor_Strategy", &record,
    {"casino", "table", "currency", "base_unit", "initial_balance", "goal", "max_loss", "number", "to_addr", "version",
     "liveStats"}};
pyframe::Function<4> simulator_function{
    "Tarvin_Zedezor_Simulator", &record, {"base_unit", "initial_balance", "goal", "max_loss"}};
pyframe::Function<6> percentage_function{
    "Tarvin_Zedezor_Percentage", &record,
    {"base_unit", "initial_balance", "goal", "max_loss", "username", "already_checked"}};
pyframe::Function<7> optimal_base_unit_function{
    "Tarvin_Zedezor_Optimal_Base_Unit", &record,
    {"casino", "table", "currency", "initial_balance", "goal", "max_loss", "username"}};

namespace {

using pyframe::check;
using pyframe::check_status;

// One import of the load, made as `import module [as bind_as]` or, with
// names, `from module import names...`.
struct Import {
    const char* module;
    const char* bind_as;           // for a plain import
    const char* names[4];          // for a from-import, nullptr-terminated
    bool host_extra = false;       // a package the `host` extra installs
};

// Added as a note to the ModuleNotFoundError of a package the `host` extra
// installs: a plain install of the wheel has the analysis only.
constexpr const char* kHostExtraNote =
    "Tarvin_Zedezor needs the packages of the 'host' extra: pip install 'tarvin-zedezor[host]'";

// In this order; imports no function reads still happen, for their effects.
const Import kImports[] = {
    {"Rondavo", "Rondavo", {}},
    {"time", "time", {}},
    {"datetime", nullptr, {"datetime"}},
    {"os", "os", {}},
    {"Oddslate", "Oddslate", {}},
    {"tkinter", "tk", {}},
    {"tkinter", nullptr, {"messagebox"}},
    {"imageio.v3", "iio", {}, true},
    {"pyautogui", "pyautogui", {}, true},
    {"json", "json", {}},
    {"pynput.mouse", nullptr, {"Button", "Controller", "Listener"}, true},
    {"PIL", nullptr, {"Image", "ImageTk"}, true},
    {"numpy", "np", {}},  // the analysis package's own dependency
    {"Glimmerplot", "Glimmerplot", {}},
    {"re", "re", {}},
    {"math", "math", {}},
    {"random", "random", {}},
    {"decimal", nullptr, {"Decimal"}},
    {"collections", nullptr, {"Counter"}},
    {"threading", "threading", {}},
};

// The import itself, absolute, with the module namespace as its globals. A
// missing package of the `host` extra keeps its own exception, with a note
// naming the extra (a note that cannot be added is left out).
PyObject* import_module(const Import& entry, PyObject* name, PyObject* namespace_, PyObject* fromlist) {
    PyObject* module = PyImport_ImportModuleLevelObject(name, namespace_, nullptr, fromlist, 0);
    if (module == nullptr && entry.host_extra && PyErr_ExceptionMatches(PyExc_ModuleNotFoundError)) {
        PyObject* error = PyErr_GetRaisedException();
        PyObject* added = PyObject_CallMethod(error, "add_note", "s", kHostExtraNote);
        if (added == nullptr) PyErr_Clear();
        Py_XDECREF(added);
        PyErr_SetRaisedException(error);
    }
    return module;
}

void run_import(const Import& entry, PyObject* namespace_) {
    Ref name = check(PyUnicode_FromString(entry.module));
    if (entry.names[0] == nullptr) {
        // `import a.b as c` binds the submodule itself.
        Ref top = check(import_module(entry, name.get(), namespace_, nullptr));
        Ref module = check(PyImport_GetModule(name.get()));
        check_status(PyDict_SetItemString(namespace_, entry.bind_as, module.get()));
        return;
    }
    std::size_t count = 0;
    while (count < std::size(entry.names) && entry.names[count] != nullptr) ++count;
    Ref fromlist = check(PyTuple_New(static_cast<Py_ssize_t>(count)));
    for (std::size_t i = 0; i < count; ++i)
        PyTuple_SET_ITEM(fromlist.get(), i, check(PyUnicode_InternFromString(entry.names[i])).release());
    Ref module = check(import_module(entry, name.get(), namespace_, fromlist.get()));
    for (std::size_t i = 0; i < count; ++i) {
        PyObject* attribute = PyTuple_GET_ITEM(fromlist.get(), i);
        PyObject* value = PyObject_GetAttr(module.get(), attribute);
        if (value == nullptr) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) pyframe::fail();
            PyErr_Clear();
            PyErr_Format(PyExc_ImportError, "cannot import name %S", attribute);
            pyframe::fail();
        }
        Ref owned = Ref::steal(value);
        check_status(PyDict_SetItem(namespace_, attribute, value));
    }
}

pyframe::TableEntry functions[] = {
    pyframe::onearg<read_data_from_file_function, read_data_from_file>(),
    pyframe::onearg<process_data_function, process_data>(),
    pyframe::fastcall<strategy_function, strategy>(),
    pyframe::fastcall<simulator_function, simulator>(),
    pyframe::fastcall<percentage_function, percentage>(),
    pyframe::fastcall<optimal_base_unit_function, optimal_base_unit>(),
};

// `__test__`, the doctest table of a module, empty.
void bind_test_table() {
    Ref tests = check(PyDict_New());
    check_status(PyDict_SetItemString(record.namespace_, "__test__", tests.get()));
}

// The load, in this order: the names and constants the bodies use, then the
// imports, then the functions.
void fill(PyObject*) {
    pyframe::bind_builtins(record);
    create_strings();
    pyframe::ensure_in_module_table(record);
    resolve_builtins();
    create_tuples();
    for (const Import& entry : kImports) run_import(entry, record.namespace_);
    pyframe::bind_functions(record, functions);
    bind_test_table();
}

const pyframe::ModuleShape shape{record, nullptr, pyframe::warn_on_version_string<>, fill};

}  // namespace
}  // namespace strategy

PyMODINIT_FUNC PyInit_Tarvin_Zedezor() { return PyModuleDef_Init(&pyframe::module_definition<strategy::shape>); }
