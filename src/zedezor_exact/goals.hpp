// Every goal of a landscape from as few solves as it takes: one solve at
// the largest goal answers every smaller one.
//
// Why one solve serves the goals below its own: the goal enters the model
// only in goal_ahead(), balance < initial_balance + goal, which in whole
// cents is balance < K (K = least_cents_reaching(initial_balance + goal)).
// Within a level the balance stays at or below the high, and every high
// carried is below K, so no state of a level meets the goal test: a
// level's states, moves and stops (the floor, the table limit, past the
// progression) are the same for every goal above its high. The floor is
// initial_balance - max_loss and the table limit a stake's own test, both
// free of the goal. Levels are carried lowest first, and a level's inflow
// comes only from lower levels; so at the moment the carry first takes a
// level at or above a smaller goal K', everything carried so far is what
// the solve at K' would have carried, and what is pending at or above K'
// is what that solve stops at its goal, slot for slot, in the same order.
// The figures at K' are the stops so far and that pending mass.
//
// Where it does not hold, the goal is solved on its own: a goal at or below
// the start (the session ends before a spin, a case of its own), an amount
// outside the solver's bounds, and every goal left unanswered when a larger
// goal's solve is refused (its refusal can come from levels the smaller
// goal never reaches: a progression run past its end, memory for the larger
// graph, a tangled part that only the deeper states form).
#pragma once

#include "chain.hpp"
#include "level.hpp"

#include <exception>
#include <optional>
#include <vector>

namespace exact {

// A goal's answer: its solution, or what refused it (one of chain.hpp's
// refusals, or std::bad_alloc).
struct GoalAnswer {
    std::optional<Solution> solution;
    std::exception_ptr refused;
};

// The stops' running sums, as the chain's Stops keeps them.
struct StopSums {
    double mass = 0, spins = 0, spins_squared = 0, final_balance = 0;
};

// The smaller goals of one solve, answered as its carry passes them.
class LowerGoals {
public:
    // `goals` in cents, each above the start and below the solve's own goal.
    explicit LowerGoals(std::vector<Cents> goals);

    // The lowest goal not passed yet; past every goal, one no balance reaches.
    Cents next() const;
    // The next goal passed: `so_far` and `stops` are the solve's sums before
    // any stop at the goal, `reach(each)` calls each(high, moments) for every
    // high pending at or above the goal (the one just taken first), lowest
    // first, as the solve at that goal would stop there.
    template <class Reach>
    void pass(const Solution& so_far, const StopSums& stops, Reach&& reach) {
        Passing passing{so_far, stops};
        reach([&](Cents high, const Moments& inflow) { passing.stop_at_goal(high, inflow); });
        answer(passing);
    }

    // By goal as given: the answers of the goals passed (empty for the others).
    std::vector<std::optional<GoalAnswer>>& answers() { return answers_; }

private:
    struct Passing {
        Solution solution;
        StopSums stops;
        void stop_at_goal(Cents high, const Moments& inflow);
    };
    void answer(Passing& passing);

    std::vector<Cents> goals_;
    std::vector<std::size_t> order_;  // indexes of goals_, ascending by goal
    std::size_t passed_ = 0;
    std::vector<std::optional<GoalAnswer>> answers_;
};

// solve() at each of `goals` (amounts.goal is not read): a solve at the
// largest goal not answered yet answers every smaller goal it passes, again
// until every goal is answered. Figures as the solve at each goal gives
// them, without the final balances, and but for held_states and held_bytes,
// which tell what the solve that answered held. Throws what solve() throws but for its refusals, which are
// each goal's answer.
std::vector<GoalAnswer> solve_goals(const SolvedSession& amounts, const std::vector<double>& goals, std::size_t max_memory,
                                    std::size_t threads, Cancellation cancel, CoreShare* cores = nullptr,
                                    Progress progress = Progress(nullptr));

}  // namespace exact
