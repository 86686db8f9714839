// The betting model shared by live play and simulation: streets, groups,
// option values, the two progressions, the settlement of one spin and the
// two session limits.
//
// Settlement is written once, over an arithmetic policy:
//  - Objects runs each step with the Python number protocol, so any number
//    type behaves exactly as in plain Python code (and the live run hands the
//    host the very objects that arithmetic gives);
//  - Doubles runs the same steps on doubles with an exact equivalent of
//    round(x, 2), allocating nothing. It is only used for amounts whose
//    Python arithmetic is double arithmetic (see exact_double()).
#pragma once

#include "engine/model/progressions.hpp"
#include "engine/terms.hpp"
#include "pyframe/error.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tz::model {

// ---- The table --------------------------------------------------------------

inline constexpr int kGroups = 4;
inline constexpr std::array<const char*, kGroups> kGroupKeys = {"A", "B", "C", "D"};

// Group g (0 for A) holds streets g+1, g+5, g+9; street s holds 3s-2 .. 3s.
constexpr std::array<int, 3> group_streets(int group) { return {group + 1, group + 5, group + 9}; }
constexpr std::array<int, 9> group_numbers(int group) {
    std::array<int, 9> numbers{};
    int at = 0;
    for (int street : group_streets(group))
        for (int n = 3 * street - 2; n <= 3 * street; ++n) numbers[at++] = n;
    return numbers;
}
// The group of a number 1..36, or -1 (zero and anything else is in none).
constexpr int group_of(long long number) {
    if (number < 1 || number > 36) return -1;
    return static_cast<int>((number - 1) / 3 % 4);
}

struct GroupOption {
    std::string_view value;
    int first, second;
};
inline constexpr std::array<GroupOption, 6> kGroupOptions = {{
    {"Groups A and B", 0, 1}, {"Groups A and C", 0, 2}, {"Groups A and D", 0, 3},
    {"Groups B and C", 1, 2}, {"Groups B and D", 1, 3}, {"Groups C and D", 2, 3},
}};
inline constexpr std::string_view kChangeStreets = "Tarvin change streets";

// `winning_numbers` of a pair: the first group's nine, then the second's.
constexpr std::array<int, 18> pair_numbers(const GroupOption& pair) {
    std::array<int, 18> numbers{};
    const auto first = group_numbers(pair.first), second = group_numbers(pair.second);
    for (int i = 0; i < 9; ++i) numbers[i] = first[i], numbers[9 + i] = second[i];
    return numbers;
}
// Bit n set when number n wins a bet on the pair of groups `first`, `second`.
constexpr std::uint64_t winning_mask(int first, int second) {
    std::uint64_t mask = 0;
    for (int group : {first, second})
        for (int n : group_numbers(group)) mask |= std::uint64_t{1} << n;
    return mask;
}

// ---- Progressions -----------------------------------------------------------

// Python's list indexing: negative counts from the end, out of range raises.
inline std::size_t sequence_index(Py_ssize_t counter, std::size_t length) {
    const Py_ssize_t size = static_cast<Py_ssize_t>(length);
    if (counter < 0) counter += size;
    if (counter < 0 || counter >= size) pyframe::raise(PyExc_IndexError, "list index out of range");
    return static_cast<std::size_t>(counter);
}

// ---- The base-unit search ------------------------------------------------------

// Whether the search estimates a candidate at all: base_unit <= goal,
// base_unit <= initial_balance and base_unit <= max_loss, compared in that
// order as Python compares them (a candidate that does not fit counts as 0).
inline bool fits(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                 std::source_location where = std::source_location::current()) {
    return pyframe::compare(base_unit, goal, Py_LE, where) && pyframe::compare(base_unit, initial_balance, Py_LE, where) &&
           pyframe::compare(base_unit, max_loss, Py_LE, where);
}

// ---- Exact round(x, 2) on doubles ------------------------------------------

// CPython's correctly rounded algorithm, for any double (slow: decimal text);
// throws Failure only when the interpreter is out of memory.
double round2_by_text(double x);

// round(x, 2): the hundredth nearest to the exact value of x (ties to even),
// converted back to the nearest double. x * 100 is split exactly into
// hi + lo (Dekker's product, no fma needed); the sign of the exact
// (hi - floor(hi) - 0.5) + lo survives floating-point addition, which
// decides the rounding; k / 100 is then one correctly rounded division.
inline double round2(double x) {
    if (!(std::fabs(x) < 0x1p44)) return round2_by_text(x);  // also inf and nan
    const double hi = x * 100.0;
    const double split = 134217729.0 * x;  // 2^27 + 1
    const double x_high = split - (split - x);
    const double x_low = x - x_high;
    const double lo = (x_high * 100.0 - hi) + x_low * 100.0;
    const double floor = std::floor(hi);
    const double above_half = (hi - floor - 0.5) + lo;
    double k = floor;
    if (above_half > 0 || (above_half == 0 && std::fmod(floor, 2.0) != 0)) k = floor + 1;
    const double rounded = k / 100.0;
    return rounded == 0 ? std::copysign(0.0, x) : rounded;
}

// The amount as a double when its Python arithmetic in this model is exactly
// double arithmetic: an exact float, or an int or bool small enough that
// every sum and product the session can reach stays exact.
inline constexpr double kExactLimit = 0x1p40;
inline std::optional<double> exact_double(PyObject* amount) {
    if (PyFloat_CheckExact(amount)) {
        const double value = PyFloat_AS_DOUBLE(amount);
        if (std::fabs(value) <= kExactLimit) return value;  // false for nan
        return std::nullopt;
    }
    if (PyLong_CheckExact(amount) || PyBool_Check(amount)) {
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(amount, &overflow);
        if (overflow == 0 && value >= -(1LL << 40) && value <= (1LL << 40))
            return static_cast<double>(value);
    }
    return std::nullopt;
}

// ---- Arithmetic policies ------------------------------------------------------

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
    static double stake(Progression progression, Py_ssize_t counter, double base_unit) {
        const long long entry =
            progression == Progression::martingale  ? kMartingale[sequence_index(counter, kMartingale.size())]
            : progression == Progression::fibonacci ? kFibonacci[sequence_index(counter, kFibonacci.size())]
                                                    : 1;
        return round2(static_cast<double>(6 * entry) * base_unit);
    }
};

struct Objects {
    using Value = pyframe::Ref;
    using Ref = pyframe::Ref;
    static Ref sub(const Ref& a, const Ref& b) { return pyframe::check(PyNumber_Subtract(a.get(), b.get())); }
    static Ref add(const Ref& a, const Ref& b) { return pyframe::check(PyNumber_Add(a.get(), b.get())); }
    // The round the host module resolved at load (engine::host), with two digits.
    static Ref round(const Ref& x) {
        PyObject* args[] = {x.get(), engine::numbers.two};
        return pyframe::check(PyObject_Vectorcall(engine::host.round, args, 2, nullptr));
    }
    static bool lt(const Ref& a, const Ref& b) { return pyframe::compare(a.get(), b.get(), Py_LT); }
    static bool ge(const Ref& a, const Ref& b) { return pyframe::compare(a.get(), b.get(), Py_GE); }
    static bool is_zero(const Ref& x) { return pyframe::compare(x.get(), engine::numbers.zero, Py_EQ); }
    static Ref six_times(const Ref& x) { return pyframe::check(PyNumber_Multiply(engine::numbers.six, x.get())); }
    static Ref payout(const Ref& bet) {
        Ref street = pyframe::check(PyNumber_TrueDivide(bet.get(), engine::numbers.six));
        return pyframe::check(PyNumber_Multiply(engine::numbers.twelve, street.get()));
    }
    static Ref stake(Progression progression, Py_ssize_t counter, const Ref& base_unit) {
        if (progression == Progression::flat) return round(six_times(base_unit));
        PyObject* stakes = progression == Progression::martingale ? engine::numbers.martingale_stakes
                                                                  : engine::numbers.fibonacci_stakes;
        const std::size_t at = sequence_index(counter, static_cast<std::size_t>(PyTuple_GET_SIZE(stakes)));
        return round(pyframe::check(PyNumber_Multiply(PyTuple_GET_ITEM(stakes, at), base_unit.get())));
    }
};

// ---- One session --------------------------------------------------------------

template <class M>
struct Session {
    using Value = typename M::Value;
    Value base_unit, initial_balance, goal, max_loss;  // as the caller gave them
    Progression progression;
    Value balance, last_balance, bet_amount;
    Py_ssize_t counter = 0;

    // balance = last_balance = round(initial_balance, 2);
    // bet_amount = round(6 * base_unit, 2); counter = 0.
    Session(Value base_unit_, Value initial_balance_, Value goal_, Value max_loss_, Progression progression_)
        : base_unit(std::move(base_unit_)), initial_balance(std::move(initial_balance_)),
          goal(std::move(goal_)), max_loss(std::move(max_loss_)), progression(progression_),
          balance(M::round(initial_balance)), last_balance(balance),
          bet_amount(M::round(M::six_times(base_unit))) {}

    // balance < initial_balance + goal
    bool goal_ahead() const { return M::lt(balance, M::add(initial_balance, goal)); }
    // balance >= initial_balance + goal
    bool goal_reached() const { return M::ge(balance, M::add(initial_balance, goal)); }
    // balance - bet_amount >= initial_balance - max_loss
    bool floor_allows_bet() const {
        return M::ge(M::sub(balance, bet_amount), M::sub(initial_balance, max_loss));
    }
    // The bet leaves the balance: balance = round(balance - bet_amount, 2).
    void place_bet() { balance = M::round(M::sub(balance, bet_amount)); }

    // How far one spin moves the index: flat betting never moves it.
    Py_ssize_t index_step() const { return progression == Progression::flat ? 0 : 1; }

    // The spin's outcome and the progression step it causes.
    void settle(bool won) {
        if (won) {
            balance = M::round(M::add(balance, M::payout(bet_amount)));
            if (M::ge(balance, M::round(last_balance))) {
                last_balance = M::round(balance);
                counter = 0;
                bet_amount = M::round(M::six_times(base_unit));
                return;
            }
            counter -= index_step();
        } else {
            counter += index_step();
        }
        bet_amount = M::stake(progression, counter, base_unit);
    }
};

}  // namespace tz::model
