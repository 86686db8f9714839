// The exact outcome of one session of the strategy, as an absorbing Markov
// chain over the states the betting model itself reaches.
//
// A state is what a Session<Doubles> carries between spins (balance,
// last_balance, bet_amount, counter); every transition is made by stepping a
// Session with place_bet() and settle(), and every stop by its own limit
// tests, so the chain follows the simulator's arithmetic to the last cent.
#pragma once

#include "model.hpp"

#include <cstddef>
#include <optional>

namespace ze {

namespace model = tz::model;

struct Amounts {
    double base_unit, initial_balance, goal, max_loss;
    model::Progression progression;
    std::optional<double> table_limit;  // per-street stake limit, a further stop
};

// Expected values over the session, from its start.
struct Figures {
    double chance = 0;         // probability that the session reaches the goal
    double spins = 0;          // spins played
    double stake = 0;          // sum of the stakes placed
    double final_balance = 0;  // balance when the session stops
};

struct Solution {
    Figures figures;
    std::size_t states = 0;     // reachable states, the stopping ones included
    double residual = 0;        // largest relative residual of a state's equations
    std::size_t largest_part = 0;  // size of the largest strongly connected part
};

// Every state equation x = p x_win + q x_loss + r must hold to this.
inline constexpr double kTolerance = 1e-12;
// Strongly connected parts are eliminated densely; the model's stakes only
// let a handful of states reach each other, so a larger part means amounts
// outside what the model was made for.
inline constexpr std::size_t kLargestDensePart = 2048;

// Why a chain was not solved; the module turns these into Python errors.
struct TooManyStates {
    std::size_t limit;
};
struct PastProgression {
    Py_ssize_t counter;   // the index the settlement looked up
    std::size_t entries;  // the length of the progression
};
struct ZeroStake {};
struct TangledPart {
    std::size_t size;
};
struct Endless {};
struct Inaccurate {
    double residual;
};

// Explores and solves the chain. Throws one of the structs above,
// std::bad_alloc, or pyframe::Failure when a signal handler raised.
Solution solve(const Amounts& amounts, std::size_t max_states);

}  // namespace ze
