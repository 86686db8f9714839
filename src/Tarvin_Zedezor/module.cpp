// The strategy module's entry: the module definition, the exec step with its
// import table, and the table of its six functions.
#include "functions.hpp"

namespace strategy {
const pyframe::Signature<1> read_data_from_file_sig{
    "read_data_from_file", "Tarvin_Zedezor.read_data_from_file", &record, nullptr};
const pyframe::Signature<1> process_data_sig{
    "process_data", "Tarvin_Zedezor.process_data", &record, nullptr};
const pyframe::Signature<11> strategy_sig{
    "Tarvin_Zedezor_Strategy", "Tarvin_Zedezor.Tarvin_Zedezor_Strategy", &record, strategy_params};
const pyframe::Signature<4> simulator_sig{
    "Tarvin_Zedezor_Simulator", "Tarvin_Zedezor.Tarvin_Zedezor_Simulator", &record, simulator_params};
const pyframe::Signature<6> percentage_sig{
    "Tarvin_Zedezor_Percentage", "Tarvin_Zedezor.Tarvin_Zedezor_Percentage", &record, percentage_params};
const pyframe::Signature<7> optimal_base_unit_sig{
    "Tarvin_Zedezor_Optimal_Base_Unit", "Tarvin_Zedezor.Tarvin_Zedezor_Optimal_Base_Unit", &record,
    optimal_base_unit_params};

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

PyMethodDef functions[] = {
    pyframe::onearg_def<read_data_from_file_sig, read_data_from_file>(),
    pyframe::onearg_def<process_data_sig, process_data>(),
    pyframe::fastcall_def<11, strategy_sig, strategy>(),
    pyframe::fastcall_def<4, simulator_sig, simulator>(),
    pyframe::fastcall_def<6, percentage_sig, percentage>(),
    pyframe::fastcall_def<7, optimal_base_unit_sig, optimal_base_unit>(),
};

PyObject* create(PyObject* spec, PyModuleDef*) { return pyframe::create_module(record, spec); }

int exec(PyObject* module) {
    try {
        if (pyframe::already_executed(record, module)) return 0;
        pyframe::check_version_string(record.name);
    } catch (const pyframe::Failure&) {
        return -1;
    }
    try {
        pyframe::record_module(record, module);                   // 3
        create_strings();                                         // 4
        pyframe::ensure_in_module_table(record, module);          // 5
        resolve_builtins();                                       // 6
        create_tuples();                                          // 7
        for (const Import& entry : kImports) run_import(entry, record.namespace_);  // 8
        for (PyMethodDef& def : functions) pyframe::bind_function(module, &def, strings.module_name);  // 9
        Ref tests = check(PyDict_New());                          // 10
        check_status(PyDict_SetItemString(record.namespace_, "__test__", tests.get()));
        return 0;
    } catch (const pyframe::Failure& failure) {
        return pyframe::exec_failed(record, failure);
    }
}

PyModuleDef_Slot slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(&create)},
    {Py_mod_exec, reinterpret_cast<void*>(&exec)},
    {0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "Tarvin_Zedezor", nullptr, 0, nullptr, slots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace strategy

PyMODINIT_FUNC PyInit_Tarvin_Zedezor() { return PyModuleDef_Init(&strategy::definition); }
