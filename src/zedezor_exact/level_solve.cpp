// Solving a level on its states: the flow from the entry, part by part in
// the order the search left them (level_search.cpp), each part that is more
// than one state solved as one system (level_part.cpp).
#include "level.hpp"

#include <algorithm>

namespace ze {

// balance - bet >= initial_balance - max_loss at this level.
bool LevelGraph::floor_allows(Cents level, const Node& node) const {
    return floor_.allows(level - node.deficit, node.need - node.deficit);
}

bool LevelGraph::stops(Cents level, const Node& node, Stop& stop) const {
    if (!floor_allows(level, node)) {
        stop = Stop::loss_floor;
        return true;
    }
    if (!node.within_table) {
        stop = Stop::table_limit;
        return true;
    }
    return false;
}

Cents LevelGraph::sure_gain(Cents level) const {
    const Node& entry = nodes_.front();  // a part of its own: no move returns to it but as a reentry
    Stop stop;
    if (stops(level, entry, stop) || entry.win != kExit || entry.gain_slot == 0) return 0;
    return static_cast<Cents>(entry.gain_slot) * step_;
}

void LevelGraph::prepare(Workspace& work) const {
    work.ring.assign(ring_, Moments{});
    work.far.assign(far_count_, Moments{});
    work.gains.assign(static_cast<std::size_t>(largest_gain_ / step_) + 1, Moments{});
    work.stopped.assign(static_cast<std::size_t>(largest_deficit_ / step_) + 1, 0.0);
    work.part.assign(largest_part_doubles_, 0.0);
    work.gains_low = work.stopped_low = SIZE_MAX;
    work.gains_high = work.stopped_high = 0;
}

void LevelGraph::solve(Cents level, LevelOutcome& outcome, Workspace& work, Released* released) const {
    outcome.clear();
    work.ring[0] = {1, 0, 0};
    Tally tally;
    const std::size_t n = nodes_.size();
    for (std::size_t i = 0; i < n;) {
        const auto end = static_cast<std::size_t>(nodes_[i].part_end);
        if (end == i + 1) {
            const Moments here = take_flow(i, work);
            if (here.m0 != 0) move<false>(level, i, here, tally, outcome, work, 0, 0);
            hand_on(i, work);
        } else {
            solve_part(level, i, end, tally, outcome, work);
        }
        i = end;
        if (released != nullptr) released->poll();
    }
    outcome.stake = tally.stake;
    outcome.reached = tally.reached;
    // The sums handed over, the slots left zero.
    for (std::size_t k = work.gains_low; k <= work.gains_high && k != SIZE_MAX; ++k) {
        if (work.gains[k].m0 != 0) outcome.exits.push_back({static_cast<Cents>(k) * step_, work.gains[k]});
        work.gains[k] = {};
    }
    if (work.stopped_low != SIZE_MAX) {
        outcome.stops_from = static_cast<Cents>(work.stopped_low);
        outcome.stops.assign(work.stopped.begin() + static_cast<std::ptrdiff_t>(work.stopped_low),
                             work.stopped.begin() + static_cast<std::ptrdiff_t>(work.stopped_high) + 1);
        std::fill(work.stopped.begin() + static_cast<std::ptrdiff_t>(work.stopped_low),
                  work.stopped.begin() + static_cast<std::ptrdiff_t>(work.stopped_high) + 1, 0.0);
    }
    work.gains_low = work.stopped_low = SIZE_MAX;
    work.gains_high = work.stopped_high = 0;
}

// The flow at node `at` goes on: stops, or moves on (into a part not solved
// yet; moves within a larger part are in its system, `skip` them).
template <bool skip>
void LevelGraph::move(Cents level, std::size_t at, const Moments& here, Tally& tally, LevelOutcome& outcome,
                      Workspace& work, std::size_t begin, std::size_t end) const {
    ++tally.reached;
    const Node& node = nodes_[at];
    Stop stop;
    if (stops(level, node, stop)) {
        (stop == Stop::loss_floor ? outcome.at_floor : outcome.at_table) += here;
        outcome.stopped_deficit += here.m0 * static_cast<double>(node.deficit);
        work.stopped[node.deficit_slot] += here.m0;
        work.stopped_low = std::min<std::size_t>(work.stopped_low, node.deficit_slot);
        work.stopped_high = std::max<std::size_t>(work.stopped_high, node.deficit_slot);
        return;
    }
    if (node.win == kPast || node.loss == kPast) throw PastProgression{past_[at], entries_};
    tally.stake += here.m0 * node.stake;
    const Moments won = here.after_spin(win_), lost = here.after_spin(loss_);
    if (node.win == kExit) {
        if (node.gain_slot == 0) {
            outcome.reentry += won;
        } else {
            work.gains[node.gain_slot] += won;
            work.gains_low = std::min<std::size_t>(work.gains_low, node.gain_slot);
            work.gains_high = std::max<std::size_t>(work.gains_high, node.gain_slot);
        }
    } else if (const auto w = static_cast<std::size_t>(node.win); !skip || w < begin || w >= end) {
        flow_into(node.win, (node.reach & kWinFar) != 0, work) += won;
    }
    // a loss never reaches a new high (with a zero stake it stays at this one)
    if (const auto l = static_cast<std::size_t>(node.loss); !skip || l < begin || l >= end)
        flow_into(node.loss, (node.reach & kLossFar) != 0, work) += lost;
}
// solve_part's (level_part.cpp)
template void LevelGraph::move<true>(Cents, std::size_t, const Moments&, Tally&, LevelOutcome&, Workspace&,
                                     std::size_t, std::size_t) const;

}  // namespace ze
