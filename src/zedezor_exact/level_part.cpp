// Solving a part of a level that is more than one state: its states can
// all reach each other, so their flows are one linear system, solved
// within the band its moves span.
//
// The system is (I - Q^T) x = inflow for each of the three moments, where
// row t of Q^T holds the chances of the moves within the part into state t.
// Q^T and the factors of I - Q^T are kept row by row within the band, in
// the workspace, with zeros around every row and every vector, so that no
// loop needs a bound but the part's size: the zeros add nothing. A
// tridiagonal part (flat betting's, thousands of states long) has its loops
// written for its band, carrying the row before in registers; any other
// band runs loops over its widths.
#include "level.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

namespace exact {
namespace {

// The vectors a part's solve holds: the three inflows, the three moments,
// and a step of refinement.
constexpr std::size_t kPartVectors = 7;

// The band of a tridiagonal part, known at compile time (PartBand: any band).
struct Tridiagonal {
    static constexpr std::size_t below = 1, above = 1;
};

// Where a part's numbers lie in Workspace::part: Q^T, then the factors, in
// k rows of the band's width (row r holds the columns r - below .. r +
// above) and `below` rows of zeros after them that the elimination may
// touch; the vectors, each of k values with `below` zeros before them and
// `above` after; and 1 / pivot for each row, as two doubles.
template <class Band>
struct Layout {
    Band band;
    std::size_t k, width, band_doubles, stride;
    Layout(const Band& b, std::size_t size)
        : band(b), k(size), width(b.below + b.above + 1), band_doubles((size + b.below) * width),
          stride(b.below + size + b.above) {}
    std::size_t doubles() const { return 2 * band_doubles + kPartVectors * stride + 2 * k; }
};

// Row r of a band times x (x[r] the vector's value at row r).
template <class Band>
double row_times(const double* row, const double* x, const Band& band) {
    const double* from = x - band.below;
    double sum = row[0] * from[0];
    for (std::size_t d = 1; d < band.below + band.above + 1; ++d) sum += row[d] * from[d];
    return sum;
}

// 1 / pivot as high + low, low from the exact remainder 1 - pivot * high
// (Dekker's product: no fused multiply-add needed). x * high + x * low is
// as near to x / pivot as the division, without its latency in the
// backward sweep's chain; x * high alone would be off by the same relative
// amount at every row where the pivots have settled to one value, an error
// that adds up along a long part.
void reciprocal(double pivot, double* out) {
    const double high = 1 / pivot;
    constexpr double kSplit = 134217729.0;  // 2^27 + 1
    const double ps = kSplit * pivot, hs = kSplit * high;
    const double p_high = ps - (ps - pivot), p_low = pivot - p_high;
    const double h_high = hs - (hs - high), h_low = high - h_high;
    const double product = pivot * high;
    const double error = ((p_high * h_high - product) + p_high * h_low + p_low * h_high) + p_low * h_low;
    out[0] = high;
    out[1] = ((1 - product) - error) * high;
}

// I - Q^T as L (unit lower, its multipliers below the diagonal) times U
// (above it, with 1 / pivot in `recip`). Each column of I - Q^T has 1 - (its
// chance of staying) on the diagonal and its chances of moving on within
// the part off it, which sum to no more: the matrix is column diagonally
// dominant, so elimination needs no pivoting (partial pivoting would keep
// every diagonal pivot) and fills nothing outside the band.
// The elimination's chain of divisions leaves room for the forward sweep of
// a first right-hand side, L y = b, which it runs alongside (y in `x`).
template <class Band>
void factor(const double* chances, double* lu, double* recip, const Layout<Band>& l, const double* b, double* x) {
    const std::size_t lo = l.band.below, hi = l.band.above, w = l.width;
    if constexpr (std::is_same_v<Band, Tridiagonal>) {
        // Rows: [0] column r - 1, [1] r, [2] r + 1; the entries above the
        // diagonal stay. Along a run of equal rows (flat betting's, away
        // from its ends) the pivots settle to one value within some dozens
        // of rows; from there on each step would repeat the one before
        // exactly, so it is taken over, division and all.
        double pivot = 1 - chances[1], y = b[0];
        double last_pivot = 0, multiplier = 0, high = 0, low = 0;
        lu[0] = 0;  // no row before the first
        for (std::size_t c = 0; c < l.k; ++c) {
            if (!(std::fabs(pivot) > 1e-9)) throw Endless{};
            x[c] = y;
            const double *const row = chances + c * w, *const next = row + w;
            const double right = -row[2];
            lu[c * w + 2] = right;
            if (!(c > 0 && pivot == last_pivot && next[0] == row[0] && next[1] == row[1] &&
                  row[2] == chances[(c - 1) * w + 2])) {
                double both[2];
                reciprocal(pivot, both);
                high = both[0], low = both[1];
                multiplier = -next[0] / pivot;
                last_pivot = pivot;
                pivot = (1 - next[1]) - multiplier * right;
            }
            recip[2 * c] = high, recip[2 * c + 1] = low;
            lu[(c + 1) * w] = multiplier;
            y = b[c + 1] - multiplier * y;  // (b[k], in the zeros after b, unused)
        }
    } else {
        for (std::size_t i = 0; i < l.k * w; ++i) lu[i] = -chances[i];
        std::fill(lu + l.k * w, lu + l.band_doubles, 0.0);
        for (std::size_t r = 0; r < l.k; ++r) lu[r * w + lo] += 1;
        for (std::size_t c = 0; c < l.k; ++c) {
            const double* pivot_row = lu + c * w + lo;  // [0] the diagonal, [j] column c + j
            const double pivot = pivot_row[0];
            if (!(std::fabs(pivot) > 1e-9)) throw Endless{};
            // row c's multipliers are final: its forward step
            const double* before = x + c - lo;  // reaches into the zeros before x
            double sum = b[c];
            for (std::size_t d = 0; d < lo; ++d) sum -= lu[c * w + d] * before[d];
            x[c] = sum;
            for (std::size_t d = 1; d <= lo; ++d) {
                double* row = lu + (c + d) * w + lo - d;  // row c + d, [0] column c
                const double multiplier = row[0] / pivot;
                row[0] = multiplier;
                for (std::size_t j = 1; j <= hi; ++j) row[j] -= multiplier * pivot_row[j];
            }
            reciprocal(pivot, recip + 2 * c);
        }
    }
}

// U x = y for N right-hand sides at once, their chains of dependence side
// by side, y given in x. Each x ends holding its solution; `solved(r,
// values)` sees row r's as the sweep finds them, from the last row up.
template <std::size_t N, class Band, class Solved>
void backward(const double* lu, const double* recip, const Layout<Band>& l, const std::array<double*, N>& x,
              Solved solved) {
    const std::size_t lo = l.band.below, hi = l.band.above, w = l.width;
    if constexpr (std::is_same_v<Band, Tridiagonal>) {
        std::array<double, N> near{};  // the row after
        for (std::size_t r = l.k; r-- > 0;) {
            const double right = lu[r * w + 2], high = recip[2 * r], low = recip[2 * r + 1];
            for (std::size_t n = 0; n < N; ++n) {
                const double sum = x[n][r] - right * near[n];
                x[n][r] = near[n] = sum * high + sum * low;
            }
            solved(r, near);
        }
    } else {
        for (std::size_t r = l.k; r-- > 0;) {
            const double* row = lu + r * w + lo;
            std::array<double, N> value;
            for (std::size_t n = 0; n < N; ++n) {
                double sum = x[n][r];
                for (std::size_t j = 1; j <= hi; ++j) sum -= row[j] * x[n][r + j];
                x[n][r] = value[n] = sum * recip[2 * r] + sum * recip[2 * r + 1];
            }
            solved(r, value);
        }
    }
}

// L U x = rhs, as above; `rhs(r, values)` gives row r's right-hand sides,
// and may read any row of vectors other than x.
template <std::size_t N, class Band, class Rhs, class Solved>
void solve_factored(const double* lu, const double* recip, const Layout<Band>& l, const std::array<double*, N>& x,
                    Rhs rhs, Solved solved) {
    const std::size_t lo = l.band.below, w = l.width;
    // L y = rhs, y kept in x
    if constexpr (std::is_same_v<Band, Tridiagonal>) {
        std::array<double, N> before{};  // the row before
        for (std::size_t r = 0; r < l.k; ++r) {
            std::array<double, N> value;
            rhs(r, value);
            const double multiplier = lu[r * w];
            for (std::size_t n = 0; n < N; ++n) x[n][r] = before[n] = value[n] - multiplier * before[n];
        }
    } else {
        for (std::size_t r = 0; r < l.k; ++r) {
            std::array<double, N> value;
            rhs(r, value);
            const double* row = lu + r * w;  // [0] column r - lo
            for (std::size_t n = 0; n < N; ++n) {
                const double* before = x[n] + r - lo;  // reaches into the zeros before the vector
                double sum = value[n];
                for (std::size_t d = 0; d < lo; ++d) sum -= row[d] * before[d];
                x[n][r] = sum;
            }
        }
    }
    backward(lu, recip, l, x, solved);
}

}  // namespace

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

namespace {
// Whether a part takes the tridiagonal loops. A short one (the
// progressions' two-state cycles) gains nothing by them and runs the
// general loops, which keeps those at work on every solve: no progression
// yet makes a part with a wider band.
bool as_tridiagonal(std::size_t size, const PartBand& band) {
    return size >= 16 && band.below <= 1 && band.above <= 1;
}
}  // namespace

std::size_t LevelGraph::part_doubles(std::size_t size, const PartBand& band) {
    return as_tridiagonal(size, band) ? Layout<Tridiagonal>({}, size).doubles()
                                      : Layout<PartBand>(band, size).doubles();
}

// Each level's system is its own (its floor stops other states), so the
// levels side by side are solved one after the other, each taking its
// inflows and moving on in its own lane.
void LevelGraph::solve_part(const Batch& batch, std::size_t begin, std::size_t end, Tally& tally, StopTally& stop_sums,
                            LevelOutcome* const* outcomes, Workspace& work) const {
    const PartBand band = part_band(nodes_, begin, end);
    const bool tridiagonal = as_tridiagonal(end - begin, band);
    for (std::size_t lane = 0; lane < batch.count; ++lane) {
        if (tridiagonal)
            solve_banded(Tridiagonal{}, batch, lane, begin, end, tally, stop_sums, *outcomes[lane], work);
        else
            solve_banded(band, batch, lane, begin, end, tally, stop_sums, *outcomes[lane], work);
    }
    for (std::size_t i = begin; i < end; ++i) hand_on(i, work);
}

// x = inflow + Q^T x for the three moments, each inflow taking the moment
// before (a spin adds m0 to m1, and 2 m1 + m0 to m2), each solved with one
// step of refinement: a long part (flat betting's) loses digits to the
// elimination that the step wins back. The step's right-hand side is the
// residual of the solution so far; the next moment's first solve, from
// that solution too, shares its sweeps, and its own step corrects it for
// the step it did not see.
template <class Band>
void LevelGraph::solve_banded(const Band& band, const Batch& batch, std::size_t lane, std::size_t begin,
                              std::size_t end, Tally& tally, StopTally& stop_sums, LevelOutcome& outcome,
                              Workspace& work) const {
    const Cents level = batch.level[lane];
    const Layout<Band> l(band, end - begin);
    const std::size_t k = l.k, lo = band.below, w = l.width;
    if (work.part.size() < l.doubles()) work.part.resize(l.doubles());
    double* const chances = work.part.data();
    double* const lu = chances + l.band_doubles;
    std::array<double*, kPartVectors> v;
    for (std::size_t n = 0; n < kPartVectors; ++n) {
        v[n] = lu + l.band_doubles + n * l.stride + lo;
        std::fill(v[n] - lo, v[n], 0.0);
        std::fill(v[n] + k, v[n] + k + band.above, 0.0);
    }
    double* const recip = lu + l.band_doubles + kPartVectors * l.stride;
    double *const b0 = v[0], *const b1 = v[1], *const b2 = v[2];
    double *const x0 = v[3], *const x1 = v[4], *const x2 = v[5], *const step = v[6];

    std::fill(chances, chances + l.band_doubles, 0.0);
    for (std::size_t j = 0; j < k; ++j) {
        Flows& here = work.ring[(begin + j) & (ring_ - 1)];  // this lane's inflow, taken
        const Moments inflow = in_lane(here, lane);
        b0[j] = inflow.m0, b1[j] = inflow.m1, b2[j] = inflow.m2;
        set_lane(here.m0, lane, 0.0), set_lane(here.m1, lane, 0.0), set_lane(here.m2, lane, 0.0);
        const Node& node = nodes_[begin + j];
        Stop stop;
        if (stops(level, node, stop)) continue;
        // row t, column j; t wraps past k for a target outside the part (kExit and kPast too)
        const std::size_t win = static_cast<std::size_t>(node.win) - begin;
        const std::size_t loss = static_cast<std::size_t>(node.loss) - begin;
        if (win < k) chances[win * w + lo + j - win] += win_;
        if (loss < k) chances[loss * w + lo + j - loss] += loss_;
    }
    factor(chances, lu, recip, l, b0, x0);
    backward<1>(lu, recip, l, {x0}, [](std::size_t, const auto&) {});

    auto inside = [&](std::size_t r, const double* x) { return row_times(chances + r * w, x + r, band); };
    // m0's step; m1 from m0 so far
    solve_factored<2>(
        lu, recip, l, {step, x1},
        [&](std::size_t r, std::array<double, 2>& rhs) {
            const double q0 = inside(r, x0);
            rhs[0] = b0[r] + q0 - x0[r];
            rhs[1] = b1[r] + q0;
        },
        [&](std::size_t r, const std::array<double, 2>& solved) { x0[r] += solved[0]; });
    // m1's step; m2 from m1 so far
    solve_factored<2>(
        lu, recip, l, {step, x2},
        [&](std::size_t r, std::array<double, 2>& rhs) {
            const double q0 = inside(r, x0), q1 = inside(r, x1);
            rhs[0] = b1[r] + q0 + q1 - x1[r];
            rhs[1] = b2[r] + 2 * q1 + q0;
        },
        [&](std::size_t r, const std::array<double, 2>& solved) { x1[r] += solved[0]; });
    // m2's step, and how well x = inflow + Q^T x holds for the probabilities
    double residual = outcome.residual;
    solve_factored<1>(
        lu, recip, l, {step},
        [&](std::size_t r, std::array<double, 1>& rhs) {
            const double q0 = inside(r, x0), q1 = inside(r, x1), q2 = inside(r, x2);
            rhs[0] = b2[r] + 2 * q1 + q0 + q2 - x2[r];
            const double error = std::fabs(b0[r] + q0 - x0[r]), scale = std::max(1.0, std::fabs(x0[r]));
            if (error > residual * scale) residual = std::max(residual, error / scale);
        },
        [&](std::size_t r, const std::array<double, 1>& solved) { x2[r] += solved[0]; });
    outcome.residual = residual;

    moves_from_part(batch, lane, begin, end, {x0, x1, x2}, tally, stop_sums, work);
}

}  // namespace exact
