// The exact outcome of one session of the strategy, as an absorbing Markov
// chain over the states the betting model itself reaches.
//
// A state is what a Session<Doubles> carries between spins (balance,
// last_balance, bet_amount, counter); every transition is made by stepping a
// Session with place_bet() and settle(), and every stop by the model's own
// limit tests, so the chain follows the simulator's arithmetic to the cent.
//
// The chain is solved one last high (a "level") at a time: a level is only
// ever entered at its high with the progression at its start, and the last
// high never goes down, so the probability flowing into a level is complete
// once every lower level is done (level.hpp).
//
// Words the core's comments use:
//  - level, high: the states sharing one last high (the balance to win back
//    to); a level's entry is its high with the progression at its start.
//  - deficit: how far below the high a state's balance is, in cents.
//  - step: the greatest common divisor of the stakes; every balance is the
//    start's plus a multiple of it.
//  - part: states that can all reach each other (a strongly connected part
//    of a level's graph), solved together as one dense system.
//  - flow, carry: the probability (with its moments) entering each state;
//    the carrying thread takes each solved level's outcome up to the levels
//    and stops it leads to.
//  - look: a check, now and then in long work, for Ctrl-C and interrupt().
#pragma once

#include "cores.hpp"
#include "engine/model/cents.hpp"
#include "engine/model/settlement.hpp"
#include "progress.hpp"
#include "released.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace exact {

namespace model = engine::model;

// The session a solve answers for: its amounts, progression, table limit and wheel.
struct SolvedSession {
    double base_unit, initial_balance, goal, max_loss;
    model::Progression progression;
    std::optional<double> table_limit;  // per-street stake limit, a further stop
    int pockets = 37;  // of the wheel: 37 with one zero, 38 with two; the bet wins on 18
};

struct FinalBalance {
    double amount;
    double probability;
};

struct Solution {
    double chance = 0;              // the session reaches the goal
    double chance_loss_floor = 0;   // it stops because the next stake would pass the floor
    double chance_table_limit = 0;  // it stops at the table limit
    double spins = 0, spins_sd = 0; // spins played: mean and standard deviation
    double stake = 0;               // expected sum of the stakes placed
    double final_balance = 0;       // expected balance at the stop
    std::vector<FinalBalance> finals;  // the final balance's distribution, ascending
    std::size_t states = 0;         // reachable states, the stopping ones included
    std::size_t levels = 0;         // last highs the session can reach below the goal
    std::size_t held_states = 0;    // states of the largest level: what is held at once
    std::size_t held_bytes = 0;     // memory they took
    double residual = 0;            // largest error of the solution's equations
    double tolerance = 0;           // what the residual was allowed
};

// The solution's equations and its total probability must hold to this,
// beyond the rounding of the spins played: kRoundingPerSpin per expected
// spin (a spin's flow is rounded some four times, each by half a unit in
// the last place, and the errors of a long session add up).
inline constexpr double kTolerance = 1e-12;
inline constexpr double kRoundingPerSpin = 0x1p-50;
// States of one level that can all reach each other are solved together,
// within the band their moves span: any such part of up to this many states,
// and a larger one whose band holds no more entries than this one's would
// (the progressions' stakes let only a handful reach each other; flat
// betting's parts are long but tridiagonal).
inline constexpr std::size_t kLargestDensePart = 512;
inline constexpr std::size_t kLargestBand = 2 * kLargestDensePart * kLargestDensePart;
// The most threads a solve may be given.
inline constexpr long kMostThreads = 1024;
// Memory the solver may take by default (what one level needs).
inline constexpr std::size_t kDefaultMaxMemory = std::size_t{1} << 30;

// Why a chain was not solved; the module turns these into Python errors.
struct TooMuchMemory {
    std::size_t needed;  // bytes the solve would need at least
    std::size_t states;  // states of one level found when the bound was reached
    bool searching;      // met while they were still being found: `needed` is a floor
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
    double residual, tolerance, spins;
};

// Amounts up to this in size keep the cent arithmetic exact.
using engine::model::kAmountLimit;

class LowerGoals;  // goals.hpp

// Builds and solves the chain, holding the interpreter lock while the
// states of a level are found and releasing it while they are solved.
// Every amount is within kAmountLimit in size (the module refuses others).
// Throws one of the structs above, Interrupted (released.hpp) when `cancel`
// asks or Ctrl-C comes, std::bad_alloc, or pyframe::Failure when a signal
// handler or `progress` raised. `threads`: how many may solve levels at once;
// with `cores`, only as many as it has free (solves running at once share
// it). `progress` is told the share of the levels carried (0 to 1).
// `lower`, when given, is told the figures of its goals (each below this
// one) as the carry passes them.
Solution solve(const SolvedSession& amounts, std::size_t max_memory, std::size_t threads, Cancellation cancel,
               CoreShare* cores = nullptr, Progress progress = Progress(nullptr), LowerGoals* lower = nullptr);

}  // namespace exact
