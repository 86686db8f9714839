// The whole-cents contract, shared by the simulator's sessions in cents
// (cent_sessions.hpp) and the exact solve of a session (zedezor_exact).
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
//
// Everything that relies on this argument goes through the names below (and
// the loss floor, loss_floor.hpp), so the simulator and the solver cannot
// drift apart.
#pragma once

#include <cmath>

namespace engine::model {

using Cents = long long;

// Amounts beyond this (in currency units) are outside the argument.
inline constexpr double kAmountLimit = 0x1p33;
// Stakes beyond this many cents are outside the argument.
inline constexpr Cents kStakeLimit = Cents{1} << 44;

inline bool within_amount_limit(double amount) { return std::fabs(amount) <= kAmountLimit; }  // false for nan

// The k of a round(x, 2) result C(k).
inline Cents cents(double rounded) { return static_cast<Cents>(std::nearbyint(rounded * 100.0)); }
// C(k), the double nearest to k / 100.
inline double value(Cents cents) { return static_cast<double>(cents) / 100.0; }

// The least k with C(k) >= target: a balance C(k) is below the target
// exactly when k is below this.
inline Cents least_cents_reaching(double target) {
    auto k = static_cast<Cents>(std::floor(target * 100.0));
    while (value(k) >= target) --k;
    while (value(k) < target) ++k;
    return k;
}

}  // namespace engine::model
