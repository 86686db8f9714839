// Solving a level on its states: the flow from the entry, part by part in
// the order the search left them (level_search.cpp), each part that is more
// than one state solved as one system (level_part.cpp).
#include "level.hpp"

#include <algorithm>

namespace ze {

// balance - bet >= initial_balance - max_loss at this level.
bool LevelGraph::floor_allows(Cents level, const Node& node) const {
    return floor_.allows(level - deficit(node), bets_[node.bet].cents);
}

bool LevelGraph::stops(Cents level, const Node& node, Stop& stop) const {
    if (!floor_allows(level, node)) {
        stop = Stop::loss_floor;
        return true;
    }
    if ((node.flags & kOffTable) != 0) {
        stop = Stop::table_limit;
        return true;
    }
    return false;
}

Cents LevelGraph::sure_gain(Cents level) const {
    const Node& entry = nodes_.front();  // a part of its own: no move returns to it but as a reentry
    Stop stop;
    if (stops(level, entry, stop) || entry.win >= kExit || entry.win == kPast) return 0;
    return static_cast<Cents>(gain_slot(entry.win)) * step_;
}

void LevelGraph::prepare(Workspace& work) const {
    work.ring.assign(ring_, Moments{});
    work.far.assign(far_count_, Moments{});
    work.gains.assign(static_cast<std::size_t>(largest_gain_ / step_) + 1, Moments{});
    work.stopped.assign(static_cast<std::size_t>(largest_deficit_ / step_) + 1, 0.0);
    work.part.assign(largest_part_doubles_, 0.0);
}

void LevelGraph::solve(Cents level, LevelOutcome& outcome, Workspace& work, Released* released) const {
    outcome.clear();
    work.ring[0] = {1, 0, 0};
    Tally tally;
    const std::size_t n = nodes_.size();
    for (std::size_t i = 0; i < n;) {
        if ((nodes_[i].flags & kBeginsPart) == 0) {
            i = walk(level, i, std::min(n, i + kWalkLength), tally, work);
        } else {
            const auto end = static_cast<std::size_t>(part_end_[i]);
            solve_part(level, i, end, tally, outcome, work);
            i = end;
        }
        if (released != nullptr) released->poll();
    }
    outcome.stake = tally.stake;
    outcome.reached = tally.reached;
    outcome.at_floor = tally.at_floor;
    outcome.at_table = tally.at_table;
    outcome.stopped_deficit = tally.stopped_deficit;
    // The sums handed over, the slots left zero.
    for (std::size_t k = tally.gains_low; k <= tally.gains_high && k != SIZE_MAX; ++k) {
        if (k == 0)
            outcome.reentry = work.gains[0];
        else if (work.gains[k].m0 != 0)
            outcome.exits.push_back({static_cast<Cents>(k) * step_, work.gains[k]});
        work.gains[k] = {};
    }
    if (tally.stopped_low != SIZE_MAX) {
        const auto low = static_cast<std::ptrdiff_t>(tally.stopped_low);
        const auto high = static_cast<std::ptrdiff_t>(tally.stopped_high) + 1;
        outcome.stops_from = static_cast<Cents>(tally.stopped_low);
        outcome.stops.assign(work.stopped.begin() + low, work.stopped.begin() + high);
        std::fill(work.stopped.begin() + low, work.stopped.begin() + high, 0.0);
    }
}

// The single-state parts from node i on, up to a larger part or `last`:
// where it stopped. The loop calls nothing that returns, so that the sums
// that run through it stay in registers; a sum in memory would be stored
// and loaded again at every node, a chain of latencies from node to node.
std::size_t LevelGraph::walk(Cents level, std::size_t i, std::size_t last, Tally& tally, Workspace& work) const {
    Tally here_on = tally;
    for (; i < last && (nodes_[i].flags & kBeginsPart) == 0; ++i) {
        if (const Moments here = take_flow(i, work); here.m0 != 0) move<false>(level, i, here, here_on, work, 0, 0);
        hand_on(i, work);
    }
    tally = here_on;
    return i;
}

// The flow at node `at` goes on: stops, or moves on (into a part not solved
// yet; moves within a larger part are in its system, `skip` them).
template <bool skip>
void LevelGraph::move(Cents level, std::size_t at, const Moments& here, Tally& tally, Workspace& work,
                      std::size_t begin, std::size_t end) const {
    ++tally.reached;
    const Node& node = nodes_[at];
    Stop stop;
    if (stops(level, node, stop)) {
        // (each sum named, not one chosen by reference, which would keep the
        // whole tally in memory rather than in registers)
        if (stop == Stop::loss_floor)
            tally.at_floor += here;
        else
            tally.at_table += here;
        tally.stopped_deficit += here.m0 * static_cast<double>(deficit(node));
        work.stopped[node.deficit_slot] += here.m0;
        tally.stopped_low = std::min<std::size_t>(tally.stopped_low, node.deficit_slot);
        tally.stopped_high = std::max<std::size_t>(tally.stopped_high, node.deficit_slot);
        return;
    }
    if (node.win == kPast || node.loss == kPast) throw PastProgression{past_[at], entries_};
    tally.stake += here.m0 * bets_[node.bet].stake;
    const Moments won = here.after_spin(win_), lost = here.after_spin(loss_);
    if (node.win < 0) {  // a win to a new high, or back to the entry (slot 0)
        const std::size_t slot = gain_slot(node.win);
        work.gains[slot] += won;
        tally.gains_low = std::min(tally.gains_low, slot);
        tally.gains_high = std::max(tally.gains_high, slot);
    } else if (const auto w = static_cast<std::size_t>(node.win); !skip || w < begin || w >= end) {
        flow_into(w, (node.flags & kWinFar) != 0, work) += won;
    }
    // a loss never reaches a new high (with a zero stake it stays at this one)
    if (const auto l = static_cast<std::size_t>(node.loss); !skip || l < begin || l >= end)
        flow_into(l, (node.flags & kLossFar) != 0, work) += lost;
}
// solve_part's (level_part.cpp)
template void LevelGraph::move<true>(Cents, std::size_t, const Moments&, Tally&, Workspace&, std::size_t,
                                     std::size_t) const;

}  // namespace ze
