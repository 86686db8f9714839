// The live run's set-up: the refused casino, the user's choices, the run
// state, the light-table wait and the live statistics window.
#include "live/run.hpp"

namespace strategy::live {

using pyframe::compare;
using pyframe::truth;

bool refuse_casino(const Arguments& call) {
    if (!compare(call.casino, strings.refused_casino, Py_EQ)) return false;
    // A hidden, topmost root keeps the box in front of the host's windows.
    Ref root = call_global(strings.tk, strings.Tk, {});
    host::method(root.get(), strings.withdraw, {});
    host::method(root.get(), strings.attributes, {strings.topmost, Py_True});
    call_global(strings.messagebox, strings.showerror, {strings.strategy_name, constants.refusal_text, root.get()}, constants.parent_kwnames);
    pause(constants.one);
    host::method(root.get(), strings.destroy, {});
    call_global(strings.os, strings.exit_now, {engine::numbers.zero});
    // Only a stand-in for os._exit gets here; the refused casino is still not played.
    return true;
}

namespace {

// os.path.join(first, second)
Ref join_path(PyObject* first, PyObject* second, std::source_location where = std::source_location::current()) {
    Ref os = record.global(strings.os, where);
    Ref path = check(PyObject_GetAttr(os.get(), strings.path), where);
    Ref join = check(PyObject_GetAttr(path.get(), strings.join), where);
    return host::call(join.get(), {first, second}, nullptr, where);
}

// <module function>(argument), the function looked up in the module namespace now.
Ref call_module_function(PyObject* name, PyObject* argument,
                         std::source_location where = std::source_location::current()) {
    Ref function = record.global(name, where);
    return host::call(function.get(), {argument}, nullptr, where);
}

Ref item(PyObject* sequence, PyObject* index, std::source_location where = std::source_location::current()) {
    return check(PyObject_GetItem(sequence, index), where);
}

}  // namespace

Ref read_choices(const Arguments& call) {
    if (!compare(call.number, engine::numbers.zero, Py_EQ)) return Ref::borrow(call.number);
    Ref appdata = call_global(strings.os, strings.getenv, {strings.appdata});
    Ref user_data_path = join_path(appdata.get(), strings.data_folder);
    call_global(strings.os, strings.makedirs, {user_data_path.get(), Py_True}, constants.exist_ok_kwnames);
    Ref file_path = join_path(user_data_path.get(), strings.form_file);
    Ref data = call_module_function(strings.read_data_from_file, file_path.get());
    // The file is a one-shot message: emptied once read, so the next run
    // waits for the host to write fresh choices.
    Ref file = host::call(builtins.open, {file_path.get(), strings.mode_write});
    host::method(file.get(), strings.close, {});
    while (compare(data.get(), Py_None, Py_EQ)) data = call_module_function(strings.read_data_from_file, file_path.get());
    Ref zedezor_group = item(call_module_function(strings.process_data, data.get()).get(), engine::numbers.zero);
    Ref user_progression = item(call_module_function(strings.process_data, data.get()).get(), constants.one);
    return list_of({zedezor_group.get(), user_progression.get()});
}

namespace {

// A list of Python ints.
template <std::size_t N>
Ref int_list(const std::array<int, N>& values) {
    Ref list = check(PyList_New(static_cast<Py_ssize_t>(N)));
    for (std::size_t i = 0; i < N; ++i) PyList_SET_ITEM(list.get(), i, check(PyLong_FromLong(values[i])).release());
    return list;
}

// The first option of `options` equal to `value`, or -1.
Py_ssize_t match(PyObject* value, PyObject* options) {
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(options); ++i)
        if (compare(value, PyTuple_GET_ITEM(options, i), Py_EQ)) return i;
    return -1;
}

[[noreturn]] void refuse_option(const char* kind, PyObject* value, PyObject* options,
                                std::source_location where = std::source_location::current()) {
    Ref separator = check(PyUnicode_FromString(", "), where);
    Ref shown = check(PyList_New(0), where);
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(options); ++i)
        append(shown, check(PyObject_Repr(PyTuple_GET_ITEM(options, i)), where).get(), where);
    Ref valid = check(PyUnicode_Join(separator.get(), shown.get()), where);
    PyErr_Format(PyExc_ValueError, "%s option %R is none of the valid values: %U", kind, value, valid.get());
    pyframe::fail(where);
}

}  // namespace

// The set-up once the choices are read: money, counters, the group and
// street tables, the pair and the progression. A choice that matches no option value is refused here, before
// the table is touched.
Run::Run(const Arguments& call_, Ref number_, Ref start_)
    : call(call_), number(std::move(number_)), start(std::move(start_)),
      money(Ref::borrow(call.base_unit), Ref::borrow(call.initial_balance), Ref::borrow(call.goal),
            Ref::borrow(call.max_loss), engine::model::Progression::martingale, engine::Objects(builtins.round)),
      spins(check(PyList_New(0))), balances(check(PyList_New(0))), results(check(PyList_New(0))) {
    for (int g = 0; g < engine::model::kGroups; ++g) {
        group_map[g] = int_list(engine::model::group_numbers(g));
        street_map[g] = int_list(engine::model::group_streets(g));
    }

    Ref group_choice = item(number.get(), engine::numbers.zero);
    const Py_ssize_t group = match(group_choice.get(), constants.group_options);
    if (group == static_cast<Py_ssize_t>(engine::model::kGroupOptions.size())) {
        changes_streets = true;
    } else if (group >= 0) {
        const engine::model::GroupOption& pair = engine::model::kGroupOptions[static_cast<std::size_t>(group)];
        winning_numbers = check(PySequence_Concat(group_map[pair.first].get(), group_map[pair.second].get()));
        winning_streets = check(PySequence_Concat(street_map[pair.first].get(), street_map[pair.second].get()));
    }

    Ref progression_choice = item(number.get(), constants.one);
    const Py_ssize_t progression = match(progression_choice.get(), constants.progression_options);
    money.progression = progression == 0 ? engine::model::Progression::martingale : engine::model::Progression::fibonacci;

    if (group < 0) refuse_option("group", group_choice.get(), constants.group_options);
    if (progression < 0) refuse_option("progression", progression_choice.get(), constants.progression_options);
}

void wait_while_light(const Run& run) {
    bool mute_called = false, message_told = false;
    while (truth(host::rondavo(strings.is_light, {run.call.casino, run.call.table}).get())) {
        if (!mute_called) {
            host::rondavo(strings.mute, {run.call.casino, run.call.table});
            mute_called = true;
        }
        if (!message_told) {
            host::rondavo(strings.speak_message, {});
            pause(constants.seven);
            host::rondavo(strings.speak_message, {});
            message_told = true;
        }
    }
}

void open_live_stats(Run& run) {
    // Tested once: the window exists exactly when the later stages feed it.
    run.live_stats = truth(run.call.live_stats);
    if (!run.live_stats) return;
    run.glimmerplot = host::glimmerplot(
        strings.GlimmerPlot, {strings.live_stats_title, strings.strategy_name, strings.icon_path, run.call.initial_balance});
    Ref first_spin = list_of({engine::numbers.zero});
    Ref first_balance = list_of({run.call.initial_balance});
    host::method(run.glimmerplot.get(), strings.update_graph,
                 {strings.strategy_name, first_spin.get(), first_balance.get(), engine::numbers.zero});
    host::method(run.glimmerplot.get(), strings.keep_alive, {});
}

}  // namespace strategy::live
