// The session's chain solved level by level, from its start upwards.
//
// Every level is entered only at its high, from lower levels (or from itself,
// by a win that ends exactly at the high), so once the levels below one are
// done all its inflow is known. A level is solved for one entry at spin 0;
// the moments of the real inflow carry that over to where the level leads:
// the entries of higher levels, waiting in `pending` lowest first, and the
// stops, which make up the final balance's distribution.
#include "chain.hpp"

#include "level.hpp"

#include <cmath>
#include <map>
#include <unordered_map>

namespace ze {
namespace {

using Session = model::Session<model::Doubles>;

Cents cents(double rounded) { return static_cast<Cents>(std::nearbyint(rounded * 100.0)); }

// The least balance in cents that reaches `target` (value(k) >= target).
Cents least_cents_reaching(double target) {
    auto k = static_cast<Cents>(std::floor(target * 100.0));
    while (value(k) >= target) --k;
    while (value(k) < target) ++k;
    return k;
}

class Stops {
public:
    void add(Cents balance, const Moments& moments, double& chance) {
        chance += moments.m0;
        mass_ += moments.m0;
        spins_ += moments.m1;
        spins_squared_ += moments.m2;
        final_balance_ += moments.m0 * value(balance);
        finals_[balance] += moments.m0;
    }

    void fill(Solution& solution) const {
        solution.spins = spins_;
        solution.spins_sd = std::sqrt(std::max(0.0, spins_squared_ - spins_ * spins_));
        solution.final_balance = final_balance_;
        std::map<Cents, double> ordered(finals_.begin(), finals_.end());
        solution.finals.reserve(ordered.size());
        for (const auto& [balance, probability] : ordered) solution.finals.push_back({value(balance), probability});
        solution.residual = std::max(solution.residual, std::fabs(1.0 - mass_));
    }

private:
    double mass_ = 0, spins_ = 0, spins_squared_ = 0, final_balance_ = 0;
    std::unordered_map<Cents, double> finals_;
};

}  // namespace

Solution solve(const Amounts& amounts, std::size_t max_memory) {
    for (double amount : {amounts.base_unit, amounts.initial_balance, amounts.goal, amounts.max_loss})
        if (!(std::fabs(amount) <= kAmountLimit)) throw OutOfRange{};
    if (amounts.table_limit && !(std::fabs(*amounts.table_limit) <= kAmountLimit)) throw OutOfRange{};

    Solution solution;
    Stops stops;
    const Session start(amounts.base_unit, amounts.initial_balance, amounts.goal, amounts.max_loss,
                        amounts.progression);
    const Cents goal = least_cents_reaching(amounts.initial_balance + amounts.goal);
    const Cents first = cents(start.balance);
    if (first >= goal) {  // nothing to play
        solution.states = 1;
        stops.add(first, {1, 0, 0}, solution.chance);
        stops.fill(solution);
        return solution;
    }
    // The highest level below the goal holds every level's states.
    LevelGraph graph(amounts, goal - 1, max_memory);
    solution.held_states = graph.size();
    solution.held_bytes = graph.bytes();
    {
        Released released;
        std::map<Cents, Moments> pending{{first, {1, 0, 0}}};
        LevelOutcome outcome;
        while (!pending.empty()) {
            const auto [level, inflow] = *pending.begin();
            pending.erase(pending.begin());
            if (level >= goal) {
                ++solution.states;
                stops.add(level, inflow, solution.chance);
                continue;
            }
            graph.solve(level, outcome, released);
            ++solution.levels;
            solution.states += outcome.reached;
            solution.residual = std::max(solution.residual, outcome.residual);
            // All entries, the returns to the entry included.
            const Moments& back = outcome.reentry;
            const double keep = 1 - back.m0;
            if (!(keep > 1e-12)) throw Endless{};
            Moments entry;
            entry.m0 = inflow.m0 / keep;
            entry.m1 = (inflow.m1 + entry.m0 * back.m1) / keep;
            entry.m2 = (inflow.m2 + 2 * entry.m1 * back.m1 + entry.m0 * back.m2) / keep;
            solution.stake += entry.m0 * outcome.stake;
            for (const auto& exit : outcome.exits) pending[level + exit.gain] += Moments::through(entry, exit.moments);
            for (const auto& stopped : outcome.stops) {
                double& chance = stopped.stop == Stop::loss_floor ? solution.chance_loss_floor
                                                                   : solution.chance_table_limit;
                stops.add(level - stopped.deficit, Moments::through(entry, stopped.moments), chance);
            }
        }
    }
    stops.fill(solution);
    if (!(solution.residual <= kTolerance)) throw Inaccurate{solution.residual};
    return solution;
}

}  // namespace ze
