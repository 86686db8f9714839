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

// Between tries of a lock another process holds (seconds).
constexpr double kLockPause = 0.01;

// Windows refuses to replace a file that another program holds open (a
// browser showing the page, a virus scanner reading it): os.replace is tried
// again after each of these pauses (seconds), then the failure names the file.
constexpr double kReplacePauses[] = {0.05, 0.1, 0.2, 0.4, 0.8};

void replace_retrying(PyObject* os, PyObject* temporary, PyObject* target) {
    Ref time = check(PyImport_ImportModule("time"));
    for (double pause : kReplacePauses) {
        PyObject* result = PyObject_CallMethodObjArgs(os, strings.replace, temporary, target, nullptr);
        if (result != nullptr) {
            Py_DECREF(result);
            return;
        }
        if (!PyErr_ExceptionMatches(PyExc_PermissionError)) pyframe::fail();
        PyErr_Clear();
        Ref seconds = check(PyFloat_FromDouble(pause));
        call_method(time.get(), strings.sleep, {seconds.get()});
    }
    PyObject* result = PyObject_CallMethodObjArgs(os, strings.replace, temporary, target, nullptr);
    if (result != nullptr) {
        Py_DECREF(result);
        return;
    }
    if (!PyErr_ExceptionMatches(PyExc_PermissionError)) pyframe::fail();
    Ref refused = Ref::steal(PyErr_GetRaisedException());
    Ref code = check(PyObject_GetAttr(refused.get(), strings.errno_));
    Ref reason = check(PyObject_GetAttr(refused.get(), strings.strerror));
    Ref message = check(PyUnicode_FromFormat(
        "%S could not be replaced: another program may have it open (close it and try again; %S)", target,
        reason.get()));
    Ref error = call(PyExc_PermissionError, {code.get(), message.get()});
    PyException_SetCause(error.get(), refused.release());
    PyErr_SetRaisedException(error.release());
    pyframe::fail();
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
        lock_in_temp(file_path);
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

void EditLock::lock_in_temp(PyObject* file_path) {
    Ref msvcrt = check(PyImport_ImportModule("msvcrt"));
    Ref os = check(PyImport_ImportModule("os"));
    Ref errno_module = check(PyImport_ImportModule("errno"));
    Ref tempfile = check(PyImport_ImportModule("tempfile"));
    Ref hashlib = check(PyImport_ImportModule("hashlib"));
    Ref os_path = check(PyObject_GetAttr(os.get(), strings.path));

    // Named after the file the content lives in, as the rewrite finds it and
    // spelt as Windows compares names, so that every path to one file takes
    // the one lock.
    Ref real = call_method(os_path.get(), strings.realpath, {file_path});
    real = call_method(os.get(), strings.fsdecode, {real.get()});
    Ref key = call_method(os_path.get(), strings.normcase, {real.get()});
    Ref key_bytes = check(PyUnicode_AsEncodedString(key.get(), "utf-8", "surrogatepass"));
    Ref digest = call_method(hashlib.get(), strings.sha256, {key_bytes.get()});
    Ref hex_digest = call_method(digest.get(), strings.hexdigest, {});
    Ref tag = check(PySequence_GetSlice(hex_digest.get(), 0, 16));
    Ref name = call_method(os_path.get(), strings.basename, {real.get()});
    Ref leaf = check(PyUnicode_FromFormat("Add_strategy_Tarvin_Zedezor.%U.%U.lock", name.get(), tag.get()));
    Ref folder = call_method(tempfile.get(), strings.gettempdir, {});
    Ref lock_path = call_method(os_path.get(), strings.join, {folder.get(), leaf.get()});

    Ref read_write = check(PyObject_GetAttr(os.get(), strings.o_rdwr));
    Ref create = check(PyObject_GetAttr(os.get(), strings.o_creat));
    Ref flags = check(PyNumber_Or(read_write.get(), create.get()));
    Ref locking = check(PyObject_GetAttr(msvcrt.get(), strings.locking));
    Ref lock_mode = check(PyObject_GetAttr(msvcrt.get(), strings.lk_nblck));
    Ref taken = check(PyObject_GetAttr(errno_module.get(), strings.eacces));
    Ref one_byte = check(PyLong_FromLong(1));
    Ref time = check(PyImport_ImportModule("time"));
    Ref pause = check(PyFloat_FromDouble(kLockPause));

    Ref descriptor = call_method(os.get(), strings.open, {lock_path.get(), flags.get()});
    try {
        // Tried again after a short pause while another process holds it
        // (EACCES), the pause a sleep that Ctrl-C ends; LK_LOCK would wait
        // a whole second between tries, and give up after ten.
        for (;;) {
            PyObject* args[] = {descriptor.get(), lock_mode.get(), one_byte.get()};
            PyObject* result = PyObject_Vectorcall(locking.get(), args, 3, nullptr);
            if (result != nullptr) {
                Py_DECREF(result);
                break;
            }
            if (!PyErr_ExceptionMatches(PyExc_OSError)) pyframe::fail();
            Ref raised = Ref::steal(PyErr_GetRaisedException());
            Ref code = Ref::steal(PyObject_GetAttr(raised.get(), strings.errno_));
            const int again = code ? PyObject_RichCompareBool(code.get(), taken.get(), Py_EQ) : -1;
            if (again != 1) {
                if (again == -1) PyErr_Clear();
                PyErr_SetRaisedException(raised.release());
                pyframe::fail();
            }
            call_method(time.get(), strings.sleep, {pause.get()});
        }
    } catch (const Failure&) {
        PyObject* pending = PyErr_GetRaisedException();
        PyObject* closed = PyObject_CallMethodOneArg(os.get(), strings.close, descriptor.get());
        if (closed == nullptr) PyErr_Clear();
        Py_XDECREF(closed);
        PyErr_SetRaisedException(pending);
        throw;
    }
    descriptor_ = std::move(descriptor);
    msvcrt_ = std::move(msvcrt);
    os_ = std::move(os);
}

EditLock::~EditLock() {
    PyObject* pending = PyErr_GetRaisedException();
    if (file_) {
        PyObject* result = PyObject_CallMethodNoArgs(file_.get(), strings.close);
        if (result == nullptr) PyErr_Clear();  // the lock goes with the descriptor all the same
        Py_XDECREF(result);
    }
    if (descriptor_) {
        // Unlocked before it is closed: Windows releases a closed file's
        // locks only in its own time.
        PyObject* unlock = PyObject_GetAttr(msvcrt_.get(), strings.lk_unlck);
        PyObject* one_byte = PyLong_FromLong(1);
        if (unlock != nullptr && one_byte != nullptr) {
            PyObject* result = PyObject_CallMethodObjArgs(msvcrt_.get(), strings.locking, descriptor_.get(), unlock,
                                                          one_byte, nullptr);
            Py_XDECREF(result);
        }
        Py_XDECREF(unlock);
        Py_XDECREF(one_byte);
        PyErr_Clear();
        PyObject* closed = PyObject_CallMethodOneArg(os_.get(), strings.close, descriptor_.get());
        if (closed == nullptr) PyErr_Clear();
        Py_XDECREF(closed);
    }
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
        replace_retrying(os.get(), temporary.get(), real.get());
    } catch (const Failure&) {
        close_after_failure(file.get());
        remove_after_failure(os.get(), temporary.get());
        throw;
    }
}

}  // namespace installer
