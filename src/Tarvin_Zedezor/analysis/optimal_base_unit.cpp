// Tarvin_Zedezor_Optimal_Base_Unit: the host's candidate base unit with the
// best estimate, and that estimate.
#include "analysis/direct.hpp"
#include "engine/python/objects.hpp"
#include "functions.hpp"
#include "host.hpp"

namespace strategy {

using pyframe::check;
using pyframe::check_status;

// Keeps one estimate per candidate, in the candidates' order, so the position of the best estimate
// is also the position of its base unit. The host's result must therefore support both iteration
// and indexing.
Ref optimal_base_unit(const Args<7>& args) {
    PyObject* const casino = args[0];
    PyObject* const table = args[1];
    PyObject* const currency = args[2];
    PyObject* const initial_balance = args[3];
    PyObject* const goal = args[4];
    PyObject* const max_loss = args[5];
    PyObject* const username = args[6];

    print_line(strings.base_unit_wait);
    Ref estimates = check(PyList_New(0));
    Ref base_units = host::rondavo(strings.get_base_units, {casino, table, currency});

    Ref candidates = check(PyObject_GetIter(base_units.get()));
    while (PyObject* next = PyIter_Next(candidates.get())) {
        Ref base_unit = Ref::steal(next);
        if (engine::fits(base_unit.get(), initial_balance, goal, max_loss)) {
            // Looked up again for each candidate, so a rebinding made during an earlier estimate
            // takes effect.
            Ref estimate_function = record.global(strings.Tarvin_Zedezor_Percentage);
            // The final true value keeps each estimate from printing its own wait message.
            const Args<6> estimate_args{base_unit.get(), initial_balance, goal, max_loss, username, Py_True};
            Ref estimate = analysis::is_own_percentage(estimate_function.get())
                               ? analysis::as_if_called(percentage_sig.traceback_name,
                                                        [&] { return percentage(estimate_args); })
                               : host::call(estimate_function.get(),
                                            {base_unit.get(), initial_balance, goal, max_loss, username, Py_True});
            check_status(PyList_Append(estimates.get(), estimate.get()));
        } else {
            // A candidate that does not fit still needs an entry, or later positions would shift.
            check_status(PyList_Append(estimates.get(), constants.float_zero));
        }
    }
    // PyIter_Next returns null both at the end and on failure; only the pending exception tells
    // them apart.
    if (PyErr_Occurred()) pyframe::fail();

    // With no candidates the list is empty, and the builtin max raises ValueError.
    Ref max_percentage = host::call(builtins.max, {estimates.get()});
    // On a tie the first wins: estimates 40.0, 62.5, 62.5 give index 1, the second candidate.
    Ref index = check(PyObject_CallMethodOneArg(estimates.get(), strings.index, max_percentage.get()));
    Ref chosen = check(PyObject_GetItem(base_units.get(), index.get()));
    return check(PyTuple_Pack(2, chosen.get(), max_percentage.get()));
}

}  // namespace strategy
