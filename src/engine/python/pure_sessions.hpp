// The simulator's session on Python number objects of the runtime's own C
// types (int, bool, float, decimal.Decimal), while the draws come straight
// from the generator.
//
// The arithmetic of those types is C code that allocates no object the
// garbage collector tracks, and round(x, 2) is reached without the bound
// method and argument tuple the builtin round makes; so nothing can run
// Python code during a session except the stream's own signal checks. Then
// every step of Session<Objects> is a pure function of its operands and of
// the decimal context, and the ones whose operands repeat are computed once
// and kept until Python code may have run (Stream::epoch()):
//  - initial_balance + goal and initial_balance - max_loss;
//  - round(initial_balance, 2) and each stake round(6 * prog[c] * base_unit, 2);
//  - 12 * (bet / 6) for a bet object already seen;
//  - balance - bet, which the loss-floor test and the bet both compute;
//  - round(x, 2) of a round(x, 2) result is that result (the last balance).
// Each is first computed where Session<Objects> computes it, so an error
// (a Decimal mixed with a float, a trapped signal) surfaces at the same step.
#pragma once

#include "engine/python/session.hpp"

namespace engine {

// An int, bool, float or decimal.Decimal (the C type), exactly.
bool is_pure_number(PyObject* amount);

// round(x, 2) as the builtin does it, by the type's own __round__ called
// directly (for int, float and the C Decimal), else through the round
// resolved at load (always, when that is not the builtin).
Ref round_two(const HostModule& host, PyObject* x);

class PureSessions {
public:
    // Only with the builtin round: another one is Python code of its own,
    // to be called at every step.
    static bool applies(const SimulatorAmounts& amounts) {
        return amounts.host.round_is_builtin && !amounts.exact && is_pure_number(amounts.base_unit) &&
               is_pure_number(amounts.initial_balance) && is_pure_number(amounts.goal) &&
               is_pure_number(amounts.max_loss);
    }

    explicit PureSessions(const SimulatorAmounts& amounts) : amounts_(amounts) {}

    template <class Draw>
    bool play(Draw& draw) {
        refresh(draw.epoch());
        Ref balance = start();
        Ref last_balance = balance;
        model::Counter counter = 0;
        Ref bet = stake(0);  // round(6 * base_unit, 2): prog[0] is 1, and 6 * base_unit the same product
        bool first = true;
        for (;;) {
            if (!holds(balance.get(), goal_sum(), Py_LT)) break;
            Ref left = pyframe::check(PyNumber_Subtract(balance.get(), bet.get()));
            if (!holds(left.get(), floor_sum(), Py_GE)) break;
            if (first && opening_stake_is_zero()) refuse_zero_stake(amounts_.base_unit);
            first = false;
            balance = round_two(amounts_.host, left.get());
            draw.tick();
            const bool won = draw.next_wins();
            refresh(draw.epoch());
            if (won) {
                Ref sum = pyframe::check(PyNumber_Add(balance.get(), payout(counter, bet)));
                balance = round_two(amounts_.host, sum.get());
                if (holds(balance.get(), last_balance.get(), Py_GE)) {
                    last_balance = balance;
                    counter = 0;
                    bet = stake(0);
                    continue;
                }
                counter -= 1;
            } else {
                counter += 1;
            }
            bet = stake(counter);
        }
        return holds(balance.get(), goal_sum(), Py_GE);
    }

private:
    static constexpr std::size_t kStakes = model::kFibonacci.size();

    // pyframe::compare, with the bool these types' comparisons give read
    // here rather than by a call (PyObject_IsTrue's own first test).
    static bool holds(PyObject* a, PyObject* b, int op,
                      std::source_location where = std::source_location::current()) {
        Ref outcome = pyframe::check(PyObject_RichCompare(a, b, op), where);
        if (outcome.get() == Py_True) return true;
        if (outcome.get() == Py_False) return false;
        return pyframe::truth(outcome.get(), where);
    }

    void refresh(unsigned long epoch) {
        if (epoch == epoch_) return;
        epoch_ = epoch;
        start_ = goal_sum_ = floor_sum_ = Ref();
        for (auto& s : stakes_) s = Ref();
        for (auto& p : payouts_) p = {};
        zero_opening_ = -1;
    }

    const Ref& start() {
        if (!start_) start_ = round_two(amounts_.host, amounts_.initial_balance);
        return start_;
    }
    PyObject* goal_sum() {
        if (!goal_sum_) goal_sum_ = pyframe::check(PyNumber_Add(amounts_.initial_balance, amounts_.goal));
        return goal_sum_.get();
    }
    PyObject* floor_sum() {
        if (!floor_sum_) floor_sum_ = pyframe::check(PyNumber_Subtract(amounts_.initial_balance, amounts_.max_loss));
        return floor_sum_.get();
    }
    bool opening_stake_is_zero() {
        if (zero_opening_ < 0) zero_opening_ = pyframe::compare(stake(0).get(), numbers.zero, Py_EQ) ? 1 : 0;
        return zero_opening_ == 1;
    }
    // round((6 * prog[counter]) * base_unit, 2), with Python's list indexing.
    Ref stake(model::Counter counter) {
        const std::size_t at = model::sequence_index(counter, kStakes);
        Ref& kept = stakes_[at];
        if (!kept) {
            Ref product = pyframe::check(
                PyNumber_Multiply(PyTuple_GET_ITEM(numbers.fibonacci_stakes, at), amounts_.base_unit));
            kept = round_two(amounts_.host, product.get());
        }
        return kept;
    }
    // 12 * (bet / 6), kept per counter for the bet object it was made from.
    PyObject* payout(model::Counter counter, const Ref& bet) {
        Payout& kept = payouts_[model::sequence_index(counter, kStakes)];
        if (kept.bet.get() != bet.get()) {
            Ref street = pyframe::check(PyNumber_TrueDivide(bet.get(), numbers.six));
            kept.value = pyframe::check(PyNumber_Multiply(numbers.twelve, street.get()));
            kept.bet = bet;
        }
        return kept.value.get();
    }

    struct Payout {
        Ref bet, value;
    };

    const SimulatorAmounts& amounts_;
    unsigned long epoch_ = ~0UL;
    Ref start_, goal_sum_, floor_sum_;
    std::array<Ref, kStakes> stakes_;
    std::array<Payout, kStakes> payouts_;
    int zero_opening_ = -1;
};

}  // namespace engine
