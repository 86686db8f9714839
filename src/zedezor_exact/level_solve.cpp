// Solving a level on its states: the flow from the entry, part by part in
// the order the search left them (level_search.cpp), each part that is more
// than one state solved as one system (level_part.cpp).
#include "level.hpp"

#include <algorithm>

namespace exact {
namespace {

// [low, high] narrowed to its first and last k where `some(k)`: false when there is none.
template <class Some>
bool narrow_to_some(std::size_t& low, std::size_t& high, Some some) {
    for (; low <= high && !some(low); ++low) {}
    for (; high > low && !some(high); --high) {}
    return low <= high;
}

}  // namespace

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
    work.ring.assign(ring_, Flows{});
    work.far.assign(far_count_, Flows{});
    work.gains.assign(gain_slots(), Flows{});
    work.stopped.assign(deficit_slots(), Lanes{});
    work.part.assign(largest_part_doubles_, 0.0);
}

void LevelGraph::solve(const Cents* levels, LevelOutcome* const* outcomes, std::size_t count, Workspace& work,
                       Released* released) const {
    Batch batch;
    batch.count = count;
    batch.win = broadcast(win_), batch.loss = broadcast(loss_);
    batch.lowest = levels[0];
    for (std::size_t l = 0; l < kLanes; ++l) {
        batch.level[l] = levels[l < count ? l : 0];
        batch.lowest = std::min(batch.lowest, batch.level[l]);
    }
    for (std::size_t l = 0; l < count; ++l) {
        outcomes[l]->clear();
        set_lane(work.ring[0].m0, l, 1.0);
    }
    Tally tally;
    StopTally stop_sums;
    const std::size_t n = nodes_.size();
    for (std::size_t i = 0; i < n;) {
        if ((nodes_[i].flags & kBeginsPart) == 0) {
            i = walk(batch, i, std::min(n, i + kWalkLength), tally, stop_sums, work);
        } else {
            const auto end = static_cast<std::size_t>(part_end_[i]);
            solve_part(batch, i, end, tally, stop_sums, outcomes, work);
            i = end;
        }
        if (released != nullptr) released->poll();
    }
    // The sums handed over, the slots left zero.
    for (std::size_t l = 0; l < count; ++l) {
        LevelOutcome& outcome = *outcomes[l];
        outcome.stake = tally.stake[l];
        outcome.reached = static_cast<std::size_t>(-tally.unreached[l]);
        outcome.at_floor = in_lane(stop_sums.at_floor, l);
        outcome.at_table = in_lane(stop_sums.at_table, l);
        outcome.stopped_deficit = stop_sums.stopped_deficit[l];
    }
    if (tally.gains_low == 0) {
        for (std::size_t l = 0; l < count; ++l) outcomes[l]->reentry = in_lane(work.gains[0], l);
        work.gains[0] = {};
    }
    // The wins to new highs, each lane's from its lowest to its highest
    // (a gain too improbable for a double is none: all three moments zero).
    const std::size_t gains_low = std::max<std::size_t>(tally.gains_low, 1);
    for (std::size_t l = 0; l < count && tally.gains_low != SIZE_MAX; ++l) {
        std::size_t low = gains_low, high = tally.gains_high;
        if (!narrow_to_some(low, high, [&](std::size_t k) { return work.gains[k].m0[l] != 0; })) continue;
        MomentsBySteps& exits = outcomes[l]->exits;
        exits.from = static_cast<Cents>(low);
        exits.resize(high - low + 1);
        for (std::size_t k = low; k <= high; ++k) {
            const Moments moments = in_lane(work.gains[k], l);
            const bool some = moments.m0 != 0;
            exits.m0[k - low] = some ? moments.m0 : 0;
            exits.m1[k - low] = some ? moments.m1 : 0;
            exits.m2[k - low] = some ? moments.m2 : 0;
        }
    }
    for (std::size_t k = gains_low; k <= tally.gains_high && tally.gains_low != SIZE_MAX; ++k) work.gains[k] = {};
    for (std::size_t l = 0; l < count; ++l) {
        std::size_t low = stop_sums.low, high = stop_sums.high;
        if (low == SIZE_MAX || !narrow_to_some(low, high, [&](std::size_t k) { return work.stopped[k][l] != 0; }))
            continue;
        LevelOutcome& outcome = *outcomes[l];
        outcome.stops_from = static_cast<Cents>(low);
        outcome.stops.resize(high - low + 1);
        for (std::size_t k = low; k <= high; ++k) outcome.stops[k - low] = work.stopped[k][l];
    }
    for (std::size_t k = stop_sums.low; k <= stop_sums.high && k != SIZE_MAX; ++k) work.stopped[k] = Lanes{};
}

// The lanes of `live` that stop at `node`, by their reason: stops() lane by
// lane, with no branch on the floor's answer, which changes from lane to lane.
ZE_INLINE LevelGraph::Stopping LevelGraph::stopping(const Batch& batch, const Node& node, const LaneMask& live) const {
    std::int64_t allowed[kLanes];
    for (std::size_t l = 0; l < kLanes; ++l) allowed[l] = lane_of(floor_allows(batch.level[l], node));
    const LaneMask by_floor = mask_of(allowed);
    Stopping lanes;
    lanes.at_floor = live & ~by_floor;
    if ((node.flags & kOffTable) != 0) lanes.at_table = live & by_floor;
    lanes.either = lanes.at_floor | lanes.at_table;
    return lanes;
}

// The flow at node `at` goes on: stops, or moves on (into a part not solved
// yet; moves within a larger part are in its system, `skip` them). A lane
// whose probability is zero there is not reached: it adds nothing, as its
// level alone would not come by.
template <bool skip>
ZE_INLINE void LevelGraph::move(const Batch& batch, std::size_t at, Flows here, Tally& tally, StopTally& stop_sums,
                                Workspace& work, std::size_t begin, std::size_t end) const {
    const Node& node = nodes_[at];
    const Bet& bet = bets_[node.bet];
    LaneMask moving = nonzero(here.m0);
    tally.unreached += moving;
    // (at the lowest level's balance, the floor allows the bet at every level)
    if ((node.flags & kOffTable) != 0 || !floor_.allows_from(batch.lowest - deficit(node), bet.cents)) {
        if (const Stopping lanes = stopping(batch, node, moving); any(lanes.either)) {
            stop_sums.at_floor += {only(lanes.at_floor, here.m0), only(lanes.at_floor, here.m1),
                                   only(lanes.at_floor, here.m2)};
            if ((node.flags & kOffTable) != 0)  // (no lane stops at the table limit elsewhere)
                stop_sums.at_table += {only(lanes.at_table, here.m0), only(lanes.at_table, here.m1),
                                       only(lanes.at_table, here.m2)};
            const Lanes ends = only(lanes.either, here.m0);
            stop_sums.stopped_deficit += ends * broadcast(static_cast<double>(deficit(node)));
            work.stopped[node.deficit_slot] += ends;
            stop_sums.low = std::min<std::size_t>(stop_sums.low, node.deficit_slot);
            stop_sums.high = std::max<std::size_t>(stop_sums.high, node.deficit_slot);
            moving = moving & ~lanes.either;
            if (!any(moving)) return;
        }
    }
    here = {only(moving, here.m0), only(moving, here.m1), only(moving, here.m2)};
    if (node.win == kPast || node.loss == kPast) throw PastProgression{past_[at], entries_};
    tally.stake += here.m0 * broadcast(bet.stake);
    const Flows won = here.after_spin(batch.win), lost = here.after_spin(batch.loss);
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

// The flows a part's solve found for one lane, moved on from its states.
ZE_INLINE void LevelGraph::part_moves(const Batch& batch, std::size_t lane, std::size_t begin, std::size_t end,
                                      const PartFlows& x, Tally& tally, StopTally& stop_sums,
                                      Workspace& work) const {
    std::int64_t lanes[kLanes] = {};
    lanes[lane] = lane_of(true);
    const LaneMask mine = mask_of(lanes);  // (a lane set by its number would go through memory)
    for (std::size_t j = 0; j < end - begin; ++j) {
        if (x.m0[j] == 0) continue;
        // this lane's flow, none in the others
        const Flows alone{only(mine, broadcast(x.m0[j])), only(mine, broadcast(x.m1[j])),
                          only(mine, broadcast(x.m2[j]))};
        move<true>(batch, begin + j, alone, tally, stop_sums, work, begin, end);
    }
}

// The single-state parts from node i on, up to a larger part or `last`:
// where it stopped. The loop calls nothing that returns, so that the sums
// that run through it stay in registers; a sum in memory would be stored
// and loaded again at every node, a chain of latencies from node to node.
ZE_INLINE std::size_t LevelGraph::walk_nodes(const Batch& batch, std::size_t i, std::size_t last, Tally& tally,
                                             StopTally& stop_sums, Workspace& work) const {
    Tally here_on = tally;
    for (; i < last && (nodes_[i].flags & kBeginsPart) == 0; ++i) {
        if (const Flows here = take_flow(i, work); any(nonzero(here.m0)))
            move<false>(batch, i, here, here_on, stop_sums, work, 0, 0);
        hand_on(i, work);
    }
    tally = here_on;
    return i;
}

std::size_t LevelGraph::walk_baseline(const Batch& batch, std::size_t i, std::size_t last, Tally& tally,
                                      StopTally& stop_sums, Workspace& work) const {
    return walk_nodes(batch, i, last, tally, stop_sums, work);
}

#if ZE_WIDE_LANES
std::size_t LevelGraph::walk_wide(const Batch& batch, std::size_t i, std::size_t last, Tally& tally,
                                  StopTally& stop_sums, Workspace& work) const {
    return walk_nodes(batch, i, last, tally, stop_sums, work);
}
#endif

std::size_t LevelGraph::walk(const Batch& batch, std::size_t i, std::size_t last, Tally& tally, StopTally& stop_sums,
                             Workspace& work) const {
#if ZE_WIDE_LANES
    if (wide_lanes()) return walk_wide(batch, i, last, tally, stop_sums, work);
#endif
    return walk_baseline(batch, i, last, tally, stop_sums, work);
}

void LevelGraph::part_moves_baseline(const Batch& batch, std::size_t lane, std::size_t begin, std::size_t end,
                                     const PartFlows& x, Tally& tally, StopTally& stop_sums, Workspace& work) const {
    part_moves(batch, lane, begin, end, x, tally, stop_sums, work);
}

#if ZE_WIDE_LANES
void LevelGraph::part_moves_wide(const Batch& batch, std::size_t lane, std::size_t begin, std::size_t end,
                                 const PartFlows& x, Tally& tally, StopTally& stop_sums, Workspace& work) const {
    part_moves(batch, lane, begin, end, x, tally, stop_sums, work);
}
#endif

void LevelGraph::moves_from_part(const Batch& batch, std::size_t lane, std::size_t begin, std::size_t end,
                                 const PartFlows& x, Tally& tally, StopTally& stop_sums, Workspace& work) const {
#if ZE_WIDE_LANES
    if (wide_lanes()) return part_moves_wide(batch, lane, begin, end, x, tally, stop_sums, work);
#endif
    part_moves_baseline(batch, lane, begin, end, x, tally, stop_sums, work);
}

}  // namespace exact
