// The simulator's session on doubles, run in whole cents.
//
// On the exact-double path every balance, last balance and stake is a
// round(x, 2) result: the double C(k) nearest to k/100 for an integer k.
// Within the bounds below the model's steps map onto integer steps, exactly:
//  - round(C(a) - C(b), 2) is C(a - b), and round(C(a) + 12 * (C(b) / 6), 2)
//    is C(a + 2b): each floating-point result lies within
//    2^-53 * (2|a| + 8|b|) cents of the cent value. Amounts up to 2^33 and
//    stakes up to 2^44 cents keep balances below 2^46 cents, so that is under
//    1/32 of a cent, far from the half cent where rounding could go astray;
//  - round(C(k), 2) is C(k), and C is strictly increasing, so C(a) >= C(b)
//    is a >= b, and C(k) < T (T = initial_balance + goal as a double) is
//    k < K, K being the least k with C(k) >= T, found once;
//  - C(a) - C(b) >= F (F = initial_balance - max_loss as a double) is decided
//    on a - b except within two cents of F, where the doubles are compared.
// Stakes come from a table of the model's own stakes (Doubles::stake), in
// cents, filled as sessions reach them. A stake outside the table (an index
// past the sequence, or one too large for the bounds) hands the session to
// the model's Session<Doubles> from the same state: no draw is lost or
// repeated. At a table with a limit, a stake above it is entered as one no
// floor allows: the session stops there, short of the goal, as the live
// run does.
#pragma once

#include "engine/session.hpp"

#include <cmath>
#include <optional>

namespace tz::engine {

class CentSessions {
public:
    // Amounts beyond this (in currency units) use Session<Doubles> throughout.
    static constexpr double kAmountLimit = 0x1p33;
    // Stakes beyond this many cents end the table.
    static constexpr long long kStakeLimit = 1LL << 44;

    // Whether the cent form applies to these amounts (on the exact-double path).
    static bool applies(const std::array<double, 4>& amounts) {
        for (double amount : amounts)
            if (!(std::fabs(amount) <= kAmountLimit)) return false;
        return true;
    }

    explicit CentSessions(const Amounts& amounts) : CentSessions(amounts.base_unit, *amounts.exact) {}

    // `base_unit`: the caller's object, for the refusal message; `exact`: the
    // four amounts as doubles.
    CentSessions(PyObject* base_unit, const std::array<double, 4>& exact,
                 model::Progression progression = model::Progression::fibonacci,
                 std::optional<double> table_limit = std::nullopt)
        : base_unit_(base_unit), exact_(exact), progression_(progression), table_limit_(table_limit),
          entries_(progression == model::Progression::martingale ? model::kMartingale.size()
                                                                 : model::kFibonacci.size()) {
        const auto& [b, i, g, m] = exact_;
        start_ = cents(model::round2(i));
        extend();  // the opening stake: within the limit for amounts within theirs
        goal_ = i + g;
        goal_cents_ = least_cents_reaching(goal_);
        floor_ = i - m;
        floor_cents_ = static_cast<long long>(std::floor(floor_ * 100.0));
    }

    // One session, as play_session() on Session<Doubles> would play it.
    // The steps are written without branches on the spin's outcome, which
    // no predictor can guess.
    template <class Draw>
    bool play(Draw& draw) {
        long long balance = start_, last_balance = start_;
        Py_ssize_t counter = 0;
        long long bet = stakes_[0];  // round(6 * base_unit, 2): prog[0] is 1
        if (!(balance < goal_cents_ && floor_allows(balance, bet))) return balance >= goal_cents_;
        if (bet == 0) refuse_zero_stake(base_unit_);
        do {
            // All-ones masks for "the spin won" and "the losses are won back".
            const long long won = -static_cast<long long>(draw.next_wins());
            // balance - bet, and on a win + 12 * (bet / 6)
            balance = balance - bet + ((2 * bet) & won);
            const long long won_back = won & -static_cast<long long>(balance >= last_balance);
            last_balance += (balance - last_balance) & won_back;
            counter = (counter + 1 + 2 * won) & ~won_back;
            if (static_cast<std::size_t>(counter) >= static_cast<std::size_t>(filled_)) [[unlikely]] {
                if (counter < 0 || !extend() || counter >= filled_)
                    return hand_over(draw, balance, last_balance, counter);
            }
            bet = stakes_[static_cast<std::size_t>(counter)];
        } while (balance < goal_cents_ && floor_allows(balance, bet));
        return balance >= goal_cents_;
    }

private:
    static long long cents(double rounded) { return static_cast<long long>(std::nearbyint(rounded * 100.0)); }
    static double value(long long cents) { return static_cast<double>(cents) / 100.0; }

    // Adds the next entry to the stake table, filled as sessions first reach
    // each counter; false when there is none within the limit.
    bool extend() {
        if (full_ || filled_ == static_cast<Py_ssize_t>(entries_)) return false;
        const double bet = model::Doubles::stake(progression_, filled_, exact_[0]);
        const long long stake = cents(bet);
        if (stake > kStakeLimit || stake < -kStakeLimit) {
            full_ = true;
            return false;
        }
        const bool allowed = !table_limit_ || TableLimit{*table_limit_}.allows(bet);
        stakes_[static_cast<std::size_t>(filled_++)] = allowed ? stake : kBeyondTable;
        return true;
    }

    static long long least_cents_reaching(double target) {
        long long k = static_cast<long long>(std::floor(target * 100.0));
        while (value(k) >= target) --k;
        while (value(k) < target) ++k;
        return k;
    }

    // balance - bet >= initial_balance - max_loss, on the doubles they stand for.
    bool floor_allows(long long balance, long long bet) const {
        const long long left = balance - bet;
        if (left >= floor_cents_ + 3) return true;
        if (left <= floor_cents_ - 2) return false;
        return value(balance) - value(bet) >= floor_;
    }

    // The rest of the session on the model's doubles, from the state reached
    // just after a spin, with the stake for `counter` still to compute.
    template <class Draw>
    bool hand_over(Draw& draw, long long balance, long long last_balance, Py_ssize_t counter) const {
        const auto& [b, i, g, m] = exact_;
        model::Session<model::Doubles> session(b, i, g, m, progression_);
        session.balance = value(balance);
        session.last_balance = value(last_balance);
        session.counter = counter;
        session.bet_amount = model::Doubles::stake(progression_, counter, b);
        if (table_limit_) return play_session(session, draw, base_unit_, false, TableLimit{*table_limit_});
        return play_session(session, draw, base_unit_, false);
    }

    // Beyond the balances' bounds by far: balance - kBeyondTable is below any floor.
    static constexpr long long kBeyondTable = 1LL << 60;

    PyObject* base_unit_;
    std::array<double, 4> exact_;
    model::Progression progression_;
    std::optional<double> table_limit_;
    std::size_t entries_;
    long long start_ = 0;
    std::array<long long, model::kFibonacci.size()> stakes_{};
    Py_ssize_t filled_ = 0;
    bool full_ = false;
    double goal_ = 0, floor_ = 0;
    long long goal_cents_ = 0, floor_cents_ = 0;
};

}  // namespace tz::engine
