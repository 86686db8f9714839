// Placing one bet: bet_amount / 6 on each of the six streets of the pair,
// carried out from the host's plan with the host's clicks.
#include "live/run.hpp"

namespace strategy::live {

using pyframe::compare;

namespace {

[[noreturn]] void need_more_values(Py_ssize_t got, std::source_location where) {
    PyErr_Format(PyExc_ValueError, "need more than %zd value%.1s to unpack", got, got == 1 ? "" : "s");
    pyframe::fail(where);
}

[[noreturn]] void too_many_values(std::source_location where) {
    PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zd)", Py_ssize_t{2});
    pyframe::fail(where);
}

}  // namespace

std::array<Ref, 2> unpack_pair(PyObject* value, std::source_location where) {
    if (PyTuple_CheckExact(value) || PyList_CheckExact(value)) {
        const Py_ssize_t size = PySequence_Fast_GET_SIZE(value);
        if (size > 2) too_many_values(where);
        if (size < 2) need_more_values(size, where);
        PyObject** items = PySequence_Fast_ITEMS(value);
        return {Ref::borrow(items[0]), Ref::borrow(items[1])};
    }
    Ref iterator = check(PyObject_GetIter(value), where);
    std::array<Ref, 2> items;
    for (Py_ssize_t i = 0; i < 2; ++i) {
        items[static_cast<std::size_t>(i)] = Ref::steal(PyIter_Next(iterator.get()));
        if (!items[static_cast<std::size_t>(i)]) {
            if (PyErr_Occurred()) pyframe::fail(where);
            need_more_values(i, where);
        }
    }
    if (Ref::steal(PyIter_Next(iterator.get()))) too_many_values(where);
    if (PyErr_Occurred()) pyframe::fail(where);
    return items;
}

namespace {

// How many times a plan repeats a click: what range() accepts as its end.
Py_ssize_t times(PyObject* count) {
    Ref index = check(PyNumber_Index(count));
    const Py_ssize_t n = PyLong_AsSsize_t(index.get());
    if (n == -1 && PyErr_Occurred()) pyframe::fail();
    return n;
}

// Selects the chip for the street clicks that follow.
void select_chip(const Run& run, PyObject* chip) {
    const Arguments& call = run.call;
    host::rondavo(strings.click_at_base_unit, {call.casino, call.table, call.currency, chip, run.money.balance.get(),
                                         call.initial_balance, call.version});
}

void click_street(const Run& run, PyObject* street) {
    host::rondavo(strings.click_on_triple, {run.call.casino, run.call.table, street});
    pause(constants.tenth);
}

void press_double(const Run& run) {
    host::rondavo(strings.click_at_double, {run.call.casino, run.call.table, run.call.initial_balance, run.call.version});
    pause(constants.fifth);
}

}  // namespace

void place_bet(const Run& run) {
    const Arguments& call = run.call;
    Ref total = run.money.arithmetic.round(run.money.bet_amount);
    Ref plan = host::rondavo(strings.optimize_bet_placement,
                             {call.casino, call.table, call.currency, engine::numbers.six, total.get(), call.version});
    // Streets are clicked in ascending order, all clicks of one before the next.
    // `for street in streets`: the host runs between clicks and may reach the
    // list, so its length is read at every step and the street held.
    Ref streets = check(PySequence_List(run.winning_streets.get()));
    pyframe::check_status(PyList_Sort(streets.get()));

    if (compare(plan.get(), strings.old_way, Py_EQ)) {
        // Chip combination: every chip of one street's stake on every street.
        Ref stake = street_stake(run.money);
        Ref unit_counts_dict = host::rondavo(strings.find_best_combination,
                                             {call.casino, call.table, call.currency, stake.get(), call.version});
        Ref entries = host::method(unit_counts_dict.get(), strings.items, {});
        Ref iterator = check(PyObject_GetIter(entries.get()));
        while (Ref entry = Ref::steal(PyIter_Next(iterator.get()))) {
            auto [base_unit_1, count] = unpack_pair(entry.get());
            select_chip(run, base_unit_1.get());
            for (Py_ssize_t s = 0; s < PyList_GET_SIZE(streets.get()); ++s) {
                const Ref street = Ref::borrow(PyList_GET_ITEM(streets.get(), s));
                const Py_ssize_t clicks = times(count.get());
                for (Py_ssize_t click = 0; click < clicks; ++click) click_street(run, street.get());
            }
        }
        if (PyErr_Occurred()) pyframe::fail();
        return;
    }

    // Chip and double: one chip of each listed value per street, then the
    // doubling control pressed as often as listed at the same step.
    Ref again = host::rondavo(strings.optimize_bet_placement,
                              {call.casino, call.table, call.currency, engine::numbers.six, total.get(), call.version});
    auto [bets, doubles] = unpack_pair(again.get());
    const Py_ssize_t steps = PyObject_Size(bets.get());
    if (steps < 0) pyframe::fail();
    for (Py_ssize_t i = 0; i < steps; ++i) {
        Ref index = check(PyLong_FromSsize_t(i));
        Ref chip = check(PyObject_GetItem(bets.get(), index.get()));
        if (compare(chip.get(), engine::numbers.zero, Py_NE)) {
            select_chip(run, chip.get());
            for (Py_ssize_t s = 0; s < PyList_GET_SIZE(streets.get()); ++s)
                click_street(run, Ref::borrow(PyList_GET_ITEM(streets.get(), s)).get());
        }
        Ref presses = check(PyObject_GetItem(doubles.get(), index.get()));
        if (compare(presses.get(), engine::numbers.zero, Py_NE)) {
            const Py_ssize_t count = times(presses.get());
            for (Py_ssize_t j = 0; j < count; ++j) press_double(run);
        }
    }
}

}  // namespace strategy::live
