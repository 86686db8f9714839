// Line-anchored insertion: a text goes into a file after the first line that
// contains an anchor, in three variants. Failures are reported by a printed
// line, never raised, so that one failed edit of the install cannot stop the
// others.
#include "textfile.hpp"

#include <new>

namespace installer {

using pyframe::check;
using pyframe::check_status;

namespace {

// How many of the lines after the anchor line go in again before the text.
enum class Copied { none, one, three };

void append(PyObject* list, PyObject* item) { check_status(PyList_Append(list, item)); }

// The text's own leading line break stands in for the anchor line's.
void strip_line_break(PyObject* new_lines) {
    const Py_ssize_t last = PyList_GET_SIZE(new_lines) - 1;
    PyObject* line = PyList_GET_ITEM(new_lines, last);
    if (!PyUnicode_Check(line)) return;
    Py_ssize_t end = PyUnicode_GET_LENGTH(line);
    while (end > 0 && PyUnicode_READ_CHAR(line, end - 1) == '\n') --end;
    if (end == PyUnicode_GET_LENGTH(line)) return;
    Ref stripped = check(PyUnicode_Substring(line, 0, end));
    check_status(PyList_SetItem(new_lines, last, stripped.release()));
}

void insert(const Args<3>& args, Copied copied) {
    PyObject* const file_path = args[0];
    PyObject* const code_to_add = args[1];
    PyObject* const target_line = args[2];

    const EditLock lock(file_path);
    Ref lines = read_lines(file_path);
    Ref new_lines = check(PyList_New(0));
    bool found = false;
    // The containment test may run Python code (a line or target of a str
    // subclass) that changes the list: its length is read again after it,
    // and the line is held while it runs.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(lines.get()); ++i) {
        const Ref line = Ref::borrow(PyList_GET_ITEM(lines.get(), i));
        append(new_lines.get(), line.get());
        if (found || check_status(PySequence_Contains(line.get(), target_line)) == 0) continue;
        const Py_ssize_t count = PyList_GET_SIZE(lines.get());
        switch (copied) {
            case Copied::none:
                strip_line_break(new_lines.get());
                break;
            case Copied::one:
                if (i + 1 < count) append(new_lines.get(), PyList_GET_ITEM(lines.get(), i + 1));
                break;
            case Copied::three:
                // Whatever of the three lines exists: near the end of the file
                // the text still goes in, after the lines there are.
                for (Py_ssize_t k = i + 1; k <= i + 3 && k < count; ++k)
                    append(new_lines.get(), PyList_GET_ITEM(lines.get(), k));
                break;
        }
        append(new_lines.get(), code_to_add);
        found = true;
    }

    if (found) {
        replace_contents(file_path, new_lines.get());
    } else {
        Ref message = check(PyUnicode_FromFormat("Target line '%S' not found in file. Code not added.", target_line));
        print_line(message.get());
    }
}

// Runs the insertion, printing any error derived from Exception instead of
// raising it; anything else (an interrupt, say) reaches the caller.
Ref reported(const Args<3>& args, Copied copied) {
    try {
        try {
            insert(args, copied);
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();
            pyframe::fail();
        }
    } catch (const pyframe::Failure&) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw;
        Ref error = Ref::steal(PyErr_GetRaisedException());
        Ref message = check(PyUnicode_FromFormat("An error occurred: %S", error.get()));
        print_line(message.get());
    }
    return Ref::borrow(Py_None);
}

}  // namespace

Ref add_code_after_line(const Args<3>& args) { return reported(args, Copied::none); }
Ref add_code_after_two_lines(const Args<3>& args) { return reported(args, Copied::one); }
Ref add_code_after_three_lines(const Args<3>& args) { return reported(args, Copied::three); }

}  // namespace installer
