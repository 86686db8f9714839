// The installer module's entry: the module definition, the exec step, and the
// install script it runs, which patches the host's page and script.
#include "installer.hpp"
#include "texts.hpp"

namespace installer {

// Importing the module is what performs the install. The exec step interns the strings, resolves
// the builtins, then runs the install script, which binds its names into the module's namespace,
// works out the host's directory and makes four insertions, two in the page and two in the script.
// The strings, builtins and record defined here are process-wide and shared with the insertion,
// removal and file-rewriting code, so they must be filled before any of the five functions runs.
pyframe::ModuleRecord record{"Add_strategy_Tarvin_Zedezor"};
Strings strings;
Builtins builtins;
// Null until create_strings() fills them, which is after the signatures below have been
// constructed with them.
PyObject* insert_params[3];
PyObject* remove_params[2];

const pyframe::Signature<3> add_code_after_line_sig{
    "add_code_after_line", "Add_strategy_Tarvin_Zedezor.add_code_after_line", &record, insert_params};
const pyframe::Signature<3> add_code_after_two_lines_sig{
    "add_code_after_two_lines", "Add_strategy_Tarvin_Zedezor.add_code_after_two_lines", &record,
    insert_params};
const pyframe::Signature<3> add_code_after_three_lines_sig{
    "add_code_after_three_lines", "Add_strategy_Tarvin_Zedezor.add_code_after_three_lines", &record,
    insert_params};
const pyframe::Signature<2> delete_blocks_from_html_file_sig{
    "delete_blocks_from_html_file", "Add_strategy_Tarvin_Zedezor.delete_blocks_from_html_file", &record,
    remove_params};
const pyframe::Signature<2> delete_blocks_from_js_file_sig{
    "delete_blocks_from_js_file", "Add_strategy_Tarvin_Zedezor.delete_blocks_from_js_file", &record,
    remove_params};

namespace {

using pyframe::check;
using pyframe::check_status;

// Expands the string list a second time, now as one assignment per member, so a string added to
// the list is both declared and interned. The parameter names must keep the order in which the
// function bodies index args: 0 is the file, 1 the text, 2 the anchor.
void create_strings() {
#define INSTALLER_CREATE(member, text) strings.member = pyframe::intern(text);
    INSTALLER_STRINGS(INSTALLER_CREATE)
#undef INSTALLER_CREATE
    insert_params[0] = strings.file_path;
    insert_params[1] = strings.code_to_add;
    insert_params[2] = strings.target_line;
    remove_params[0] = strings.file_path;
    remove_params[1] = strings.start_markers;
}

void resolve_builtins() {
    builtins.open = record.resolve_builtin(strings.open);
    builtins.print = record.resolve_builtin(strings.print);
    builtins.enumerate = record.resolve_builtin(strings.enumerate);
}

// In the order they are bound.
PyMethodDef functions[] = {
    pyframe::fastcall_def<3, add_code_after_line_sig, add_code_after_line>(),
    pyframe::fastcall_def<3, add_code_after_two_lines_sig, add_code_after_two_lines>(),
    pyframe::fastcall_def<3, add_code_after_three_lines_sig, add_code_after_three_lines>(),
    pyframe::fastcall_def<2, delete_blocks_from_html_file_sig, delete_blocks_from_html_file>(texts::html_doc),
    pyframe::fastcall_def<2, delete_blocks_from_js_file_sig, delete_blocks_from_js_file>(texts::js_doc),
};

// The dict takes its own reference to the value, so callers still own and release theirs.
void bind(PyObject* name, PyObject* value) { check_status(PyDict_SetItem(record.namespace_, name, value)); }

// `import name` at module level.
void import_and_bind(PyObject* name) {
    Ref module = check(PyImport_ImportModuleLevelObject(name, record.namespace_, nullptr, nullptr, 0));
    bind(name, module.get());
}

// function(file, text, anchor), the function looked up by its module-level name.
void edit(PyObject* function_name, PyObject* file, PyObject* text, PyObject* anchor) {
    // A failed lookup, or an error the insertion function does not swallow (one not derived from
    // Exception), ends the install here and skips the later edits.
    Ref function = record.global(function_name);
    call(function.get(), {file, text, anchor});
}

void install(PyObject* module) {
    // Bound before any edit, because replace_contents() fetches `os` from this namespace too.
    import_and_bind(strings.os);                                                 // 1
    import_and_bind(strings.sys);
    for (PyMethodDef& def : functions) pyframe::bind_function(module, &def, strings.module_name);  // 2

    const char* const texts[] = {texts::code1, texts::code2, texts::code3, texts::code4};   // 3
    PyObject* const text_names[] = {strings.code1, strings.code2, strings.code3, strings.code4};
    Ref code[4];
    // The array keeps its own references, so the edits below use these very objects, whatever the
    // names are bound to by then.
    for (int i = 0; i < 4; ++i) {
        code[i] = check(PyUnicode_FromString(texts[i]));
        bind(text_names[i], code[i].get());
    }

    // 4: a host packaged into one bundle keeps its resources where
    // sys._MEIPASS says; any other keeps them beside this module. The
    // fallback is computed first, whether it is used or not.
    Ref os = record.global(strings.os);
    Ref os_path = check(PyObject_GetAttr(os.get(), strings.path));
    Ref own_file = record.global(strings.dunder_file);
    Ref absolute = call_method(os_path.get(), strings.abspath, {own_file.get()});
    Ref own_directory = call_method(os_path.get(), strings.dirname, {absolute.get()});
    Ref sys = record.global(strings.sys);
    // Null is an expected outcome here, hence no check(): AttributeError selects the fallback, and
    // any other error fails the import.
    PyObject* bundle = PyObject_GetAttr(sys.get(), strings.meipass);
    if (bundle == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) pyframe::fail();
        PyErr_Clear();
    }
    // With no bundle, a module at /srv/app/x.so gives /srv/app, and so /srv/app/index.html below.
    Ref base_path = bundle != nullptr ? Ref::steal(bundle) : own_directory;
    bind(strings.base_path, base_path.get());

    Ref html = call_method(os_path.get(), strings.join, {base_path.get(), strings.index_html});  // 5
    bind(strings.file_path_html, html.get());
    Ref js = call_method(os_path.get(), strings.join, {base_path.get(), strings.scripts_js});
    bind(strings.file_path_js, js.get());

    // 6: each edit reports its own failure and the next one is still made.
    Ref option_anchor = check(PyUnicode_FromString(texts::option_anchor));
    Ref input_anchor = check(PyUnicode_FromString(texts::input_anchor));
    Ref call_anchor = check(PyUnicode_FromString(texts::call_anchor));
    Ref reset_anchor = check(PyUnicode_FromString(texts::reset_anchor));
    edit(strings.add_code_after_line, html.get(), code[0].get(), option_anchor.get());
    edit(strings.add_code_after_two_lines, html.get(), code[1].get(), input_anchor.get());
    edit(strings.add_code_after_line, js.get(), code[2].get(), call_anchor.get());
    // Here the output runs 10, 11, 12, 13, text, 11, 12, 13.
    edit(strings.add_code_after_three_lines, js.get(), code[3].get(), reset_anchor.get());
}

PyObject* create(PyObject* spec, PyModuleDef*) { return pyframe::create_module(record, spec); }

int exec(PyObject* module) {
    try {
        // A module already executed returns success at once, so its files are not edited again.
        if (pyframe::already_executed(record, module)) return 0;
        pyframe::check_version_numbers(record.name);
    } catch (const pyframe::Failure&) {
        return -1;
    }
    try {
        pyframe::record_module(record, module);
        // Must precede the next steps: resolving builtins and installing both look names up
        // through these strings.
        create_strings();
        pyframe::ensure_in_module_table(record, module);
        resolve_builtins();
        install(module);
        return 0;
    } catch (const pyframe::Failure& failure) {
        return pyframe::exec_failed(record, failure);
    } catch (const std::bad_alloc&) {
        // A C++ allocation failure sets no Python exception, so MemoryError is raised before the
        // common failure path.
        PyErr_NoMemory();
        return pyframe::exec_failed(record, pyframe::Failure{std::source_location::current()});
    }
}

PyModuleDef_Slot slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(&create)},
    {Py_mod_exec, reinterpret_cast<void*>(&exec)},
    {0, nullptr},
};

// The zero size means no per-module state; everything lives in the globals above.
PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "Add_strategy_Tarvin_Zedezor", nullptr, 0, nullptr, slots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace installer

PyMODINIT_FUNC PyInit_Add_strategy_Tarvin_Zedezor() { return PyModuleDef_Init(&installer::definition); }
