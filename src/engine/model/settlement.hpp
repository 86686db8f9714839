// The settlement of one spin and the stops of a session, written once over
// an arithmetic policy:
//  - Doubles (here) runs each step on doubles with an exact equivalent of
//    round(x, 2), allocating nothing. It is only used for amounts whose
//    Python arithmetic is double arithmetic;
//  - engine/python's Objects runs the same steps with the Python number
//    protocol, so any number type behaves exactly as in plain Python code.
#pragma once

#include "engine/model/progressions.hpp"
#include "engine/model/round.hpp"
#include "engine/model/table_limit.hpp"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace engine::model {

// A progression's index: Python's list indexing counts from the end when
// negative.
using Counter = std::ptrdiff_t;

// What the side running the model does with an index outside the sequence
// (engine/python raises Python's IndexError); never returns.
[[noreturn]] void index_out_of_range();

// Python's list indexing: negative counts from the end, out of range raises.
inline std::size_t sequence_index(Counter counter, std::size_t length) {
    const Counter size = static_cast<Counter>(length);
    if (counter < 0) counter += size;
    if (counter < 0 || counter >= size) index_out_of_range();
    return static_cast<std::size_t>(counter);
}

// ---- Arithmetic on doubles ----------------------------------------------------

struct Doubles {
    using Value = double;
    static double sub(double a, double b) { return a - b; }
    static double add(double a, double b) { return a + b; }
    static double round(double x) { return round2(x); }
    static bool lt(double a, double b) { return a < b; }
    static bool ge(double a, double b) { return a >= b; }
    static bool is_zero(double x) { return x == 0; }
    static double six_times(double x) { return 6 * x; }
    // 12 * (bet / 6): what a winning street pays back in all.
    static double payout(double bet) { return 12 * (bet / 6); }
    // round((6 * prog[counter]) * base_unit, 2)
    static double stake(Progression progression, Counter counter, double base_unit) {
        const std::size_t length = sequence_length(progression);
        const long long entry = sequence_entry(progression, progression == Progression::flat
                                                                ? 0
                                                                : sequence_index(counter, length));
        return round2(static_cast<double>(6 * entry) * base_unit);
    }
};

// ---- One session --------------------------------------------------------------

// Why a session stops before its next spin, if it does.
enum class Stop { none, goal, loss_floor, table_limit };

// `arithmetic`: the policy; its functions are called through it, so that a
// policy may carry what it needs (the Python side's round).
template <class M>
struct Session {
    using Value = typename M::Value;
    M arithmetic;
    Value base_unit, initial_balance, goal, max_loss;  // as the caller gave them
    Progression progression;
    Value balance, last_balance, bet_amount;
    Counter counter = 0;

    // balance = last_balance = round(initial_balance, 2);
    // bet_amount = round(6 * base_unit, 2); counter = 0.
    Session(Value base_unit_, Value initial_balance_, Value goal_, Value max_loss_, Progression progression_,
            M arithmetic_ = M{})
        : arithmetic(std::move(arithmetic_)), base_unit(std::move(base_unit_)),
          initial_balance(std::move(initial_balance_)), goal(std::move(goal_)), max_loss(std::move(max_loss_)),
          progression(progression_), balance(arithmetic.round(initial_balance)), last_balance(balance),
          bet_amount(arithmetic.round(arithmetic.six_times(base_unit))) {}

    // balance < initial_balance + goal
    bool goal_ahead() const { return arithmetic.lt(balance, arithmetic.add(initial_balance, goal)); }
    // balance >= initial_balance + goal
    bool goal_reached() const { return arithmetic.ge(balance, arithmetic.add(initial_balance, goal)); }
    // balance - bet_amount >= initial_balance - max_loss
    bool floor_allows_bet() const {
        return arithmetic.ge(arithmetic.sub(balance, bet_amount), arithmetic.sub(initial_balance, max_loss));
    }
    // The stops, in their order: the goal, then the loss floor, then the
    // table's limit on the stake (none for the simulator). Only sessions on
    // doubles are played at a table with a limit.
    bool may_spin(const TableLimit& limit = {}) const {
        if constexpr (std::is_same_v<Value, double>)
            return goal_ahead() && floor_allows_bet() && limit.allows(bet_amount);
        else
            return goal_ahead() && floor_allows_bet();
    }
    // Which of them holds first, in the same order: for telling why a
    // session ended. (may_spin() keeps its own expression: it is the session
    // loop's test on every spin, and on Python numbers each test is a call.)
    Stop first_stop(const TableLimit& limit = {}) const {
        if (!goal_ahead()) return Stop::goal;
        if (!floor_allows_bet()) return Stop::loss_floor;
        if constexpr (std::is_same_v<Value, double>)
            if (!limit.allows(bet_amount)) return Stop::table_limit;
        return Stop::none;
    }
    // The bet leaves the balance: balance = round(balance - bet_amount, 2).
    void place_bet() { balance = arithmetic.round(arithmetic.sub(balance, bet_amount)); }

    // How far one spin moves the index: flat betting never moves it.
    Counter index_step() const { return progression == Progression::flat ? 0 : 1; }

    // The spin's outcome and the progression step it causes.
    void settle(bool won) {
        if (won) {
            balance = arithmetic.round(arithmetic.add(balance, arithmetic.payout(bet_amount)));
            if (arithmetic.ge(balance, arithmetic.round(last_balance))) {
                last_balance = arithmetic.round(balance);
                counter = 0;
                bet_amount = arithmetic.round(arithmetic.six_times(base_unit));
                return;
            }
            counter -= index_step();
        } else {
            counter += index_step();
        }
        bet_amount = arithmetic.stake(progression, counter, base_unit);
    }
};

}  // namespace engine::model
