// The winning numbers the host reports, refused unless each is an int from 0
// to 36. Anything else lies in no group: it would be settled as a loss while
// the table paid a win, and with "Tarvin change streets" it would never show
// a group, so that the run would watch the table for ever.
#include "live/run.hpp"

namespace strategy::live {

namespace {

// Where `number` came from, for the refusal: the spin bet on, a spin watched
// without a bet, or an older result of the board read before the first bet.
[[noreturn]] void refuse(PyObject* type, PyObject* number, const Run& run, long spins_back,
                         std::source_location where) {
    const Py_ssize_t spin = run.spin;
    if (spins_back > 1)
        PyErr_Format(type, "result_check answered %R for the result %ld back on the board before spin %zd: "
                     "a winning number is an int from 0 to 36", number, spins_back, spin);
    else if (run.bet_outstanding)
        PyErr_Format(type, "result_check answered %R for spin %zd: a winning number is an int from 0 to 36",
                     number, spin);
    else
        PyErr_Format(type, "result_check answered %R for a spin watched before spin %zd (no bet on it): "
                     "a winning number is an int from 0 to 36", number, spin);
    pyframe::fail(where);
}

}  // namespace

Ref read_result(const Run& run, long spins_back, std::source_location where) {
    Ref k = check(PyLong_FromLong(spins_back), where);
    Ref number = host::rondavo(strings.result_check, {run.call.casino, run.call.table, k.get()}, nullptr, where);
    // An int subclass's value is read without running any of its code; a bool
    // is an int to Python but no roulette number.
    if (!PyLong_Check(number.get()) || PyBool_Check(number.get()))
        refuse(PyExc_TypeError, number.get(), run, spins_back, where);
    int overflow = 0;
    const long value = PyLong_AsLongAndOverflow(number.get(), &overflow);
    if (overflow != 0 || value < 0 || value > 36) refuse(PyExc_ValueError, number.get(), run, spins_back, where);
    return number;
}

}  // namespace strategy::live
