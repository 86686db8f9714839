// One simulated session of the strategy on random spins: always the pair of
// groups A and B with the Fibonacci progression.
#pragma once

#include "engine/model.hpp"

#include <array>
#include <optional>
#include <type_traits>

namespace tz::engine {

using pyframe::Ref;

inline constexpr std::uint64_t kWinsAAndB = model::winning_mask(0, 1);

// Whether a drawn number is in the simulator's winning numbers, with the
// semantics of `result in winning_numbers` for whatever object was drawn.
inline bool wins(PyObject* result) {
    if (PyLong_CheckExact(result)) {
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(result, &overflow);
        return overflow == 0 && value >= 0 && value <= 36 && ((kWinsAAndB >> value) & 1) != 0;
    }
    return pyframe::check_status(PySequence_Contains(numbers.numbers_a_and_b, result)) != 0;
}

// random.randint(0, 36), with `random` looked up among the host module's globals
// at every spin; returns whether the drawn number wins.
struct RandintDraw {
    bool next_wins() const {
        Ref random = host.record->global(names.random);
        Ref randint = pyframe::check(PyObject_GetAttr(random.get(), names.randint));
        PyObject* args[] = {numbers.zero, numbers.thirty_six};
        Ref result = pyframe::check(PyObject_Vectorcall(randint.get(), args, 2, nullptr));
        return wins(result.get());
    }
};

// A session whose opening stake is 0 would never end: refused before the loop.
[[noreturn]] void refuse_zero_stake(PyObject* base_unit);

// The simulator plays at a table without a limit; the live run stops once
// the per-street stake round(bet_amount / 6, 2) would pass the table's.
struct NoTableLimit {
    template <class Value>
    bool allows(const Value&) const { return true; }
};
struct TableLimit {
    double per_street;
    bool allows(double bet) const { return model::round2(bet / 6) <= per_street; }
};

// Plays one session; true when it reached the goal. `base_unit` is the
// caller's object, for the refusal message. `first`: no spin played yet.
template <class M, class Draw, class Limit = NoTableLimit>
bool play_session(model::Session<M>& session, Draw& draw, PyObject* base_unit, bool first = true,
                  const Limit& limit = {}) {
    while (session.goal_ahead() && session.floor_allows_bet() && limit.allows(session.bet_amount)) {
        if (first && M::is_zero(session.bet_amount)) refuse_zero_stake(base_unit);
        first = false;
        session.place_bet();
        if constexpr (!std::is_same_v<M, model::Doubles> && requires { draw.tick(); }) draw.tick();
        session.settle(draw.next_wins());
    }
    return session.goal_reached();
}

// The simulator's four amounts as the caller gave them (borrowed), and as
// doubles when their arithmetic is exactly double arithmetic and round is
// the builtin one (the exact round of the doubles stands in for it). Amounts
// are immutable numbers when they are exact, so an estimate classifies them
// once.
struct Amounts {
    PyObject* base_unit;
    PyObject* initial_balance;
    PyObject* goal;
    PyObject* max_loss;
    std::optional<std::array<double, 4>> exact;

    Amounts(PyObject* base_unit_, PyObject* initial_balance_, PyObject* goal_, PyObject* max_loss_)
        : base_unit(base_unit_), initial_balance(initial_balance_), goal(goal_), max_loss(max_loss_) {
        if (!host.round_is_builtin) return;  // every session then calls the round resolved at load
        const auto b = model::exact_double(base_unit), i = model::exact_double(initial_balance),
                   g = model::exact_double(goal), m = model::exact_double(max_loss);
        if (b && i && g && m) exact = std::array<double, 4>{*b, *i, *g, *m};
    }
};

// The simulator's body: one session, on doubles when the amounts allow it,
// else on Python objects.
template <class Draw>
bool simulate(const Amounts& amounts, Draw& draw) {
    if (amounts.exact) {
        const auto& [b, i, g, m] = *amounts.exact;
        model::Session<model::Doubles> session(b, i, g, m, model::Progression::fibonacci);
        return play_session(session, draw, amounts.base_unit);
    }
    model::Session<model::Objects> session(Ref::borrow(amounts.base_unit), Ref::borrow(amounts.initial_balance),
                                           Ref::borrow(amounts.goal), Ref::borrow(amounts.max_loss),
                                           model::Progression::fibonacci);
    return play_session(session, draw, amounts.base_unit);
}

}  // namespace tz::engine
