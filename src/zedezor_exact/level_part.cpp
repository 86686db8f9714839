// Solving a part of a level that is more than one state: its states can
// all reach each other, so their flows are one linear system, solved
// within the band its moves span.
#include "level.hpp"

#include <algorithm>
#include <cmath>

namespace ze {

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
