/*
 * Defines two Python types, each a thin object around one C++ value: an atomic flag and a
 * CoreShare. create_call_types() has to run first, since it fills the static type pointers that
 * the other functions read. Python code then constructs the objects, and cancel_flag() and
 * core_share() turn an argument back into a pointer to the value inside it. That pointer leads
 * into the object's own memory and holds no reference, so the object must outlive its use.
 */
#include "call_types.hpp"

#include "chain.hpp"

#include "pyframe/function.hpp"

#include <new>

namespace exact {
namespace {

using pyframe::check;

// Null until create_call_types() runs. The reference kept here is not given back, so the type
// lives as long as the process.
PyObject* cancel_type_ = nullptr;  // zedezor_exact._core.Cancel, created once
PyObject* share_type_ = nullptr;   // zedezor_exact._core.CoreShare, created once

struct CancelObject {
    PyObject_HEAD
    std::atomic<bool> cancelled;
};

PyObject* cancel_new(PyTypeObject* type, PyObject* args, PyObject* keywords) {
    // `keywords` is null when the call passes none, so that is tested before the dict's size is
    // read.
    if (PyTuple_GET_SIZE(args) != 0 || (keywords != nullptr && PyDict_GET_SIZE(keywords) != 0)) {
        PyErr_SetString(PyExc_TypeError, "Cancel() takes no arguments");
        return nullptr;
    }
    PyObject* self = type->tp_alloc(type, 0);
    // tp_alloc returns zeroed memory and runs no C++ constructor, so the atomic is constructed in
    // place. A null result is passed on with the Python error already set.
    if (self != nullptr) new (&reinterpret_cast<CancelObject*>(self)->cancelled) std::atomic<bool>(false);
    return self;
}

PyObject* cancel_cancel(PyObject* self, PyObject*) {
    reinterpret_cast<CancelObject*>(self)->cancelled.store(true);
    Py_RETURN_NONE;
}

PyObject* cancel_cancelled(PyObject* self, void*) {
    return PyBool_FromLong(reinterpret_cast<CancelObject*>(self)->cancelled.load());
}

PyMethodDef cancel_methods[] = {
    {"cancel", &cancel_cancel, METH_NOARGS,
     "cancel()\n--\n\nStops the solves and estimates given this token at their next look."},
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef cancel_getset[] = {
    {"cancelled", &cancel_cancelled, nullptr, "Whether cancel() was called.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyType_Slot cancel_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&cancel_new)},
    {Py_tp_methods, cancel_methods},
    {Py_tp_getset, cancel_getset},
    {Py_tp_doc, const_cast<char*>("Cancel()\n--\n\nA cancellation the caller of solve() and estimate() "
                                  "keeps: cancel() stops the work it was given to and no other.")},
    {0, nullptr},
};
// Without Py_TPFLAGS_BASETYPE Python code cannot subclass the type, so an object that passes the
// check in of_type() has exactly this layout.
PyType_Spec cancel_spec = {"zedezor_exact._core.Cancel", sizeof(CancelObject), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, cancel_slots};

struct ShareObject {
    PyObject_HEAD
    CoreShare share;
};

PyObject* share_new(PyTypeObject* type, PyObject* args, PyObject* keywords) {
    static const char* names[] = {"cores", nullptr};
    long long cores = 0;
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "L:CoreShare", const_cast<char**>(names), &cores))
        return nullptr;
    // Checked while still signed: cast to std::size_t first, -1 would become a huge count. An int
    // too large for long long has already failed in the parser with OverflowError.
    if (cores < 1 || cores > kMostThreads) {
        PyErr_Format(PyExc_ValueError, "cores must be an int from 1 to %ld, not %lld", kMostThreads, cores);
        return nullptr;
    }
    PyObject* self = type->tp_alloc(type, 0);
    if (self != nullptr) new (&reinterpret_cast<ShareObject*>(self)->share) CoreShare(static_cast<std::size_t>(cores));
    return self;
}

PyObject* share_free(PyObject* self, void*) {
    return PyLong_FromSsize_t(reinterpret_cast<ShareObject*>(self)->share.free());
}

PyGetSetDef share_getset[] = {
    {"free", &share_free, nullptr, "The cores no solve given this share holds now (below 0 while more solves run "
                                   "than it has cores).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyType_Slot share_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&share_new)},
    {Py_tp_getset, share_getset},
    {Py_tp_doc, const_cast<char*>("CoreShare(cores)\n--\n\nThe cores that solves running at once share: each "
                                  "has its own thread, and helpers for the cores free when it begins and as "
                                  "the others end.")},
    {0, nullptr},
};
PyType_Spec share_spec = {"zedezor_exact._core.CoreShare", sizeof(ShareObject), 0,
                          Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, share_slots};

// The cast holds because T begins with PyObject_HEAD and the type is checked first. None gives
// nullptr before that check; a wrong type sets TypeError and leaves through pyframe::fail().
template <class T>
T* of_type(PyObject* value, PyObject* type, const char* what, const char* name) {
    if (value == Py_None) return nullptr;
    if (!PyObject_TypeCheck(value, reinterpret_cast<PyTypeObject*>(type))) {
        PyErr_Format(PyExc_TypeError, "%s must be a zedezor_exact._core.%s or None, not %.200s", what, name,
                     Py_TYPE(value)->tp_name);
        pyframe::fail();
    }
    return reinterpret_cast<T*>(value);
}

}  // namespace

void create_call_types() {
    // Each pointer is tested on its own, so a call after a failure on the second type makes just
    // that one.
    if (cancel_type_ == nullptr) cancel_type_ = check(PyType_FromSpec(&cancel_spec)).release();
    if (share_type_ == nullptr) share_type_ = check(PyType_FromSpec(&share_spec)).release();
}

PyObject* cancel_type() { return cancel_type_; }
PyObject* core_share_type() { return share_type_; }

const std::atomic<bool>* cancel_flag(PyObject* value) {
    CancelObject* cancel = of_type<CancelObject>(value, cancel_type_, "cancel", "Cancel");
    return cancel != nullptr ? &cancel->cancelled : nullptr;
}

CoreShare* core_share(PyObject* value) {
    ShareObject* share = of_type<ShareObject>(value, share_type_, "share", "CoreShare");
    return share != nullptr ? &share->share : nullptr;
}

}  // namespace exact
