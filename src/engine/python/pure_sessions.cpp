#include "engine/python/pure_sessions.hpp"

#include <cstring>

namespace engine {

namespace {

// The C decimal type: a static type (never a heap type, so never the pure
// Python one, and immutable: its methods cannot be replaced). It is asked
// about at every rounding, so the type once found is remembered (a static
// type lives as long as the process) and its name is not compared again.
PyTypeObject* known_c_decimal = nullptr;

bool is_c_decimal(PyTypeObject* type) {
    if (type == known_c_decimal) return true;
    if (PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE) || std::strcmp(type->tp_name, "decimal.Decimal") != 0)
        return false;
    known_c_decimal = type;
    return true;
}

// The method definition of `type.__round__`, looked up once per type.
struct RoundMethod {
    PyTypeObject* type = nullptr;
    const PyMethodDef* method = nullptr;
};
RoundMethod round_methods[4];

const PyMethodDef* round_method(PyTypeObject* type) {
    for (RoundMethod& known : round_methods) {
        if (known.type == type) return known.method;
        if (known.type != nullptr) continue;
        // (a static builtin type keeps its dict outside tp_dict)
        const PyMethodDef* method = nullptr;
        PyObject* dict = PyType_GetDict(type);
        PyObject* descriptor = dict != nullptr ? PyDict_GetItemWithError(dict, names.round_method) : nullptr;
        if (descriptor != nullptr && Py_IS_TYPE(descriptor, &PyMethodDescr_Type))
            method = reinterpret_cast<PyMethodDescrObject*>(descriptor)->d_method;
        Py_XDECREF(dict);
        PyErr_Clear();
        known = {type, method};
        return method;
    }
    return nullptr;
}

}  // namespace

bool is_pure_number(PyObject* amount) {
    PyTypeObject* type = Py_TYPE(amount);
    return type == &PyLong_Type || type == &PyBool_Type || type == &PyFloat_Type || is_c_decimal(type);
}

Ref round_two(const HostModule& host, PyObject* x) {
    PyTypeObject* type = Py_TYPE(x);
    const PyMethodDef* method = host.round_is_builtin && is_pure_number(x) ? round_method(type) : nullptr;
    if (method != nullptr) {
        PyObject* result = nullptr;
        switch (method->ml_flags & (METH_VARARGS | METH_FASTCALL | METH_NOARGS | METH_O | METH_KEYWORDS)) {
            case METH_VARARGS:
                result = method->ml_meth(x, numbers.round_args);
                break;
            case METH_FASTCALL:
                result = reinterpret_cast<_PyCFunctionFast>(reinterpret_cast<void (*)()>(method->ml_meth))(
                    x, &numbers.two, 1);
                break;
            case METH_FASTCALL | METH_KEYWORDS:
                result = reinterpret_cast<_PyCFunctionFastWithKeywords>(
                    reinterpret_cast<void (*)()>(method->ml_meth))(x, &numbers.two, 1, nullptr);
                break;
            case METH_O:
                result = method->ml_meth(x, numbers.two);
                break;
            default:
                return Objects(host.round).round(Ref::borrow(x));
        }
        return pyframe::check(result);
    }
    return Objects(host.round).round(Ref::borrow(x));
}

}  // namespace engine
