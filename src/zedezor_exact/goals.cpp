// The goals of a landscape answered from as few solves as it takes (goals.hpp).
#include "goals.hpp"

#include "engine/model/cents.hpp"
#include "engine/model/round.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace exact {
namespace {

constexpr Cents kNoGoal = std::numeric_limits<Cents>::max();

}  // namespace

LowerGoals::LowerGoals(std::vector<Cents> goals)
    : goals_(std::move(goals)), order_(goals_.size()), answers_(goals_.size()) {
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) { return goals_[a] < goals_[b]; });
}

Cents LowerGoals::next() const { return passed_ < order_.size() ? goals_[order_[passed_]] : kNoGoal; }

// As the solve at the goal stops a session there (chain.cpp's Stops::add).
void LowerGoals::Passing::stop_at_goal(Cents high, const Moments& inflow) {
    ++solution.states;
    solution.chance += inflow.m0;
    stops.mass += inflow.m0;
    stops.spins += inflow.m1;
    stops.spins_squared += inflow.m2;
    stops.final_balance += inflow.m0 * value(high);
}

// The goal's figures made as the solve at it ends them (Stops::fill and the
// accuracy check), without the final balances, which no pass keeps.
void LowerGoals::answer(Passing& passing) {
    Solution& solution = passing.solution;
    const StopSums& sums = passing.stops;
    solution.spins = sums.spins;
    solution.spins_sd = std::sqrt(std::max(0.0, sums.spins_squared - sums.spins * sums.spins));
    solution.final_balance = sums.final_balance;
    solution.residual = std::max(solution.residual, std::fabs(1.0 - sums.mass));
    solution.tolerance = kTolerance + kRoundingPerSpin * (1 + solution.spins);
    GoalAnswer& answer = answers_[order_[passed_++]].emplace();
    if (solution.residual <= solution.tolerance)
        answer.solution = std::move(solution);
    else
        answer.refused = std::make_exception_ptr(Inaccurate{solution.residual, solution.tolerance, solution.spins});
}

std::vector<GoalAnswer> solve_goals(const SolvedSession& amounts, const std::vector<double>& goals, std::size_t max_memory,
                                    std::size_t threads, Cancellation cancel, CoreShare* cores, Progress progress) {
    const std::size_t n = goals.size();
    std::vector<std::optional<GoalAnswer>> answers(n);
    auto solve_at = [&](std::size_t i, LowerGoals* lower) {
        SolvedSession at = amounts;
        at.goal = goals[i];
        GoalAnswer answer;
        try {
            answer.solution = solve(at, max_memory, threads, cancel, cores, progress, lower);
            answer.solution->finals = {};  // as the passed goals' (a landscape keeps none)
        } catch (const Interrupted&) {
            throw;
        } catch (const pyframe::Failure&) {  // a signal handler's or progress's error: the call's, not the goal's
            throw;
        } catch (...) {
            answer.refused = std::current_exception();
        }
        return answer;
    };
    // The goal in cents, which is all of it the chain depends on; none where
    // an amount is outside the bounds (solved alone, to be refused so).
    const bool start_within = engine::model::within_amount_limit(amounts.initial_balance);
    const Cents first = start_within ? cents(model::round2(amounts.initial_balance)) : 0;
    std::vector<std::optional<Cents>> goal_cents(n);
    for (std::size_t i = 0; i < n; ++i)
        if (start_within && engine::model::within_amount_limit(goals[i]))
            goal_cents[i] = engine::model::least_cents_reaching(amounts.initial_balance + goals[i]);

    for (;;) {
        // The largest goal open, an amount out of bounds first.
        std::optional<std::size_t> top;
        for (std::size_t i = 0; i < n; ++i) {
            if (answers[i]) continue;
            if (!goal_cents[i]) {
                top = i;
                break;
            }
            if (!top || *goal_cents[i] > *goal_cents[*top]) top = i;
        }
        if (!top) break;
        if (!goal_cents[*top]) {
            answers[*top] = solve_at(*top, nullptr);
            continue;
        }
        const Cents goal = *goal_cents[*top];
        // Those it can answer as it passes them: above the start (a goal at
        // or below it ends the session before a spin) and below its own.
        std::vector<std::size_t> below;
        std::vector<Cents> below_cents;
        for (std::size_t i = 0; i < n; ++i)
            if (!answers[i] && goal_cents[i] && *goal_cents[i] > first && *goal_cents[i] < goal)
                below.push_back(i), below_cents.push_back(*goal_cents[i]);
        LowerGoals lower(std::move(below_cents));
        const GoalAnswer answer = solve_at(*top, below.empty() ? nullptr : &lower);
        // A goal of the same cents is the same chain.
        for (std::size_t i = 0; i < n; ++i)
            if (!answers[i] && goal_cents[i] == goal) answers[i] = answer;
        for (std::size_t k = 0; k < below.size(); ++k)
            if (auto& passed = lower.answers()[k]) answers[below[k]] = std::move(*passed);
    }
    std::vector<GoalAnswer> all;
    all.reserve(n);
    for (auto& answer : answers) all.push_back(std::move(*answer));
    return all;
}

}  // namespace exact
