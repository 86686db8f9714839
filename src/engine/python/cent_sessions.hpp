// The simulator's session on doubles, run in whole cents.
//
// The steps map onto integer steps exactly (engine/model/cents.hpp gives the argument
// and its bounds).
// Stakes come from a table of the model's own stakes (Doubles::stake), in
// cents, filled as sessions reach them. A stake outside the table (an index
// past the sequence, or one too large for the bounds) hands the session to
// the model's Session<Doubles> from the same state: no draw is lost or
// repeated. At a table with a limit, a stake above it is entered as one no
// floor allows: the session stops there, short of the goal, as the live
// run does.
#pragma once

#include "engine/model/cents.hpp"
#include "engine/model/loss_floor.hpp"
#include "engine/python/session.hpp"

#include <cmath>

namespace engine {

class CentSessions {
public:
    // Whether the cent form applies to these amounts (on the exact-double
    // path); beyond kAmountLimit they use Session<Doubles> throughout.
    static bool applies(const std::array<double, 4>& amounts) {
        for (double amount : amounts)
            if (!model::within_amount_limit(amount)) return false;
        return true;
    }

    explicit CentSessions(const SimulatorAmounts& amounts) : CentSessions(amounts.base_unit, *amounts.exact) {}

    // `base_unit`: the caller's object, for the refusal message; `exact`: the
    // four amounts as doubles.
    CentSessions(PyObject* base_unit, const std::array<double, 4>& exact,
                 model::Progression progression = model::Progression::fibonacci,
                 model::TableLimit table_limit = {})
        : base_unit_(base_unit), exact_(exact), progression_(progression), table_limit_(table_limit),
          entries_(model::sequence_length(progression)),
          index_moves_(progression == model::Progression::flat ? 0 : -1),
          floor_(exact[1] - exact[3]) {
        const auto& [b, i, g, m] = exact_;
        start_ = model::cents(model::round2(i));
        extend();  // the opening stake: within the limit for amounts within theirs
        goal_cents_ = model::least_cents_reaching(i + g);
    }

    // One session, as play_session() on Session<Doubles> would play it.
    // The steps are written without branches on the spin's outcome, which
    // no predictor can guess. The loop itself runs no Python code, so a
    // draw may play it without the interpreter lock (see holding_lock).
    template <class Draw>
    bool play(Draw& draw) {
        long long balance = start_, last_balance = start_;
        Py_ssize_t counter = 0;
        long long bet = stakes_[0];  // round(6 * base_unit, 2): prog[0] is 1
        if (!(balance < goal_cents_ && floor_allows(balance, bet))) return balance >= goal_cents_;
        if (bet == 0) holding_lock(draw, [&] { refuse_zero_stake(base_unit_); });
        do {
            // All-ones masks for "the spin won" and "the losses are won back".
            const long long won = -static_cast<long long>(draw.next_wins());
            // balance - bet, and on a win + 12 * (bet / 6)
            balance = balance - bet + ((2 * bet) & won);
            const long long won_back = won & -static_cast<long long>(balance >= last_balance);
            last_balance += (balance - last_balance) & won_back;
            counter = (counter + 1 + 2 * won) & ~won_back & index_moves_;
            if (static_cast<std::size_t>(counter) >= static_cast<std::size_t>(filled_)) [[unlikely]] {
                // A new stake (a large one is rounded by Python's own
                // algorithm) or the model's session: Python may run.
                bool handed_over = false, reached = false;
                holding_lock(draw, [&] {
                    if (counter < 0 || !extend() || counter >= filled_) {
                        handed_over = true;
                        reached = hand_over(draw, balance, last_balance, counter);
                    }
                });
                if (handed_over) return reached;
            }
            bet = stakes_[static_cast<std::size_t>(counter)];
        } while (balance < goal_cents_ && floor_allows(balance, bet));
        return balance >= goal_cents_;
    }

private:
    // Runs `step` holding the interpreter lock: a draw that plays without it
    // has holding_lock(step), which takes it back for the step.
    template <class Draw, class Step>
    static void holding_lock(Draw& draw, Step&& step) {
        if constexpr (requires { draw.holding_lock(step); })
            draw.holding_lock(step);
        else
            step();
    }

    // Adds the next entry to the stake table, filled as sessions first reach
    // each counter; false when there is none within the limit.
    bool extend() {
        if (full_ || filled_ == static_cast<Py_ssize_t>(entries_)) return false;
        const double bet = model::Doubles::stake(progression_, filled_, exact_[0]);
        const long long stake = model::cents(bet);
        if (stake > model::kStakeLimit || stake < -model::kStakeLimit) {
            full_ = true;
            return false;
        }
        stakes_[static_cast<std::size_t>(filled_++)] = table_limit_.allows(bet) ? stake : kBeyondTable;
        return true;
    }

    bool floor_allows(long long balance, long long bet) const { return floor_.allows(balance, bet); }

    // The rest of the session on the model's doubles, from the state reached
    // just after a spin, with the stake for `counter` still to compute.
    template <class Draw>
    bool hand_over(Draw& draw, long long balance, long long last_balance, Py_ssize_t counter) const {
        const auto& [b, i, g, m] = exact_;
        model::Session<model::Doubles> session(b, i, g, m, progression_);
        session.balance = model::value(balance);
        session.last_balance = model::value(last_balance);
        session.counter = counter;
        session.bet_amount = model::Doubles::stake(progression_, counter, b);
        return play_session(session, draw, base_unit_, false, table_limit_);
    }

    // Beyond the balances' bounds by far: balance - kBeyondTable is below any floor.
    static constexpr long long kBeyondTable = 1LL << 60;

    PyObject* base_unit_;
    std::array<double, 4> exact_;
    model::Progression progression_;
    model::TableLimit table_limit_;
    std::size_t entries_;
    Py_ssize_t index_moves_;  // all ones, or 0 when the index never moves (flat betting)
    long long start_ = 0;
    std::array<long long, model::kFibonacci.size()> stakes_{};
    Py_ssize_t filled_ = 0;
    bool full_ = false;
    model::LossFloor floor_;
    long long goal_cents_ = 0;
};

}  // namespace engine
