// Block removal: every block that starts at a line holding one of the given
// markers is removed up to the line where its openings and closings balance.
// Unlike the insertion functions, these raise whatever goes wrong.
#include "textfile.hpp"

#include <cstdint>

namespace installer {

using pyframe::check;
using pyframe::check_status;

namespace {

struct Delimiters {
    PyObject* opening;
    PyObject* closing;
};

// Whether any of `markers` occurs in `line`; the markers are walked afresh
// for every line, in their order, up to the first that occurs.
bool starts_block(PyObject* line, PyObject* markers) {
    Ref walk = check(PyObject_GetIter(markers));
    while (PyObject* raw = PyIter_Next(walk.get())) {
        Ref marker = Ref::steal(raw);
        if (check_status(PySequence_Contains(line, marker.get())) != 0) return true;
    }
    if (PyErr_Occurred()) pyframe::fail();
    return false;
}

std::int64_t occurrences(PyObject* line, PyObject* text) {
    const Py_ssize_t found = PyUnicode_Count(line, text, 0, PY_SSIZE_T_MAX);
    if (found < 0) pyframe::fail();
    return found;
}

void delete_blocks(const Args<2>& args, const Delimiters& delimiters) {
    PyObject* const file_path = args[0];
    PyObject* const start_markers = args[1];

    const EditLock lock(file_path);
    Ref lines = read_lines(file_path);
    Ref new_lines = check(PyList_New(0));
    bool in_block = false;
    std::int64_t balance = 0;  // a line's count is at most its length, so this cannot overflow
    // `for line in lines`: the markers are Python code that may reach the
    // list and change it, so its length is read at every step and the line
    // is held while they run.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(lines.get()); ++i) {
        const Ref held = Ref::borrow(PyList_GET_ITEM(lines.get(), i));
        PyObject* const line = held.get();
        if (starts_block(line, start_markers)) {
            in_block = true;
            balance = 0;
        }
        if (in_block) {
            balance += occurrences(line, delimiters.opening) - occurrences(line, delimiters.closing);
            if (balance <= 0) in_block = false;
        } else {
            check_status(PyList_Append(new_lines.get(), line));
        }
    }
    replace_contents(file_path, new_lines.get());
}

}  // namespace

Ref delete_blocks_from_html_file(const Args<2>& args) {
    delete_blocks(args, {strings.div_open, strings.div_close});
    return Ref::borrow(Py_None);
}

Ref delete_blocks_from_js_file(const Args<2>& args) {
    delete_blocks(args, {strings.brace_open, strings.brace_close});
    return Ref::borrow(Py_None);
}

}  // namespace installer
