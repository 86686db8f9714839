// Exploration of the reachable states and their solution, in one pass.
//
// Tarjan's algorithm finds the strongly connected parts of the chain in an
// order where every part comes after all the parts it can move to, which is
// the order in which their equations can be solved: each part only needs the
// values of parts already solved. States are discovered as the search first
// reaches them, so nothing beyond the reachable chain is ever built.
#include "chain.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace ze {
namespace {

using Session = model::Session<model::Doubles>;

// A spin wins on the eighteen numbers of the pair, of 37.
constexpr double kWin = 18.0 / 37.0;
constexpr double kLoss = 19.0 / 37.0;

constexpr std::uint32_t kNone = UINT32_MAX;

// What a session carries from one spin to the next.
struct Key {
    double balance, last_balance, bet_amount;
    Py_ssize_t counter;
    bool operator==(const Key&) const = default;  // by value: -0.0 is 0.0
};

std::uint64_t mix(std::uint64_t h, std::uint64_t value) {
    h ^= value + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= h >> 31;
    h *= 0xbf58476d1ce4e5b9ULL;
    return h;
}
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x + 0.0); }  // -0.0 hashes as 0.0
std::uint64_t hash(const Key& key) {
    std::uint64_t h = mix(0, bits(key.balance));
    h = mix(h, bits(key.last_balance));
    h = mix(h, bits(key.bet_amount));
    return mix(h, static_cast<std::uint64_t>(key.counter));
}

// The states found so far, numbered in the order found; open addressing
// over their numbers keeps the table at 8 to 16 bytes per state.
class StateTable {
public:
    explicit StateTable(std::size_t limit) : limit_(limit), slots_(1024, kNone) {}

    std::size_t size() const { return keys_.size(); }
    const Key& key(std::uint32_t id) const { return keys_[id]; }

    // The number of `key`, adding it when new; `added` tells which.
    std::uint32_t find_or_add(const Key& key, bool& added) {
        std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash(key) & mask;; at = (at + 1) & mask) {
            const std::uint32_t id = slots_[at];
            if (id == kNone) break;
            if (keys_[id] == key) {
                added = false;
                return id;
            }
        }
        if (keys_.size() >= limit_) throw TooManyStates{limit_};
        const auto id = static_cast<std::uint32_t>(keys_.size());
        keys_.push_back(key);
        if (2 * keys_.size() > slots_.size()) grow();
        mask = slots_.size() - 1;
        std::size_t at = hash(key) & mask;
        while (slots_[at] != kNone) at = (at + 1) & mask;
        slots_[at] = id;
        added = true;
        return id;
    }

private:
    void grow() {
        std::vector<std::uint32_t> slots(2 * slots_.size(), kNone);
        const std::size_t mask = slots.size() - 1;
        for (std::uint32_t id = 0; id < keys_.size() - 1; ++id) {
            std::size_t at = hash(keys_[id]) & mask;
            while (slots[at] != kNone) at = (at + 1) & mask;
            slots[at] = id;
        }
        slots_ = std::move(slots);
    }

    std::size_t limit_;
    std::vector<Key> keys_;
    std::vector<std::uint32_t> slots_;
};

// chance, spins, stake, final balance
using Values = std::array<double, 4>;

class Chain {
public:
    Chain(const Amounts& amounts, std::size_t max_states)
        : amounts_(amounts),
          start_(amounts.base_unit, amounts.initial_balance, amounts.goal, amounts.max_loss,
                 amounts.progression),
          table_(max_states) {}

    Solution run() {
        bool added = false;
        visit(table_.find_or_add(key_of(start_), added));
        while (!frames_.empty()) {
            Frame& frame = frames_.back();
            const std::uint32_t v = frame.state;
            if (frame.next < 2 && win_[v] != kNone) {
                const std::uint32_t u = frame.next++ == 0 ? win_[v] : loss_[v];
                if (order_[u] == kNone)
                    visit(u);  // invalidates `frame`
                else if (on_stack_[u])
                    low_[v] = std::min(low_[v], order_[u]);
                continue;
            }
            frames_.pop_back();
            if (low_[v] == order_[v]) solve_part(v);
            if (!frames_.empty()) {
                const std::uint32_t parent = frames_.back().state;
                low_[parent] = std::min(low_[parent], low_[v]);
            }
        }
        Solution solution;
        const Values& start = values_[0];
        solution.figures = {start[0], start[1], start[2], start[3]};
        solution.states = table_.size();
        solution.residual = residual();
        solution.largest_part = largest_part_;
        if (!(solution.residual <= kTolerance)) throw Inaccurate{solution.residual};
        return solution;
    }

private:
    struct Frame {
        std::uint32_t state;
        std::uint8_t next;  // the successor to look at next: 0 win, 1 loss
    };

    static Key key_of(const Session& s) { return {s.balance, s.last_balance, s.bet_amount, s.counter}; }

    Session session_at(const Key& key) const {
        Session session = start_;
        session.balance = key.balance;
        session.last_balance = key.last_balance;
        session.bet_amount = key.bet_amount;
        session.counter = key.counter;
        return session;
    }

    // Whether the session plays another spin: the simulator's two limits,
    // then, when one is given, the live run's table limit on the per-street
    // stake round(bet_amount / 6, 2).
    bool plays(const Session& s) const {
        if (!s.goal_ahead() || !s.floor_allows_bet()) return false;
        if (amounts_.table_limit && !(model::round2(s.bet_amount / 6) <= *amounts_.table_limit)) return false;
        return true;
    }

    Key after_spin(Session s, bool won) const {
        s.place_bet();
        try {
            s.settle(won);
        } catch (const pyframe::Failure&) {
            // The settlement looked past the end of the progression: the
            // simulator fails there with IndexError.
            if (!PyErr_ExceptionMatches(PyExc_IndexError)) throw;
            PyErr_Clear();
            const std::size_t entries = amounts_.progression == model::Progression::martingale
                                            ? model::kMartingale.size()
                                            : model::kFibonacci.size();
            throw PastProgression{s.counter, entries};
        }
        return key_of(s);
    }

    // Numbers the state, finds its successors and starts its search frame.
    void visit(std::uint32_t v) {
        grow();
        order_[v] = low_[v] = next_order_++;
        stack_.push_back(v);
        on_stack_[v] = 1;
        const Session s = session_at(table_.key(v));
        if (plays(s)) {
            if (s.bet_amount == 0) throw ZeroStake{};
            const Key won = after_spin(s, true), lost = after_spin(s, false);
            bool added = false;
            const std::uint32_t w = table_.find_or_add(won, added);
            grow();
            const std::uint32_t l = table_.find_or_add(lost, added);
            grow();
            win_[v] = w;
            loss_[v] = l;
        } else {
            values_[v] = {s.goal_reached() ? 1.0 : 0.0, 0.0, 0.0, s.balance};
        }
        frames_.push_back({v, 0});
    }

    // Per-state arrays follow the table's size.
    void grow() {
        const std::size_t n = table_.size();
        if (win_.size() >= n) return;
        win_.resize(n, kNone);
        loss_.resize(n, kNone);
        order_.resize(n, kNone);
        low_.resize(n, kNone);
        on_stack_.resize(n, 0);
        values_.resize(n, Values{});
    }

    // The constant term of a playing state's equations: no chance, one
    // spin, its stake, no final balance of its own.
    Values own_term(std::uint32_t v) const { return {0.0, 1.0, table_.key(v).bet_amount, 0.0}; }

    void solve_part(std::uint32_t root) {
        part_.clear();
        std::uint32_t member;
        do {
            member = stack_.back();
            stack_.pop_back();
            on_stack_[member] = 0;
            part_.push_back(member);
        } while (member != root);
        largest_part_ = std::max(largest_part_, part_.size());
        if (part_.size() == 1) {
            solve_single(root);
        } else {
            if (part_.size() > kLargestDensePart) throw TangledPart{part_.size()};
            solve_dense();
        }
    }

    // x = p x_win + q x_loss + r, where a successor may be the state itself.
    void solve_single(std::uint32_t v) {
        if (win_[v] == kNone) return;  // a stopping state: set when visited
        Values sum = own_term(v);
        double self = 0;
        for (const auto& [u, p] : {std::pair{win_[v], kWin}, std::pair{loss_[v], kLoss}}) {
            if (u == v) {
                self += p;
                continue;
            }
            for (std::size_t k = 0; k < 4; ++k) sum[k] += p * values_[u][k];
        }
        const double keep = 1 - self;
        if (!(keep > 1e-9)) throw Endless{};
        for (std::size_t k = 0; k < 4; ++k) values_[v][k] = sum[k] / keep;
    }

    // (I - Q) x = r + (moves out of the part), by Gaussian elimination with
    // partial pivoting, for the four quantities at once.
    void solve_dense() {
        const std::size_t n = part_.size();
        std::unordered_map<std::uint32_t, std::size_t> local;
        for (std::size_t i = 0; i < n; ++i) local.emplace(part_[i], i);
        matrix_.assign(n * n, 0.0);
        rhs_.assign(n, Values{});
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t v = part_[i];
            matrix_[i * n + i] = 1.0;
            rhs_[i] = own_term(v);
            for (const auto& [u, p] : {std::pair{win_[v], kWin}, std::pair{loss_[v], kLoss}}) {
                if (const auto in = local.find(u); in != local.end()) {
                    matrix_[i * n + in->second] -= p;
                } else {
                    for (std::size_t k = 0; k < 4; ++k) rhs_[i][k] += p * values_[u][k];
                }
            }
        }
        for (std::size_t c = 0; c < n; ++c) {
            std::size_t pivot = c;
            for (std::size_t r = c + 1; r < n; ++r)
                if (std::fabs(matrix_[r * n + c]) > std::fabs(matrix_[pivot * n + c])) pivot = r;
            if (!(std::fabs(matrix_[pivot * n + c]) > 1e-9)) throw Endless{};
            if (pivot != c) {
                for (std::size_t j = 0; j < n; ++j) std::swap(matrix_[c * n + j], matrix_[pivot * n + j]);
                std::swap(rhs_[c], rhs_[pivot]);
            }
            for (std::size_t r = c + 1; r < n; ++r) {
                const double factor = matrix_[r * n + c] / matrix_[c * n + c];
                if (factor == 0) continue;
                for (std::size_t j = c; j < n; ++j) matrix_[r * n + j] -= factor * matrix_[c * n + j];
                for (std::size_t k = 0; k < 4; ++k) rhs_[r][k] -= factor * rhs_[c][k];
            }
        }
        for (std::size_t i = n; i-- > 0;) {
            Values x = rhs_[i];
            for (std::size_t j = i + 1; j < n; ++j)
                for (std::size_t k = 0; k < 4; ++k) x[k] -= matrix_[i * n + j] * values_[part_[j]][k];
            for (std::size_t k = 0; k < 4; ++k) values_[part_[i]][k] = x[k] / matrix_[i * n + i];
        }
    }

    // The largest residual of any playing state's four equations, relative
    // to the size of the value (at least 1).
    double residual() const {
        double worst = 0;
        for (std::uint32_t v = 0; v < table_.size(); ++v) {
            if (win_[v] == kNone) continue;
            const Values r = own_term(v);
            for (std::size_t k = 0; k < 4; ++k) {
                const double rhs = kWin * values_[win_[v]][k] + kLoss * values_[loss_[v]][k] + r[k];
                const double x = values_[v][k];
                worst = std::max(worst, std::fabs(x - rhs) / std::max(1.0, std::fabs(x)));
            }
        }
        return worst;
    }

    const Amounts& amounts_;
    const Session start_;
    StateTable table_;
    std::vector<std::uint32_t> win_, loss_;   // successors; kNone for a stopping state
    std::vector<std::uint32_t> order_, low_;  // Tarjan's numbers
    std::vector<std::uint8_t> on_stack_;
    std::vector<Values> values_;
    std::vector<std::uint32_t> stack_;
    std::vector<Frame> frames_;
    std::uint32_t next_order_ = 0;
    std::vector<std::uint32_t> part_;
    std::vector<double> matrix_;
    std::vector<Values> rhs_;
    std::size_t largest_part_ = 0;
};

}  // namespace

Solution solve(const Amounts& amounts, std::size_t max_states) { return Chain(amounts, max_states).run(); }

}  // namespace ze
