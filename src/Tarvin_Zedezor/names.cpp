/*
 * Builds the Python objects the strategy module shares through four globals: strings, constants,
 * builtins and engine_host. The three load steps have an order: create_strings() comes first,
 * because resolve_builtins() looks names up by the interned strings and create_tuples() packs some
 * of them. resolve_builtins() also copies round and its flag into engine_host, so the engine
 * rounds with the same function. print is the exception, resolved by print_builtin() on demand.
 */
#include "names.hpp"

#include "engine/model/estimate.hpp"
#include "engine/model/progressions.hpp"
#include "engine/model/table.hpp"
#include "engine/python/terms.hpp"
#include "pyframe/call.hpp"

#include <cstring>

namespace strategy {

pyframe::ModuleRecord record{"Tarvin_Zedezor", "Tarvin_Zedezor"};
Strings strings;
Constants constants;
Builtins builtins;
// Must stay below record, which its initializer uses: globals of one file are initialized in the
// order they are written.
engine::HostModule engine_host{record, nullptr, false};

using pyframe::check;
using pyframe::check_status;

namespace {

PyObject* integer(long value) { return check(PyLong_FromLong(value)).release(); }

// Returns a new reference the caller owns; the length is passed because a string_view need not end
// in a null character.
PyObject* text(std::string_view value) {
    return check(PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size()))).release();
}

// `function` is the function `name` of the builtins module itself (a
// replacement made before the load is something else, even a C function).
bool is_builtins_function(PyObject* function, const char* name) {
    // The exact type check must precede the cast below; a round written in Python stops here.
    if (!Py_IS_TYPE(function, &PyCFunction_Type)) return false;
    PyObject* self = PyCFunction_GET_SELF(function);
    const PyMethodDef* def = reinterpret_cast<PyCFunctionObject*>(function)->m_ml;
    // The name is compared too, since another builtin, such as max assigned to round, would pass
    // the module test.
    return self != nullptr && PyModule_Check(self) && PyModule_GetDict(self) == record.builtins &&
           std::strcmp(def->ml_name, name) == 0;
}

}  // namespace

void create_strings() {
#define TZ_CREATE(member, text) strings.member = pyframe::intern(text);
    TZ_STRINGS(TZ_CREATE)
#undef TZ_CREATE
    constants.hundred = integer(100);
    constants.repetition = integer(engine::model::kEstimateSessions);
    constants.float_zero = check(PyFloat_FromDouble(0.0)).release();
    // live run
    constants.one = integer(1);
    constants.seven = integer(7);
    constants.tenth = check(PyFloat_FromDouble(0.1)).release();
    constants.fifth = check(PyFloat_FromDouble(0.2)).release();
    constants.refusal_text = check(PyUnicode_FromFormat("Tarvin Zedezor does not work on %s yet.",
                                                settings::refused_casino_name)).release();
}

void resolve_builtins() {
    builtins.open = record.resolve_builtin(strings.open);
    builtins.round = record.resolve_builtin(strings.round);
    builtins.range = record.resolve_builtin(strings.range);
    builtins.max = record.resolve_builtin(strings.max);
    builtins.round_is_builtin = is_builtins_function(builtins.round, "round");
    // range is a type, not a function, so comparing its address is enough.
    builtins.range_is_builtin = builtins.range == reinterpret_cast<PyObject*>(&PyRange_Type);
    engine_host.round = builtins.round;
    engine_host.round_is_builtin = builtins.round_is_builtin;
}

void create_tuples() {
    engine::create_terms();
    // live run: the option values as the model spells them, in the order a
    // choice is matched against them
    pyframe::Ref groups = check(PyTuple_New(static_cast<Py_ssize_t>(engine::model::kGroupOptions.size() + 1)));
    // PyTuple_SET_ITEM takes over the reference text() returns. The six pairs fill slots 0 to 5,
    // and kChangeStreets goes into slot 6.
    for (std::size_t i = 0; i < engine::model::kGroupOptions.size(); ++i)
        PyTuple_SET_ITEM(groups.get(), i, text(engine::model::kGroupOptions[i].value));
    PyTuple_SET_ITEM(groups.get(), engine::model::kGroupOptions.size(), text(engine::model::kChangeStreets));
    constants.group_options = groups.release();
    // PyTuple_Pack takes references of its own, so the temporary Refs drop theirs when the
    // statement ends.
    constants.progression_options =
        check(PyTuple_Pack(2, pyframe::Ref::steal(text(engine::model::kMartingaleOption)).get(),
                           pyframe::Ref::steal(text(engine::model::kFibonacciOption)).get()))
            .release();
    constants.exist_ok_kwnames = check(PyTuple_Pack(1, strings.exist_ok)).release();
    constants.parent_kwnames = check(PyTuple_Pack(1, strings.parent)).release();
    constants.from_addr_kwnames = check(PyTuple_Pack(1, strings.from_addr)).release();
}

PyObject* print_builtin() {
    // Once stored, the pointer is reused, so a later replacement of print goes unnoticed here.
    if (builtins.print == nullptr) builtins.print = record.resolve_builtin(strings.print);
    return builtins.print;
}

void print_line(PyObject* text) {
    PyObject* args[] = {text};
    check(PyObject_Vectorcall(print_builtin(), args, 1, nullptr));
}

}  // namespace strategy
