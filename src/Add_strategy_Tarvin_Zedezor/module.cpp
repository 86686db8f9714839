// The installer module's entry: the table of its five functions and its load,
// which runs the install script that patches the host's page and script.
#include "installer.hpp"
#include "texts.hpp"

#include "pyframe/version.hpp"

namespace installer {

pyframe::ModuleRecord record{"Add_strategy_Tarvin_Zedezor"};
Strings strings;
Builtins builtins;

// In the order they are bound.
pyframe::Function<3> add_code_after_line_function{
    "add_code_after_line", &record, {"file_path", "code_to_add", "target_line"}};
pyframe::Function<3> add_code_after_two_lines_function{
    "add_code_after_two_lines", &record, {"file_path", "code_to_add", "target_line"}};
pyframe::Function<3> add_code_after_three_lines_function{
    "add_code_after_three_lines", &record, {"file_path", "code_to_add", "target_line"}};
pyframe::Function<2> delete_blocks_from_html_file_function{
    "delete_blocks_from_html_file", &record, {"file_path", "start_markers"}, pyframe::doc_text(texts::html_doc)};
pyframe::Function<2> delete_blocks_from_js_file_function{
    "delete_blocks_from_js_file", &record, {"file_path", "start_markers"}, pyframe::doc_text(texts::js_doc)};

namespace {

using pyframe::check;
using pyframe::check_status;

void create_strings() {
#define INSTALLER_CREATE(member, text) strings.member = pyframe::intern(text);
    INSTALLER_STRINGS(INSTALLER_CREATE)
#undef INSTALLER_CREATE
}

void resolve_builtins() {
    builtins.open = record.resolve_builtin(strings.open);
    builtins.print = record.resolve_builtin(strings.print);
    builtins.enumerate = record.resolve_builtin(strings.enumerate);
}

pyframe::TableEntry functions[] = {
    pyframe::fastcall<add_code_after_line_function, add_code_after_line>(),
    pyframe::fastcall<add_code_after_two_lines_function, add_code_after_two_lines>(),
    pyframe::fastcall<add_code_after_three_lines_function, add_code_after_three_lines>(),
    pyframe::fastcall<delete_blocks_from_html_file_function, delete_blocks_from_html_file>(),
    pyframe::fastcall<delete_blocks_from_js_file_function, delete_blocks_from_js_file>(),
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

// The four texts, bound as code1 ... code4.
struct CodeTexts {
    Ref code[4];
};

CodeTexts bind_code_texts() {
    const char* const sources[] = {texts::code1, texts::code2, texts::code3, texts::code4};
    PyObject* const names[] = {strings.code1, strings.code2, strings.code3, strings.code4};
    CodeTexts bound;
    for (int i = 0; i < 4; ++i) {
        bound.code[i] = check(PyUnicode_FromString(sources[i]));
        bind(names[i], bound.code[i].get());
    }
    return bound;
}

// A host packaged into one bundle keeps its resources where sys._MEIPASS
// says; any other keeps them beside this module. The fallback is computed
// first, whether it is used or not. Bound as base_path.
Ref bind_base_path(PyObject* os_path) {
    Ref own_file = record.global(strings.dunder_file);
    Ref absolute = call_method(os_path, strings.abspath, {own_file.get()});
    Ref own_directory = call_method(os_path, strings.dirname, {absolute.get()});
    Ref sys = record.global(strings.sys);
    PyObject* bundle = PyObject_GetAttr(sys.get(), strings.meipass);
    if (bundle == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) pyframe::fail();
        PyErr_Clear();
    }
    Ref base_path = bundle != nullptr ? Ref::steal(bundle) : own_directory;
    bind(strings.base_path, base_path.get());
    return base_path;
}

// The host's page and script in `base_path`, bound as file_path_html and
// file_path_js.
struct HostFiles {
    Ref html, js;
};

HostFiles bind_host_files(PyObject* os_path, PyObject* base_path) {
    Ref html = call_method(os_path, strings.join, {base_path, strings.index_html});
    bind(strings.file_path_html, html.get());
    Ref js = call_method(os_path, strings.join, {base_path, strings.scripts_js});
    bind(strings.file_path_js, js.get());
    return {html, js};
}

// Each edit reports its own failure and the next one is still made.
void make_edits(const HostFiles& files, const CodeTexts& code) {
    Ref option_anchor = check(PyUnicode_FromString(texts::option_anchor));
    Ref input_anchor = check(PyUnicode_FromString(texts::input_anchor));
    Ref call_anchor = check(PyUnicode_FromString(texts::call_anchor));
    Ref reset_anchor = check(PyUnicode_FromString(texts::reset_anchor));
    edit(strings.add_code_after_line, files.html.get(), code.code[0].get(), option_anchor.get());
    edit(strings.add_code_after_two_lines, files.html.get(), code.code[1].get(), input_anchor.get());
    edit(strings.add_code_after_line, files.js.get(), code.code[2].get(), call_anchor.get());
    edit(strings.add_code_after_three_lines, files.js.get(), code.code[3].get(), reset_anchor.get());
}

// The load: the module's own set-up, then the install script.
void fill(PyObject*) {
    pyframe::bind_builtins(record);
    create_strings();
    pyframe::ensure_in_module_table(record);
    resolve_builtins();

    import_and_bind(strings.os);
    import_and_bind(strings.sys);
    pyframe::bind_functions(record, functions);
    const CodeTexts code = bind_code_texts();
    Ref os = record.global(strings.os);
    Ref os_path = check(PyObject_GetAttr(os.get(), strings.path));
    Ref base_path = bind_base_path(os_path.get());
    const HostFiles files = bind_host_files(os_path.get(), base_path.get());
    make_edits(files, code);
}

const pyframe::ModuleShape shape{record, nullptr, pyframe::warn_on_version_numbers<>, fill};

}  // namespace
}  // namespace installer

PyMODINIT_FUNC PyInit_Add_strategy_Tarvin_Zedezor() { return PyModuleDef_Init(&pyframe::module_definition<installer::shape>); }
