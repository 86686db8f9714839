// Reading a file as lines, and the rewrite that never leaves a half-written file.
#include "textfile.hpp"

#include <utility>

namespace installer {

using pyframe::check;
using pyframe::Failure;

namespace {

// Closes `file` while an exception is pending; the pending one is what the
// caller hears about, whatever closing does.
void close_after_failure(PyObject* file) noexcept {
    PyObject* pending = PyErr_GetRaisedException();
    PyObject* result = PyObject_CallMethodNoArgs(file, strings.close);
    if (result == nullptr) PyErr_Clear();
    Py_XDECREF(result);
    PyErr_SetRaisedException(pending);
}

// Removes the unfinished new file while an exception is pending.
void remove_after_failure(PyObject* os, PyObject* path) noexcept {
    PyObject* pending = PyErr_GetRaisedException();
    PyObject* result = PyObject_CallMethodOneArg(os, strings.unlink, path);
    if (result == nullptr) PyErr_Clear();
    Py_XDECREF(result);
    PyErr_SetRaisedException(pending);
}

// A new file in `directory` next to `name`, created exclusively so that
// nothing else's file is ever taken over: its path and the open file.
std::pair<Ref, Ref> create_beside(PyObject* os, PyObject* os_path, PyObject* directory, PyObject* name) {
    Ref random_size = check(PyLong_FromLong(6));
    for (int attempt = 1;; ++attempt) {
        Ref random = call_method(os, strings.urandom, {random_size.get()});
        Ref tag = call_method(random.get(), strings.hex, {});
        // ".index.html.1a2b3c4d5e6f.tmp": hidden, and clearly a leftover should one remain.
        Ref leaf = check(PyUnicode_Concat(strings.dot, name));
        leaf = check(PyUnicode_Concat(leaf.get(), strings.dot));
        leaf = check(PyUnicode_Concat(leaf.get(), tag.get()));
        leaf = check(PyUnicode_Concat(leaf.get(), strings.temporary_suffix));
        Ref path = call_method(os_path, strings.join, {directory, leaf.get()});
        PyObject* args[] = {path.get(), strings.mode_create};
        PyObject* file = PyObject_Vectorcall(builtins.open, args, 2, nullptr);
        if (file != nullptr) return {std::move(path), Ref::steal(file)};
        if (attempt == 100 || !PyErr_ExceptionMatches(PyExc_FileExistsError)) pyframe::fail();
        PyErr_Clear();
    }
}

// Where owners exist (not on Windows), the new file gets the original's
// owner and group when they differ from its own: rewriting someone else's
// file (as an administrator, say) must not take it away from them. A new
// file that cannot be handed over is not put in place.
void keep_owner(PyObject* os, PyObject* original, PyObject* temporary) {
    Ref chown = Ref::steal(PyObject_GetAttr(os, strings.chown));
    if (!chown) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) pyframe::fail();
        PyErr_Clear();
        return;
    }
    Ref uid = check(PyObject_GetAttr(original, strings.st_uid));
    Ref gid = check(PyObject_GetAttr(original, strings.st_gid));
    Ref created = call_method(os, strings.stat, {temporary});
    Ref created_uid = check(PyObject_GetAttr(created.get(), strings.st_uid));
    Ref created_gid = check(PyObject_GetAttr(created.get(), strings.st_gid));
    if (pyframe::compare(uid.get(), created_uid.get(), Py_EQ) && pyframe::compare(gid.get(), created_gid.get(), Py_EQ))
        return;
    call(chown.get(), {temporary, uid.get(), gid.get()});
}

}  // namespace

namespace {

// The same file: `a` and `b` are stat results.
bool same_file(PyObject* a, PyObject* b) {
    for (PyObject* field : {strings.st_ino, strings.st_dev}) {
        Ref first = check(PyObject_GetAttr(a, field));
        Ref second = check(PyObject_GetAttr(b, field));
        if (!pyframe::compare(first.get(), second.get(), Py_EQ)) return false;
    }
    return true;
}

}  // namespace

// The lock's own imports, not the module-level `os`: a replaced `os` (a test's
// failing one, say) is for the edit, not for taking turns.
EditLock::EditLock(PyObject* file_path) {
    Ref fcntl = Ref::steal(PyImport_ImportModule("fcntl"));
    if (!fcntl) {
        if (!PyErr_ExceptionMatches(PyExc_ImportError)) pyframe::fail();
        PyErr_Clear();
        return;
    }
    Ref os = check(PyImport_ImportModule("os"));
    Ref flock = check(PyObject_GetAttr(fcntl.get(), strings.flock));
    Ref exclusive = check(PyObject_GetAttr(fcntl.get(), strings.LOCK_EX));
    for (;;) {
        Ref file = call(builtins.open, {file_path, strings.mode_read});
        try {
            Ref descriptor = call_method(file.get(), strings.fileno, {});
            call(flock.get(), {descriptor.get(), exclusive.get()});
            Ref held = call_method(os.get(), strings.fstat, {descriptor.get()});
            Ref named = call_method(os.get(), strings.stat, {file_path});
            if (same_file(held.get(), named.get())) {
                file_ = std::move(file);
                return;
            }
        } catch (const Failure&) {
            close_after_failure(file.get());
            throw;
        }
        call_method(file.get(), strings.close, {});
    }
}

EditLock::~EditLock() {
    if (!file_) return;
    PyObject* pending = PyErr_GetRaisedException();
    PyObject* result = PyObject_CallMethodNoArgs(file_.get(), strings.close);
    if (result == nullptr) PyErr_Clear();  // the lock goes with the descriptor all the same
    Py_XDECREF(result);
    PyErr_SetRaisedException(pending);
}

Ref read_lines(PyObject* file_path) {
    Ref file = call(builtins.open, {file_path, strings.mode_read});
    Ref lines;
    try {
        lines = call_method(file.get(), strings.readlines, {});
    } catch (const Failure&) {
        close_after_failure(file.get());
        throw;
    }
    call_method(file.get(), strings.close, {});
    if (!PyList_CheckExact(lines.get())) lines = check(PySequence_List(lines.get()));
    return lines;
}

void replace_contents(PyObject* file_path, PyObject* lines) {
    Ref os = record.global(strings.os);
    Ref os_path = check(PyObject_GetAttr(os.get(), strings.path));

    // The file the content lives in: a link is followed, so that it stays a
    // link to the rewritten file. As text, so that bytes paths work too.
    Ref real = call_method(os_path.get(), strings.realpath, {file_path});
    real = check(PyOS_FSPath(real.get()));
    if (PyBytes_Check(real.get())) real = check(PyUnicode_DecodeFSDefaultAndSize(
        PyBytes_AS_STRING(real.get()), PyBytes_GET_SIZE(real.get())));

    // Refuse exactly where writing the file in place would be refused (a
    // read-only file, say), instead of swapping in a file its owner protected.
    Ref probe = call(builtins.open, {real.get(), strings.mode_update});
    call_method(probe.get(), strings.close, {});

    Ref status = call_method(os.get(), strings.stat, {real.get()});
    Ref st_mode = check(PyObject_GetAttr(status.get(), strings.st_mode));
    const long mode_bits = PyLong_AsLong(st_mode.get());
    if (mode_bits == -1 && PyErr_Occurred()) pyframe::fail();
    Ref permissions = check(PyLong_FromLong(mode_bits & 07777));

    Ref parts = call_method(os_path.get(), strings.split, {real.get()});
    Ref directory = check(PySequence_GetItem(parts.get(), 0));
    Ref name = check(PySequence_GetItem(parts.get(), 1));

    auto [temporary, file] = create_beside(os.get(), os_path.get(), directory.get(), name.get());
    try {
        call_method(file.get(), strings.writelines, {lines});
        call_method(file.get(), strings.flush, {});
        // On disk before it takes the original's place, so that a crash
        // cannot leave an empty file under the original name.
        Ref descriptor = call_method(file.get(), strings.fileno, {});
        call_method(os.get(), strings.fsync, {descriptor.get()});
        call_method(file.get(), strings.close, {});
        keep_owner(os.get(), status.get(), temporary.get());
        call_method(os.get(), strings.chmod, {temporary.get(), permissions.get()});
        call_method(os.get(), strings.replace, {temporary.get(), real.get()});
    } catch (const Failure&) {
        close_after_failure(file.get());
        remove_after_failure(os.get(), temporary.get());
        throw;
    }
}

}  // namespace installer
