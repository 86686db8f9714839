// The model's arithmetic on Python numbers, and which amounts may take the
// doubles instead.
//
// Objects runs each step of the settlement (engine/model/settlement.hpp)
// with the Python number protocol, so any number type behaves exactly as in
// plain Python code (and the live run hands the host the very objects that
// arithmetic gives); round is the one the host module resolved at load.
#pragma once

#include "engine/model/settlement.hpp"
#include "engine/python/terms.hpp"
#include "pyframe/error.hpp"

#include <cmath>
#include <optional>
#include <type_traits>

namespace engine {

using model::Counter;
using model::Progression;

static_assert(std::is_same_v<Counter, Py_ssize_t>, "the model's index is Python's");

struct Objects {
    using Value = pyframe::Ref;
    using Ref = pyframe::Ref;

    // The host module's round (HostModule::round), called with two digits.
    PyObject* round_function;

    explicit Objects(PyObject* round) : round_function(round) {}

    static Ref sub(const Ref& a, const Ref& b) { return pyframe::check(PyNumber_Subtract(a.get(), b.get())); }
    static Ref add(const Ref& a, const Ref& b) { return pyframe::check(PyNumber_Add(a.get(), b.get())); }
    Ref round(const Ref& x) const {
        PyObject* args[] = {x.get(), numbers.two};
        return pyframe::check(PyObject_Vectorcall(round_function, args, 2, nullptr));
    }
    static bool lt(const Ref& a, const Ref& b) { return pyframe::compare(a.get(), b.get(), Py_LT); }
    static bool ge(const Ref& a, const Ref& b) { return pyframe::compare(a.get(), b.get(), Py_GE); }
    static bool is_zero(const Ref& x) { return pyframe::compare(x.get(), numbers.zero, Py_EQ); }
    static Ref six_times(const Ref& x) { return pyframe::check(PyNumber_Multiply(numbers.six, x.get())); }
    static Ref payout(const Ref& bet) {
        Ref street = pyframe::check(PyNumber_TrueDivide(bet.get(), numbers.six));
        return pyframe::check(PyNumber_Multiply(numbers.twelve, street.get()));
    }
    Ref stake(Progression progression, Counter counter, const Ref& base_unit) const {
        if (progression == Progression::flat) return round(six_times(base_unit));
        PyObject* stakes = progression == Progression::martingale ? numbers.martingale_stakes
                                                                  : numbers.fibonacci_stakes;
        const std::size_t at = model::sequence_index(counter, static_cast<std::size_t>(PyTuple_GET_SIZE(stakes)));
        return round(pyframe::check(PyNumber_Multiply(PyTuple_GET_ITEM(stakes, at), base_unit.get())));
    }
};

// The amount as a double when its Python arithmetic in this model is exactly
// double arithmetic: an exact float, or an int or bool small enough that
// every sum and product the session can reach stays exact.
inline constexpr double kExactLimit = 0x1p40;
inline std::optional<double> exact_double(PyObject* amount) {
    if (PyFloat_CheckExact(amount)) {
        const double value = PyFloat_AS_DOUBLE(amount);
        if (std::fabs(value) <= kExactLimit) return value;  // false for nan
        return std::nullopt;
    }
    if (PyLong_CheckExact(amount) || PyBool_Check(amount)) {
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(amount, &overflow);
        if (overflow == 0 && value >= -(1LL << 40) && value <= (1LL << 40))
            return static_cast<double>(value);
    }
    return std::nullopt;
}

// Whether the base-unit search estimates a candidate at all:
// base_unit <= goal, base_unit <= initial_balance and base_unit <= max_loss,
// compared in that order as Python compares them (a candidate that does not
// fit counts as 0).
inline bool fits(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                 std::source_location where = std::source_location::current()) {
    return pyframe::compare(base_unit, goal, Py_LE, where) && pyframe::compare(base_unit, initial_balance, Py_LE, where) &&
           pyframe::compare(base_unit, max_loss, Py_LE, where);
}

}  // namespace engine
