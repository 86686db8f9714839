// One simulated session of the strategy on random spins: always the pair of
// groups A and B with the Fibonacci progression.
#pragma once

#include "engine/model/settlement.hpp"
#include "engine/model/table.hpp"
#include "engine/model/table_limit.hpp"
#include "engine/python/host_module.hpp"
#include "engine/python/objects.hpp"

#include <array>
#include <optional>
#include <type_traits>

namespace engine {

using model::kWinsAAndB;
using pyframe::Ref;

// Whether a drawn number is in the simulator's winning numbers, with the
// semantics of `result in winning_numbers` for whatever object was drawn.
inline bool wins(PyObject* result) {
    if (PyLong_CheckExact(result)) {
        // read in place: an int that is not compact is far beyond 36
        const auto* number = reinterpret_cast<PyLongObject*>(result);
        if (!PyUnstable_Long_IsCompact(number)) return false;
        const Py_ssize_t value = PyUnstable_Long_CompactValue(number);
        return value >= 0 && value <= 36 && ((kWinsAAndB >> value) & 1) != 0;
    }
    return pyframe::check_status(PySequence_Contains(numbers.numbers_a_and_b, result)) != 0;
}

// random.randint(0, 36), with `random` looked up among the host module's globals
// at every spin; returns whether the drawn number wins.
struct RandintDraw {
    const pyframe::ModuleRecord& module;

    bool next_wins() const {
        Ref random = module.global(names.random);
        Ref randint = pyframe::check(PyObject_GetAttr(random.get(), names.randint));
        PyObject* args[] = {numbers.zero, numbers.thirty_six};
        Ref result = pyframe::check(PyObject_Vectorcall(randint.get(), args, 2, nullptr));
        return wins(result.get());
    }
};

// A session whose opening stake is 0 would never end: refused before the loop.
[[noreturn]] void refuse_zero_stake(PyObject* base_unit);

// Plays one session; true when it reached the goal. `base_unit` is the
// caller's object, for the refusal message. `first`: no spin played yet.
// `limit`: the table's, if it has one (on doubles only).
template <class M, class Draw>
bool play_session(model::Session<M>& session, Draw& draw, PyObject* base_unit, bool first = true,
                  const model::TableLimit& limit = {}) {
    while (session.may_spin(limit)) {
        if (first && session.arithmetic.is_zero(session.bet_amount)) refuse_zero_stake(base_unit);
        first = false;
        session.place_bet();
        if constexpr (!std::is_same_v<M, model::Doubles> && requires { draw.tick(); }) draw.tick();
        session.settle(draw.next_wins());
    }
    return session.goal_reached();
}

// The simulator's four amounts as the caller gave them (borrowed), with the
// module whose round they are rounded with, and as doubles when their
// arithmetic is exactly double arithmetic and that round is the builtin one
// (the exact round of the doubles stands in for it). Amounts are immutable
// numbers when they are exact, so an estimate classifies them once.
struct SimulatorAmounts {
    const HostModule& host;
    PyObject* base_unit;
    PyObject* initial_balance;
    PyObject* goal;
    PyObject* max_loss;
    std::optional<std::array<double, 4>> exact;

    SimulatorAmounts(const HostModule& host_, PyObject* base_unit_, PyObject* initial_balance_, PyObject* goal_,
                     PyObject* max_loss_)
        : host(host_), base_unit(base_unit_), initial_balance(initial_balance_), goal(goal_), max_loss(max_loss_) {
        if (!host.round_is_builtin) return;  // every session then calls the round resolved at load
        const auto b = exact_double(base_unit), i = exact_double(initial_balance), g = exact_double(goal),
                   m = exact_double(max_loss);
        if (b && i && g && m) exact = std::array<double, 4>{*b, *i, *g, *m};
    }
};

// The simulator's body: one session, on doubles when the amounts allow it,
// else on Python objects.
template <class Draw>
bool simulate(const SimulatorAmounts& amounts, Draw& draw) {
    if (amounts.exact) {
        const auto& [b, i, g, m] = *amounts.exact;
        model::Session<model::Doubles> session(b, i, g, m, model::Progression::fibonacci);
        return play_session(session, draw, amounts.base_unit);
    }
    model::Session<Objects> session(Ref::borrow(amounts.base_unit), Ref::borrow(amounts.initial_balance),
                                    Ref::borrow(amounts.goal), Ref::borrow(amounts.max_loss),
                                    model::Progression::fibonacci, Objects(amounts.host.round));
    return play_session(session, draw, amounts.base_unit);
}

}  // namespace engine
