#include "amounts.hpp"

#include "engine/python/objects.hpp"

#include "pyframe/error.hpp"

#include <bit>
#include <cmath>

namespace exact {
namespace {

[[noreturn]] void out_of_range(PyObject* value, const char* name, long long largest) {
    PyErr_Format(PyExc_ValueError, "%s %R is out of range: amounts up to 2**%d (%lld) in size are supported",
                 name, value, std::countr_zero(static_cast<unsigned long long>(largest)), largest);
    pyframe::fail();
}

}  // namespace

double amount(PyObject* value, const char* name, long long largest) {
    if (const auto exact = engine::exact_double(value)) {
        if (!(std::fabs(*exact) <= static_cast<double>(largest))) out_of_range(value, name, largest);
        return *exact;
    }
    if (PyFloat_CheckExact(value) && !std::isfinite(PyFloat_AS_DOUBLE(value))) {
        PyErr_Format(PyExc_ValueError, "%s must be finite, not %R", name, value);
        pyframe::fail();
    }
    if (PyFloat_CheckExact(value) || PyLong_CheckExact(value)) out_of_range(value, name, largest);
    // Subclasses too: their own arithmetic and rounding (a numpy float's, for
    // one) need not be the plain float's that the model follows.
    PyErr_Format(PyExc_TypeError, "%s must be a plain int or float, not %.200s; convert it with float()",
                 name, Py_TYPE(value)->tp_name);
    pyframe::fail();
}

}  // namespace exact
