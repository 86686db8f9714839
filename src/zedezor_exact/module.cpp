// zedezor_exact._core: the chain solver as one function, with the checks of
// its inputs and the translation of its refusals into Python errors. The
// package zedezor_exact gives it its keywords, defaults and result type.
#include "amounts.hpp"
#include "call_types.hpp"
#include "chain.hpp"
#include "estimate.hpp"
#include "goals.hpp"
#include "lanes.hpp"
#include "progress.hpp"
#include "progression_names.hpp"
#include "released.hpp"
#include "replay.hpp"

#include "engine/python/generator.hpp"
#include "engine/model/cents.hpp"
#include "engine/model/estimate.hpp"
#include "engine/python/session.hpp"

#include "pyframe/function.hpp"
#include "pyframe/version.hpp"

#include <array>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace exact {
namespace {

using pyframe::Args;
using pyframe::check;
using pyframe::check_status;
using pyframe::fail;
using pyframe::Ref;

pyframe::ModuleRecord record{"zedezor_exact._core"};
PyObject* chain_too_large = nullptr;  // zedezor_exact.ChainTooLargeError, created once

[[noreturn]] void fail_with(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    fail();
}

void require_positive_base_unit(double base_unit, PyObject* given) {
    if (!(base_unit > 0)) {
        PyErr_Format(PyExc_ValueError, "base_unit must be positive, not %R", given);
        fail();
    }
}

// The wheel's pockets: 37 (one zero) or 38 (two).
int pockets(PyObject* value) {
    const long count = PyLong_CheckExact(value) ? PyLong_AsLong(value) : 0;
    if (count == -1 && PyErr_Occurred()) fail();
    if (count != 37 && count != 38) {
        PyErr_Format(PyExc_ValueError, "pockets must be 37 or 38, not %R", value);
        fail();
    }
    return static_cast<int>(count);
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

Ref finals_tuple(const std::vector<FinalBalance>& finals) {
    Ref tuple = check(PyTuple_New(static_cast<Py_ssize_t>(finals.size())));
    for (std::size_t i = 0; i < finals.size(); ++i) {
        PyObject* pair = check(Py_BuildValue("(dd)", finals[i].amount, finals[i].probability)).release();
        PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), pair);
    }
    return tuple;
}

// A plain int from `least` to `most`, or -1 for any other object (or an
// int out of range, however large).
long long count_in(PyObject* value, long long least, long long most) {
    if (!PyLong_Check(value) || PyBool_Check(value)) return -1;
    int overflow = 0;
    const long long count = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (count == -1 && PyErr_Occurred()) fail();
    return overflow == 0 && count >= least && count <= most ? count : -1;
}

// Sizes as a person reads them: 1 byte, 512 bytes, 97.7 KiB, 20.0 MiB, 1.5 GiB.
void write_size(char (&text)[32], std::size_t bytes) {
    const char* units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%zu byte%s", bytes, bytes == 1 ? "" : "s");
        return;
    }
    double size = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    while (size >= 1024 && unit + 1 < std::size(units)) size /= 1024, ++unit;
    std::snprintf(text, sizeof text, "%.1f %s", size, units[unit]);
}

// ChainTooLargeError, with what was needed (at least) and allowed as
// attributes, and whether the bound was met while the states were found.
[[noreturn]] void refuse_memory(const TooMuchMemory& refused, std::size_t limit) {
    char needed[32], allowed[32], message[400];
    write_size(needed, refused.needed);
    write_size(allowed, limit);
    if (refused.searching)
        std::snprintf(message, sizeof message,
                      "one level of the chain for these amounts needs more than the bound max_memory=%zu (%s): "
                      "the search for its states passed %zu of them; a larger base_unit or a smaller max_loss "
                      "or goal needs less",
                      limit, allowed, refused.states);
    else
        std::snprintf(message, sizeof message,
                      "one level of the chain for these amounts needs %s, more than the bound max_memory=%zu "
                      "(%s); a larger base_unit or a smaller max_loss or goal needs less",
                      needed, limit, allowed);
    Ref error = check(PyObject_CallFunction(chain_too_large, "s", message));
    for (const auto& [name, value] : {std::pair{"needed", refused.needed}, std::pair{"max_memory", limit},
                                      std::pair{"states", refused.states}}) {
        Ref number = check(PyLong_FromSize_t(value));
        check_status(PyObject_SetAttrString(error.get(), name, number.get()));
    }
    check_status(PyObject_SetAttrString(error.get(), "searching", refused.searching ? Py_True : Py_False));
    PyErr_SetObject(chain_too_large, error.get());
    fail();
}

std::size_t thread_count(PyObject* value) {
    const long long count = count_in(value, 1, kMostThreads);
    if (count < 1) {
        PyErr_Format(PyExc_ValueError, "threads must be an int from 1 to %ld, not %R", kMostThreads, value);
        fail();
    }
    return static_cast<std::size_t>(count);
}

// The Python error of the refusal being handled, raised; what is no
// refusal (a Python error already set, std::bad_alloc) goes on as it is.
[[noreturn]] void raise_refusal(std::size_t limit, PyObject* base_unit, model::Progression progression) {
    char message[400];
    try {
        throw;
    } catch (const TooMuchMemory& refused) {
        refuse_memory(refused, limit);
    } catch (const Interrupted&) {
        fail();
    } catch (const PastProgression& refused) {
        std::snprintf(message, sizeof message,
                      "a loss streak reaches index %zd of the %s progression, which has %zu entries: "
                      "the settlement fails there with IndexError, so these amounts give no defined "
                      "outcome; a smaller max_loss avoids it",
                      refused.counter, titled_name(progression).c_str(), refused.entries);
        fail_with(PyExc_ValueError, message);
    } catch (const ZeroStake&) {
        engine::refuse_zero_stake(base_unit);  // the simulator's own refusal
    } catch (const TangledPart& refused) {
        std::snprintf(message, sizeof message,
                      "%zu states of this chain can all reach each other, more than the %zu solved "
                      "directly, with moves too far apart to be solved as a band; these amounts are "
                      "outside what the solver handles",
                      refused.size, kLargestDensePart);
        fail_with(PyExc_ValueError, message);
    } catch (const Endless&) {
        fail_with(PyExc_ValueError, "with these amounts a session can go on for ever");
    } catch (const Inaccurate& failed) {
        std::snprintf(message, sizeof message,
                      "the solution's residual %.3g exceeds its tolerance %.3g (%.3g, and %.3g a spin for the "
                      "rounding of %.4g expected spins): these amounts are refused as not solved accurately",
                      failed.residual, failed.tolerance, kTolerance, kRoundingPerSpin, failed.spins);
        fail_with(PyExc_RuntimeError, message);
    }
    std::abort();  // (each refusal above raised)
}

// The figures of a solution as the package's Odds takes them.
Ref figures(const Solution& solution) {
    Ref finals = finals_tuple(solution.finals);
    return check(Py_BuildValue("{sd sd sd sd sd sd sd sO sn sn sn sn sd sd}", "chance", solution.chance,
                               "chance_loss_floor", solution.chance_loss_floor, "chance_table_limit",
                               solution.chance_table_limit, "expected_spins", solution.spins, "spins_sd",
                               solution.spins_sd, "expected_stake", solution.stake, "expected_final_balance",
                               solution.final_balance, "final_balances", finals.get(), "states",
                               static_cast<Py_ssize_t>(solution.states), "levels",
                               static_cast<Py_ssize_t>(solution.levels), "held_states",
                               static_cast<Py_ssize_t>(solution.held_states), "held_bytes",
                               static_cast<Py_ssize_t>(solution.held_bytes), "residual", solution.residual,
                               "tolerance", solution.tolerance));
}

// solve(base_unit, initial_balance, goal, max_loss, progression, table_limit, max_memory, threads, cancel,
//       pockets, share, progress)
//   -> dict
// `progress`: None, or called with the share of the chain's levels carried
// so far (0 to 1) every tenth of a second or so while the levels are solved
// (with the lock; what it raises stops the solve).
// solve and solve_goals take the same arguments but the goal (args[2]),
// which `bind_goal(amounts)` binds in its turn (the arguments are checked in
// their order); then `run(amounts, max_memory, threads, cancel, share,
// progress)`.
template <class BindGoal, class Run>
Ref with_solve_arguments(const Args<12>& args, BindGoal&& bind_goal, Run&& run) {
    SolvedSession amounts{};
    amounts.base_unit = amount(args[0], "base_unit");
    amounts.initial_balance = amount(args[1], "initial_balance");
    bind_goal(amounts);
    amounts.max_loss = amount(args[3], "max_loss");
    amounts.progression = progression(args[4]);
    if (args[5] != Py_None) amounts.table_limit = amount(args[5], "table_limit");
    const std::size_t limit = max_memory(args[6]);
    const std::size_t threads = thread_count(args[7]);
    const Cancellation cancel(cancel_flag(args[8]));
    amounts.pockets = pockets(args[9]);
    CoreShare* share = core_share(args[10]);
    Progress progress(progress_callback(args[11]));
    require_positive_base_unit(amounts.base_unit, args[0]);
    // Held through the solve: the signal handlers and the progress calls it
    // runs may drop the caller's references.
    const Ref keep_cancel = Ref::borrow(args[8]), keep_share = Ref::borrow(args[10]),
              keep_progress = Ref::borrow(args[11]);
    return run(amounts, limit, threads, cancel, share, progress);
}

Ref solve(const Args<12>& args) {
    return with_solve_arguments(
        args, [&](SolvedSession& amounts) { amounts.goal = amount(args[2], "goal"); },
        [&](const SolvedSession& amounts, std::size_t limit, std::size_t threads, const Cancellation& cancel,
            CoreShare* share, const Progress& progress) {
            Solution solution;
            try {
                solution = exact::solve(amounts, limit, threads, cancel, share, progress);
            } catch (...) {
                raise_refusal(limit, args[0], amounts.progression);
            }
            return figures(solution);
        });
}

// estimate(base_unit, initial_balance, goal, max_loss, progression, table_limit, sessions, source, cancel,
//          pockets, progress)
//   -> reached
// `source`: any object with randint(a, b). A plain random.Random whose
// randint runs the standard library's own code (the engine's rule, which the
// strategy's estimate follows too) is drawn from natively, its state read
// and written back at C level, as randint's own draws would leave it; the
// rule holds for randint(0, 37) on two zeros as for randint(0, 36).
// `progress`: None, or called with the sessions played every tenth of a
// second or so (with the lock; what it raises stops the estimate).
Ref estimate(const Args<11>& args) {
    Plays plays{};
    plays.base_unit = args[0];
    plays.amounts = {amount(args[0], "base_unit", kLargestPlayed), amount(args[1], "initial_balance", kLargestPlayed),
                     amount(args[2], "goal", kLargestPlayed), amount(args[3], "max_loss", kLargestPlayed)};
    plays.progression = progression(args[4]);
    if (args[5] != Py_None) plays.table_limit = amount(args[5], "table_limit", kLargestPlayed);
    plays.pockets = pockets(args[9]);
    require_positive_base_unit(plays.amounts[0], args[0]);
    const long long sessions = count_in(args[6], 1, LLONG_MAX);
    if (sessions < 1) {
        PyErr_Format(PyExc_ValueError, "sessions must be an int from 1 to 2**63 - 1, not %R", args[6]);
        fail();
    }
    plays.cancel = Cancellation(cancel_flag(args[8]));
    plays.progress = progress_callback(args[10]);
    // the generator's and the progress's code may drop the caller's references
    const Ref keep_cancel = Ref::borrow(args[8]), keep_progress = Ref::borrow(args[10]);
    PyObject* generator = args[7];
    try {
        if (engine::is_standard_generator(generator)) {
            Ref state = engine::read_state(generator);
            Played played = play_native(plays, state.get(), sessions);
            engine::write_state(generator, played.state.get());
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
    return Ref::borrow(engine::fits(args[0], args[1], args[2], args[3]) ? Py_True : Py_False);
}

// cents_frame(initial_balance, goal, max_loss) -> (start, goal, floor): the
// balance round(initial_balance, 2) and the least balance reaching
// initial_balance + goal, in cents, and the loss floor as the model computes
// it, by the whole-cents contract the solve runs on.
Ref cents_frame(const Args<3>& args) {
    const double initial = amount(args[0], "initial_balance");
    const double goal = amount(args[1], "goal"), max_loss = amount(args[2], "max_loss");
    return check(Py_BuildValue("(LLd)", engine::model::cents(model::round2(initial)),
                               engine::model::least_cents_reaching(initial + goal), initial - max_loss));
}

// The exception a goal's refusal is, as solve() would raise it.
Ref refusal_error(const std::exception_ptr& refused, std::size_t limit, PyObject* base_unit,
                  model::Progression progression) {
    try {
        try {
            std::rethrow_exception(refused);
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();
            fail();
        } catch (...) {
            raise_refusal(limit, base_unit, progression);
        }
    } catch (const pyframe::Failure&) {
        return Ref::steal(PyErr_GetRaisedException());
    }
}

// solve_goals(base_unit, initial_balance, goals, max_loss, progression, table_limit, max_memory, threads,
//             cancel, pockets, share, progress)
//   -> list
// solve() at each of `goals` (a tuple of amounts), from as few solves as it
// takes (goals.hpp): by goal, its figures without the final balances, or
// the exception that refused it. Every goal is checked before any solve.
Ref solve_goals(const Args<12>& args) {
    if (!PyTuple_Check(args[2])) {
        PyErr_Format(PyExc_TypeError, "goals must be a tuple, not %.200s", Py_TYPE(args[2])->tp_name);
        fail();
    }
    const Ref keep_goals = Ref::borrow(args[2]);
    std::vector<double> goals;
    return with_solve_arguments(
        args,
        [&](SolvedSession&) {
            for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args[2]); ++i)
                goals.push_back(amount(PyTuple_GET_ITEM(args[2], i), "goal"));
        },
        [&](const SolvedSession& amounts, std::size_t limit, std::size_t threads, const Cancellation& cancel,
            CoreShare* share, const Progress& progress) {
            std::vector<GoalAnswer> answers;
            try {
                answers = exact::solve_goals(amounts, goals, limit, threads, cancel, share, progress);
            } catch (...) {
                raise_refusal(limit, args[0], amounts.progression);
            }
            Ref list = check(PyList_New(static_cast<Py_ssize_t>(answers.size())));
            for (std::size_t i = 0; i < answers.size(); ++i) {
                Ref item = answers[i].solution ? figures(*answers[i].solution)
                                               : refusal_error(answers[i].refused, limit, args[0], amounts.progression);
                PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
            }
            return list;
        });
}

Ref interrupt() {
    interruptions.fetch_add(1);
    return Ref::borrow(Py_None);
}

// The parameters of solve(); solve_goals() takes the same but its goals.
constexpr std::array<const char*, 12> kSolveParameters = {
    "base_unit", "initial_balance", "goal", "max_loss", "progression", "table_limit", "max_memory", "threads",
    "cancel", "pockets", "share", "progress"};

constexpr std::array<const char*, 12> goals_in_place_of_goal(std::array<const char*, 12> parameters) {
    parameters[2] = "goals";
    return parameters;
}

// In the order they are bound.
pyframe::Function<12> solve_function{
    "solve", &record, kSolveParameters,
    pyframe::signed_doc("The exact figures of one session; use zedezor_exact.session_odds().")};
pyframe::Function<11> estimate_function{
    "estimate", &record,
    {"base_unit", "initial_balance", "goal", "max_loss", "progression", "table_limit", "sessions", "source", "cancel",
     "pockets", "progress"},
    pyframe::signed_doc("Sessions played on random spins; use zedezor_exact.estimate().")};
pyframe::Function<4> fits_function{
    "fits", &record, {"base_unit", "initial_balance", "goal", "max_loss"},
    pyframe::signed_doc("Whether the base-unit search estimates the candidate; use zedezor_exact.fits().")};
pyframe::Function<3> cents_frame_function{
    "cents_frame", &record, {"initial_balance", "goal", "max_loss"},
    pyframe::signed_doc("The start and the goal in whole cents and the loss floor, as the exact solve takes them.")};
pyframe::Function<12> solve_goals_function{
    "solve_goals", &record, goals_in_place_of_goal(kSolveParameters),
    pyframe::signed_doc("The exact figures of one session at each of several goals, from as few solves as it "
                        "takes; use zedezor_exact.grid.solve_grid().")};
pyframe::Function<4> replay_stakes_function{
    "replay_stakes", &record, {"base_unit", "initial_balance", "progression", "won"},
    pyframe::signed_doc("The stake of every bet of a session and of the next one, from which bets won; "
                        "use zedezor_exact.replay_stakes().")};
pyframe::Function<6> first_stop_function{
    "first_stop", &record, {"balance", "next_stake", "initial_balance", "goal", "max_loss", "table_limit"},
    pyframe::signed_doc("The first of the session's stops that holds; use zedezor_exact.first_stop().")};
pyframe::Function<0> interrupt_function{
    "interrupt", &record, {},
    pyframe::signed_doc("Stops every solve and estimate running now with KeyboardInterrupt.")};

pyframe::TableEntry functions[] = {
    pyframe::fastcall<solve_function, solve>(),
    pyframe::fastcall<estimate_function, estimate>(),
    pyframe::fastcall<fits_function, fits>(),
    pyframe::fastcall<cents_frame_function, cents_frame>(),
    pyframe::fastcall<solve_goals_function, solve_goals>(),
    pyframe::fastcall<replay_stakes_function, replay_stakes>(),
    pyframe::fastcall<first_stop_function, first_stop>(),
    pyframe::noargs<interrupt_function, interrupt>(),
};

// A count as a module constant, from a 64-bit type: PyModule_AddIntConstant
// takes a C long, which is 32 bits on Windows and would cut 2**33 to 0.
void add_count(PyObject* module, const char* name, std::size_t value) {
    Ref number = check(PyLong_FromSize_t(value));
    check_status(PyModule_AddObjectRef(module, name, number.get()));
}

// The process-wide objects, made by the first load (or again by a load
// after one that failed before making them).
void create_process_objects() {
    if (chain_too_large == nullptr) {
        choose_lanes();  // (before any solve: solves read it without a lock)
        chain_too_large = check(PyErr_NewExceptionWithDoc(
                                    "zedezor_exact.ChainTooLargeError",
                                    "One level of the chain would take more memory than the bound allows.",
                                    PyExc_ValueError, nullptr))
                              .release();
    }
    if (engine::names.random == nullptr) engine::create_terms();
    create_call_types();
}

void fill(PyObject* module) {
    create_process_objects();
    pyframe::bind_functions(record, functions);
    check_status(PyModule_AddObjectRef(module, "ChainTooLargeError", chain_too_large));
    check_status(PyModule_AddObjectRef(module, "Cancel", cancel_type()));
    check_status(PyModule_AddObjectRef(module, "CoreShare", core_share_type()));
    Ref tolerance = check(PyFloat_FromDouble(kTolerance));
    check_status(PyModule_AddObjectRef(module, "TOLERANCE", tolerance.get()));
    add_count(module, "DEFAULT_MAX_MEMORY", kDefaultMaxMemory);
    add_count(module, "MOST_THREADS", static_cast<std::size_t>(kMostThreads));
    // which build of the solve's inner loop runs (lanes.hpp)
    check_status(PyModule_AddStringConstant(module, "LANES", wide_lanes() ? "avx2" : "baseline"));
    add_count(module, "LARGEST_DENSE_PART", kLargestDensePart);
    add_count(module, "LARGEST_AMOUNT", static_cast<std::size_t>(kLargestAmount));
    add_count(module, "ESTIMATE_SESSIONS", static_cast<std::size_t>(engine::model::kEstimateSessions));
    check_status(PyModule_AddObjectRef(module, "PROGRESSIONS", progression_table().get()));
}

// The package's own module: a runtime it was not built for is refused, and
// only the main interpreter is served (its objects are process-wide).
const pyframe::ModuleShape shape{record, "Exact analysis of a session as a Markov chain.",
                                 pyframe::require_compiled_version<>, fill, pyframe::Interpreters::main_only};

}  // namespace
}  // namespace exact

PyMODINIT_FUNC PyInit__core() { return PyModuleDef_Init(&pyframe::module_definition<exact::shape>); }
