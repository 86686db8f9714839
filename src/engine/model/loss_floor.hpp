// The loss floor of a session in whole cents: the model's test
// balance - bet >= initial_balance - max_loss, decided on integers where the
// whole-cents contract (cents.hpp) allows it.
#pragma once

#include "engine/model/cents.hpp"
#include "engine/model/settlement.hpp"

#include <cmath>
#include <cstdint>

namespace engine::model {

// The loss floor F = initial_balance - max_loss (as the model computes it)
// and the model's test balance - bet >= F on the doubles C(balance), C(bet).
class LossFloor {
public:
    explicit LossFloor(double floor) : value_(floor), cents_(static_cast<Cents>(std::floor(floor * 100.0))) {}

    // Decided on the cents, except within two cents of the floor, where the
    // doubles are compared as the model compares them.
    // (The window first, in one rarely true test: the common case is then
    // one comparison, where two tests in turn were two branches.)
    bool allows(Cents balance, Cents bet) const {
        const Cents left = balance - bet;
        if (static_cast<std::uint64_t>(left - (cents_ - 1)) < 4) [[unlikely]]
            return Doubles::ge(Doubles::sub(model::value(balance), model::value(bet)), value_);
        return allows_from(balance, bet);
    }
    // Whether it allows the bet at this balance and every one above: past
    // the window, a larger balance leaves more.
    bool allows_from(Cents balance, Cents bet) const { return balance - bet >= cents_ + 3; }
    // What the floor allows leaves no less than this many cents.
    Cents lowest_left() const { return cents_ - 1; }

private:
    double value_;
    Cents cents_;  // floor(F * 100)
};

}  // namespace engine::model
