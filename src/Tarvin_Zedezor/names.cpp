#include "names.hpp"

#include "model.hpp"
#include "pyframe/call.hpp"

#include <cstring>

namespace tz {

pyframe::ModuleRecord record{"Tarvin_Zedezor"};
Strings S;
Constants C;
Builtins B;

PyObject* strategy_params[11];
PyObject* simulator_params[4];
PyObject* percentage_params[6];
PyObject* optimal_base_unit_params[7];

using pyframe::check;
using pyframe::check_status;

namespace {

PyObject* integer(long value) { return check(PyLong_FromLong(value)).release(); }

PyObject* text(std::string_view value) {
    return check(PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size()))).release();
}

template <std::size_t N>
PyObject* stake_tuple(const std::array<long long, N>& sequence) {
    pyframe::Ref tuple = check(PyTuple_New(N));
    for (std::size_t i = 0; i < N; ++i)
        PyTuple_SET_ITEM(tuple.get(), i, check(PyLong_FromLongLong(6 * sequence[i])).release());
    return tuple.release();
}

// `function` is the function `name` of the builtins module itself (a
// replacement made before the load is something else, even a C function).
bool is_builtins_function(PyObject* function, const char* name) {
    if (!Py_IS_TYPE(function, &PyCFunction_Type)) return false;
    PyObject* self = PyCFunction_GET_SELF(function);
    const PyMethodDef* def = reinterpret_cast<PyCFunctionObject*>(function)->m_ml;
    return self != nullptr && PyModule_Check(self) && PyModule_GetDict(self) == record.builtins &&
           std::strcmp(def->ml_name, name) == 0;
}

}  // namespace

void create_strings() {
#define TZ_CREATE(member, text) S.member = pyframe::intern(text);
    TZ_STRINGS(TZ_CREATE)
#undef TZ_CREATE
    PyObject* const strategy[] = {S.casino, S.table, S.currency, S.base_unit, S.initial_balance, S.goal,
                                  S.max_loss, S.number, S.to_addr, S.version, S.liveStats};
    std::copy(std::begin(strategy), std::end(strategy), strategy_params);
    PyObject* const simulator[] = {S.base_unit, S.initial_balance, S.goal, S.max_loss};
    std::copy(std::begin(simulator), std::end(simulator), simulator_params);
    PyObject* const percentage[] = {S.base_unit, S.initial_balance, S.goal, S.max_loss, S.username,
                                    S.already_checked};
    std::copy(std::begin(percentage), std::end(percentage), percentage_params);
    PyObject* const optimal[] = {S.casino, S.table, S.currency, S.initial_balance, S.goal, S.max_loss,
                                 S.username};
    std::copy(std::begin(optimal), std::end(optimal), optimal_base_unit_params);

    C.zero = integer(0);
    C.two = integer(2);
    C.six = integer(6);
    C.twelve = integer(12);
    C.thirty_six = integer(36);
    C.hundred = integer(100);
    C.repetition = integer(10000);
    C.float_zero = check(PyFloat_FromDouble(0.0)).release();
    // live run
    C.one = integer(1);
    C.seven = integer(7);
    C.tenth = check(PyFloat_FromDouble(0.1)).release();
    C.fifth = check(PyFloat_FromDouble(0.2)).release();
    C.refusal_text = check(PyUnicode_FromFormat("Tarvin Zedezor does not work on %s yet.",
                                                settings::refused_casino_name)).release();
    // fast draw
    C.draw_bits = integer(6);
    C.draw_round_args = check(PyTuple_Pack(1, C.two)).release();
}

void resolve_builtins() {
    B.open = record.resolve_builtin(S.open);
    B.round = record.resolve_builtin(S.round);
    B.range = record.resolve_builtin(S.range);
    B.max = record.resolve_builtin(S.max);
    B.round_is_builtin = is_builtins_function(B.round, "round");
    B.range_is_builtin = B.range == reinterpret_cast<PyObject*>(&PyRange_Type);
}

void create_tuples() {
    C.martingale_stakes = stake_tuple(model::kMartingale);
    C.fibonacci_stakes = stake_tuple(model::kFibonacci);
    const auto numbers = model::pair_numbers(model::kGroupOptions[0]);
    pyframe::Ref tuple = check(PyTuple_New(static_cast<Py_ssize_t>(numbers.size())));
    for (std::size_t i = 0; i < numbers.size(); ++i)
        PyTuple_SET_ITEM(tuple.get(), i, integer(numbers[i]));
    C.numbers_a_and_b = tuple.release();
    // live run: the option values as the model spells them, in the order a
    // choice is matched against them
    pyframe::Ref groups = check(PyTuple_New(static_cast<Py_ssize_t>(model::kGroupOptions.size() + 1)));
    for (std::size_t i = 0; i < model::kGroupOptions.size(); ++i)
        PyTuple_SET_ITEM(groups.get(), i, text(model::kGroupOptions[i].value));
    PyTuple_SET_ITEM(groups.get(), model::kGroupOptions.size(), text(model::kChangeStreets));
    C.group_options = groups.release();
    C.progression_options =
        check(PyTuple_Pack(2, pyframe::Ref::steal(text(model::kMartingaleOption)).get(),
                           pyframe::Ref::steal(text(model::kFibonacciOption)).get()))
            .release();
    C.exist_ok_kwnames = check(PyTuple_Pack(1, S.exist_ok)).release();
    C.parent_kwnames = check(PyTuple_Pack(1, S.parent)).release();
    C.from_addr_kwnames = check(PyTuple_Pack(1, S.from_addr)).release();
}

PyObject* print_builtin() {
    if (B.print == nullptr) B.print = record.resolve_builtin(S.print);
    return B.print;
}

void print_line(PyObject* text) {
    PyObject* args[] = {text};
    check(PyObject_Vectorcall(print_builtin(), args, 1, nullptr));
}

}  // namespace tz
