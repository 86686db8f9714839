// Solving a level on its states: the flow from the entry, part by part in
// the order the search left them (level_search.cpp), each part that is more
// than one state solved as one system, within the band its moves span.
#include "level.hpp"

#include <algorithm>
#include <cmath>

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

void LevelGraph::prepare(Workspace& work) const {
    work.ring.assign(ring_, Moments{});
    work.far.assign(far_count_, Moments{});
    work.gains.assign(static_cast<std::size_t>(largest_gain_ / step_) + 1, Moments{});
    work.stopped.assign(static_cast<std::size_t>(largest_deficit_ / step_) + 1, 0.0);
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

// How far from the diagonal the moves within a part reach, in the part's
// own numbering: below it (a move to a later state) and above it.
PartBand LevelGraph::part_band(const std::vector<Node>& nodes, std::size_t begin, std::size_t end) {
    PartBand band;
    for (std::size_t j = begin; j < end; ++j)
        for (const std::int32_t target : {nodes[j].win, nodes[j].loss}) {
            if (target < 0) continue;
            const auto t = static_cast<std::size_t>(target);
            if (t < begin || t >= end) continue;
            band.below = std::max(band.below, t > j ? t - j : 0);
            band.above = std::max(band.above, j > t ? j - t : 0);
        }
    return band;
}

// States that can all reach each other: (I - Q^T) x = inflow, for the three
// moments in turn (each one's inflow takes the one before), by LU kept
// within the band the moves span. Each column of I - Q^T has 1 - (its
// chance of staying) on the diagonal and its chances of moving on within
// the part off it, which sum to no more: the matrix is column diagonally
// dominant, so elimination needs no pivoting (partial pivoting would keep
// every diagonal pivot) and fills nothing outside the band. A part of
// flat betting (one stake, one step up or down) is tridiagonal.
void LevelGraph::solve_part(Cents level, std::size_t begin, std::size_t end, Tally& tally,
                            LevelOutcome& outcome, Workspace& work) const {
    const std::size_t k = end - begin;
    const PartBand band = part_band(nodes_, begin, end);
    const std::size_t lo = band.below, hi = band.above, width = band.width();
    // Row r holds the columns r - lo .. r + hi.
    auto at = [&](std::size_t r, std::size_t c) -> double& { return work.matrix[r * width + (c + lo - r)]; };
    work.matrix.assign(k * width, 0.0);
    work.playing.assign(k, 0);
    for (std::size_t j = 0; j < k; ++j) {
        at(j, j) = 1.0;
        const Node& node = nodes_[begin + j];
        Stop stop;
        work.playing[j] = !stops(level, node, stop);
        if (!work.playing[j]) continue;
        for (const auto& [target, p] : {std::pair{node.win, win_}, std::pair{node.loss, loss_}}) {
            if (target < 0) continue;
            const auto t = static_cast<std::size_t>(target);
            if (t >= begin && t < end) at(t - begin, j) -= p;
        }
    }
    // LU in place
    for (std::size_t c = 0; c < k; ++c) {
        if (!(std::fabs(at(c, c)) > 1e-9)) throw Endless{};
        const std::size_t last_row = std::min(k - 1, c + lo), last_column = std::min(k - 1, c + hi);
        for (std::size_t r = c + 1; r <= last_row; ++r) {
            const double factor = at(r, c) /= at(c, c);
            if (factor != 0)
                for (std::size_t j = c + 1; j <= last_column; ++j) at(r, j) -= factor * at(c, j);
        }
    }
    auto solve_lu = [&](std::vector<double>& x) {
        for (std::size_t c = 0; c < k; ++c)
            for (std::size_t r = c + 1; r <= std::min(k - 1, c + lo); ++r) x[r] -= at(r, c) * x[c];
        for (std::size_t i = k; i-- > 0;) {
            for (std::size_t j = i + 1; j <= std::min(k - 1, i + hi); ++j) x[i] -= at(i, j) * x[j];
            x[i] /= at(i, i);
        }
    };
    // Inflow from inside the part, beyond what the matrix holds: weight(j) for each playing j.
    auto inside = [&](std::vector<double>& rhs, auto weight) {
        for (std::size_t j = 0; j < k; ++j) {
            if (!work.playing[j]) continue;
            const Node& node = nodes_[begin + j];
            for (const auto& [target, p] : {std::pair{node.win, win_}, std::pair{node.loss, loss_}}) {
                if (target < 0) continue;
                const auto t = static_cast<std::size_t>(target);
                if (t >= begin && t < end) rhs[t - begin] += p * weight(j);
            }
        }
    };
    std::vector<double> m0(k), m1(k), m2(k);
    for (std::size_t j = 0; j < k; ++j) {
        const Moments here = take_flow(begin + j, work);
        m0[j] = here.m0, m1[j] = here.m1, m2[j] = here.m2;
    }
    // x = rhs + Q^T x, with one step of refinement: a long part (flat
    // betting's) loses digits to the elimination that the step wins back.
    auto solve = [&](std::vector<double>& x) {
        const std::vector<double> rhs = x;
        solve_lu(x);
        std::vector<double> correction = rhs;
        inside(correction, [&](std::size_t j) { return x[j]; });
        for (std::size_t j = 0; j < k; ++j) correction[j] -= x[j];
        solve_lu(correction);
        for (std::size_t j = 0; j < k; ++j) x[j] += correction[j];
    };
    const std::vector<double> inflow = m0;
    solve(m0);
    inside(m1, [&](std::size_t j) { return m0[j]; });
    solve(m1);
    inside(m2, [&](std::size_t j) { return 2 * m1[j] + m0[j]; });
    solve(m2);
    // How well x = inflow + Q^T x holds for the probabilities.
    std::vector<double> check = inflow;
    inside(check, [&](std::size_t j) { return m0[j]; });
    for (std::size_t j = 0; j < k; ++j)
        outcome.residual =
            std::max(outcome.residual, std::fabs(check[j] - m0[j]) / std::max(1.0, std::fabs(m0[j])));
    for (std::size_t j = 0; j < k; ++j)
        if (m0[j] != 0) move<true>(level, begin + j, {m0[j], m1[j], m2[j]}, tally, outcome, work, begin, end);
    for (std::size_t j = 0; j < k; ++j) hand_on(begin + j, work);
}

}  // namespace ze
