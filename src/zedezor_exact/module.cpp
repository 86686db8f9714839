// zedezor_exact._core: the chain solver as one function, with the checks of
// its inputs and the translation of its refusals into Python errors. The
// package zedezor_exact gives it its keywords, defaults and result type.
#include "chain.hpp"
#include "estimate.hpp"
#include "released.hpp"

#include "engine/generator.hpp"
#include "engine/session.hpp"

#include "pyframe/function.hpp"

#include <bit>
#include <cmath>
#include <cstdio>
#include <new>

namespace ze {
namespace {

using pyframe::Args;
using pyframe::check;
using pyframe::check_status;
using pyframe::fail;
using pyframe::Ref;

// Amounts, as the betting model's double path takes them and within the
// bounds of the cent arithmetic the solver relies on.
constexpr long long kLargestAmount = static_cast<long long>(kAmountLimit);
// The estimate takes what the model's double path takes.
constexpr long long kLargestPlayed = 1LL << 40;

pyframe::ModuleRecord record{"zedezor_exact._core"};
PyObject* chain_too_large = nullptr;  // zedezor_exact.ChainTooLargeError, created once
PyObject* solve_params[8];
PyObject* estimate_params[8];
PyObject* fits_params[4];

[[noreturn]] void fail_with(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    fail();
}

[[noreturn]] void out_of_range(PyObject* value, const char* name, long long largest) {
    PyErr_Format(PyExc_ValueError, "%s %R is out of range: amounts up to 2**%d (%lld) in size are supported",
                 name, value, std::countr_zero(static_cast<unsigned long long>(largest)), largest);
    fail();
}

// An amount as the betting model's double path takes it, or a clear refusal.
double amount(PyObject* value, const char* name, long long largest = kLargestAmount) {
    if (const auto exact = model::exact_double(value)) {
        if (!(std::fabs(*exact) <= static_cast<double>(largest))) out_of_range(value, name, largest);
        return *exact;
    }
    if (PyFloat_CheckExact(value) && !std::isfinite(PyFloat_AS_DOUBLE(value))) {
        PyErr_Format(PyExc_ValueError, "%s must be finite, not %R", name, value);
        fail();
    }
    if (PyFloat_CheckExact(value) || PyLong_CheckExact(value)) out_of_range(value, name, largest);
    // Subclasses too: their own arithmetic and rounding (a numpy float's, for
    // one) need not be the plain float's that the chain follows.
    PyErr_Format(PyExc_TypeError, "%s must be a plain int or float, not %.200s; convert it with float()",
                 name, Py_TYPE(value)->tp_name);
    fail();
}

void require_positive_base_unit(double base_unit, PyObject* given) {
    if (!(base_unit > 0)) {
        PyErr_Format(PyExc_ValueError, "base_unit must be positive, not %R", given);
        fail();
    }
}

model::Progression progression(PyObject* value) {
    if (PyUnicode_Check(value)) {
        if (PyUnicode_CompareWithASCIIString(value, "fibonacci") == 0) return model::Progression::fibonacci;
        if (PyUnicode_CompareWithASCIIString(value, "martingale") == 0) return model::Progression::martingale;
    }
    PyErr_Format(PyExc_ValueError, "progression must be 'fibonacci' or 'martingale', not %R", value);
    fail();
}

std::size_t max_memory(PyObject* value) {
    if (!PyLong_Check(value) || PyBool_Check(value)) {
        PyErr_Format(PyExc_TypeError, "max_memory must be an int (bytes), not %.200s", Py_TYPE(value)->tp_name);
        fail();
    }
    int overflow = 0;
    const long long bytes = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (bytes == -1 && PyErr_Occurred()) fail();
    if (overflow < 0 || (overflow == 0 && bytes < 1)) {
        PyErr_Format(PyExc_ValueError, "max_memory must be a positive number of bytes, not %R", value);
        fail();
    }
    return overflow > 0 ? SIZE_MAX : static_cast<std::size_t>(bytes);
}

const char* progression_name(std::size_t entries) {
    return entries == model::kMartingale.size() ? "Martingale" : "Fibonacci";
}

Ref finals_tuple(const std::vector<FinalBalance>& finals) {
    Ref tuple = check(PyTuple_New(static_cast<Py_ssize_t>(finals.size())));
    for (std::size_t i = 0; i < finals.size(); ++i) {
        PyObject* pair = check(Py_BuildValue("(dd)", finals[i].amount, finals[i].probability)).release();
        PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), pair);
    }
    return tuple;
}

std::size_t thread_count(PyObject* value) {
    const long count = PyLong_Check(value) && !PyBool_Check(value) ? PyLong_AsLong(value) : 0;
    if (count == -1 && PyErr_Occurred()) fail();
    if (count < 1 || count > kMostThreads) {
        PyErr_Format(PyExc_ValueError, "threads must be an int from 1 to %ld, not %R", kMostThreads, value);
        fail();
    }
    return static_cast<std::size_t>(count);
}

// solve(base_unit, initial_balance, goal, max_loss, progression, table_limit, max_memory, threads) -> dict
Ref solve(const Args<8>& args) {
    Amounts amounts{};
    amounts.base_unit = amount(args[0], "base_unit");
    amounts.initial_balance = amount(args[1], "initial_balance");
    amounts.goal = amount(args[2], "goal");
    amounts.max_loss = amount(args[3], "max_loss");
    amounts.progression = progression(args[4]);
    if (args[5] != Py_None) amounts.table_limit = amount(args[5], "table_limit");
    const std::size_t limit = max_memory(args[6]);
    const std::size_t threads = thread_count(args[7]);
    require_positive_base_unit(amounts.base_unit, args[0]);

    char message[400];
    Solution solution;
    try {
        solution = ze::solve(amounts, limit, threads);
    } catch (const TooMuchMemory& refused) {
        std::snprintf(message, sizeof message,
                      "one level of the chain for these amounts needs more than %zu MiB (more than %zu states "
                      "held at once), the bound max_memory=%zu; a larger base_unit or a smaller max_loss or "
                      "goal needs less",
                      limit >> 20, refused.states, limit);
        fail_with(chain_too_large, message);
    } catch (const Interrupted&) {
        fail();
    } catch (const OutOfRange&) {
        PyErr_Format(PyExc_ValueError, "amounts up to 2**%d in size are supported",
                     std::countr_zero(static_cast<unsigned long long>(kLargestAmount)));
        fail();
    } catch (const PastProgression& refused) {
        std::snprintf(message, sizeof message,
                      "a loss streak reaches index %zd of the %s progression, which has %zu entries: "
                      "the settlement fails there with IndexError, so these amounts give no defined "
                      "outcome; a smaller max_loss avoids it",
                      refused.counter, progression_name(refused.entries), refused.entries);
        fail_with(PyExc_ValueError, message);
    } catch (const ZeroStake&) {
        tz::engine::refuse_zero_stake(args[0]);  // the simulator's own refusal
    } catch (const TangledPart& refused) {
        std::snprintf(message, sizeof message,
                      "%zu states of this chain can all reach each other, more than the %zu solved "
                      "directly; these amounts are outside what the solver handles",
                      refused.size, kLargestDensePart);
        fail_with(PyExc_ValueError, message);
    } catch (const Endless&) {
        fail_with(PyExc_ValueError, "with these amounts a session can go on for ever");
    } catch (const Inaccurate& failed) {
        std::snprintf(message, sizeof message, "the solution's residual %.3g exceeds the tolerance %.3g",
                      failed.residual, kTolerance);
        fail_with(PyExc_RuntimeError, message);
    }
    Ref finals = finals_tuple(solution.finals);
    return check(Py_BuildValue("{sd sd sd sd sd sd sd sO sn sn sn sn sd}", "chance", solution.chance,
                               "chance_loss_floor", solution.chance_loss_floor, "chance_table_limit",
                               solution.chance_table_limit, "expected_spins", solution.spins, "spins_sd",
                               solution.spins_sd, "expected_stake", solution.stake, "expected_final_balance",
                               solution.final_balance, "final_balances", finals.get(), "states",
                               static_cast<Py_ssize_t>(solution.states), "levels",
                               static_cast<Py_ssize_t>(solution.levels), "held_states",
                               static_cast<Py_ssize_t>(solution.held_states), "held_bytes",
                               static_cast<Py_ssize_t>(solution.held_bytes), "residual", solution.residual));
}

// estimate(base_unit, initial_balance, goal, max_loss, progression, table_limit, sessions, source)
//   -> reached
// `source`: any object with randint(a, b). A plain random.Random whose
// randint runs the standard library's own code (the engine's rule, which the
// strategy's estimate follows too) is drawn from natively, its state read
// and written back at C level, as randint's own draws would leave it.
Ref estimate(const Args<8>& args) {
    Plays plays{};
    plays.base_unit = args[0];
    plays.amounts = {amount(args[0], "base_unit", kLargestPlayed), amount(args[1], "initial_balance", kLargestPlayed),
                     amount(args[2], "goal", kLargestPlayed), amount(args[3], "max_loss", kLargestPlayed)};
    plays.progression = progression(args[4]);
    if (args[5] != Py_None) plays.table_limit = amount(args[5], "table_limit", kLargestPlayed);
    require_positive_base_unit(plays.amounts[0], args[0]);
    const long long sessions = PyLong_Check(args[6]) ? PyLong_AsLongLong(args[6]) : -1;
    if (sessions == -1 && PyErr_Occurred()) fail();
    if (sessions < 1) {
        PyErr_Format(PyExc_ValueError, "sessions must be a positive int, not %R", args[6]);
        fail();
    }
    PyObject* generator = args[7];
    try {
        if (tz::engine::is_standard_generator(generator)) {
            Ref state = tz::engine::read_state(generator);
            Played played = play_native(plays, state.get(), sessions);
            tz::engine::write_state(generator, played.state.get());
            return check(PyLong_FromLongLong(played.reached));
        }
        return check(PyLong_FromLongLong(play_called(plays, generator, sessions)));
    } catch (const Interrupted&) {
        fail();
    }
}

// fits(base_unit, initial_balance, goal, max_loss): the base-unit search's
// rule, the strategy's own.
Ref fits(const Args<4>& args) {
    return Ref::borrow(tz::model::fits(args[0], args[1], args[2], args[3]) ? Py_True : Py_False);
}

PyObject* interrupt(PyObject*, PyObject*) {
    interruptions.fetch_add(1);
    Py_RETURN_NONE;
}

const pyframe::Signature<8> solve_sig{"solve", "zedezor_exact._core.solve", &record, solve_params};
const pyframe::Signature<4> fits_sig{"fits", "zedezor_exact._core.fits", &record, fits_params};
const pyframe::Signature<8> estimate_sig{"estimate", "zedezor_exact._core.estimate", &record, estimate_params};

PyMethodDef functions[] = {
    pyframe::fastcall_def<8, solve_sig, solve>(
        "solve(base_unit, initial_balance, goal, max_loss, progression, table_limit, max_memory, threads)\n"
        "--\n\n"
        "The exact figures of one session; use zedezor_exact.session_odds()."),
    pyframe::fastcall_def<8, estimate_sig, estimate>(
        "estimate(base_unit, initial_balance, goal, max_loss, progression, table_limit, sessions, source)\n"
        "--\n\n"
        "Sessions played on random spins; use zedezor_exact.estimate()."),
    pyframe::fastcall_def<4, fits_sig, fits>(
        "fits(base_unit, initial_balance, goal, max_loss)\n--\n\n"
        "Whether the base-unit search estimates the candidate; use zedezor_exact.fits()."),
    {"interrupt", &interrupt, METH_NOARGS,
     "interrupt()\n--\n\nStops every solve and estimate running now with KeyboardInterrupt."},
    {nullptr, nullptr, 0, nullptr},
};

int exec(PyObject* module) {
    try {
        if (solve_params[0] == nullptr) {
            const char* names[] = {"base_unit", "initial_balance", "goal", "max_loss",
                                   "progression", "table_limit", "max_memory", "threads"};
            for (std::size_t i = 0; i < std::size(names); ++i)
                solve_params[i] = check(PyUnicode_InternFromString(names[i])).release();
            const char* estimate_names[] = {"base_unit", "initial_balance", "goal", "max_loss",
                                            "progression", "table_limit", "sessions", "source"};
            for (std::size_t i = 0; i < std::size(estimate_names); ++i)
                estimate_params[i] = check(PyUnicode_InternFromString(estimate_names[i])).release();
            for (std::size_t i = 0; i < std::size(fits_params); ++i) fits_params[i] = Py_NewRef(estimate_params[i]);
        }
        if (tz::engine::names.random == nullptr) tz::engine::create_terms();
        if (chain_too_large == nullptr) {
            chain_too_large = check(PyErr_NewExceptionWithDoc(
                                        "zedezor_exact.ChainTooLargeError",
                                        "One level of the chain would take more memory than the bound allows.",
                                        PyExc_ValueError, nullptr))
                                  .release();
        }
        Py_XDECREF(record.module);
        record.module = Py_NewRef(module);
        record.namespace_ = PyModule_GetDict(module);
        check_status(PyModule_AddObjectRef(module, "ChainTooLargeError", chain_too_large));
        Ref tolerance = check(PyFloat_FromDouble(kTolerance));
        check_status(PyModule_AddObjectRef(module, "TOLERANCE", tolerance.get()));
        check_status(PyModule_AddIntConstant(module, "DEFAULT_MAX_MEMORY", static_cast<long>(kDefaultMaxMemory)));
        check_status(PyModule_AddIntConstant(module, "MOST_THREADS", kMostThreads));
        check_status(PyModule_AddIntConstant(module, "LARGEST_DENSE_PART", static_cast<long>(kLargestDensePart)));
        return 0;
    } catch (const pyframe::Failure&) {
        return -1;
    }
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec)},
    // The exception type and the parameter names are process-wide.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "zedezor_exact._core", "Exact analysis of a session as a Markov chain.", 0,
    functions, slots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace ze

PyMODINIT_FUNC PyInit__core() { return PyModuleDef_Init(&ze::definition); }
