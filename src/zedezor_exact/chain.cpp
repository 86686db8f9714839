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

// splitmix64's finaliser: every input bit reaches the low bits the table
// indexes by (amounts in whole cents leave a double's low bits zero).
std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x + 0.0); }  // -0.0 hashes as 0.0
std::uint64_t hash(const Key& key) {
    return mix(bits(key.balance) * 0x9e3779b97f4a7c15ULL ^ bits(key.last_balance) * 0xc2b2ae3d27d4eb4fULL ^
               bits(key.bet_amount) * 0x165667b19e3779f9ULL ^ static_cast<std::uint64_t>(key.counter));
}

// chance, spins, stake, final balance
using Values = std::array<double, 4>;

// One state of the chain with all the search and the solution keep of it,
// side by side, so that a visit touches one place in memory.
struct State {
    Key key;
    std::uint32_t win = kNone, loss = kNone;   // successors; none for a stopping state
    std::uint32_t order = kNone, low = kNone;  // Tarjan's numbers; kNone before the visit
    bool on_stack = false;
    Values values{};
};

// The states found so far, numbered in the order found; open addressing
// over their numbers keeps the index at 8 to 16 bytes per state.
class StateTable {
public:
    explicit StateTable(std::size_t limit) : limit_(limit), slots_(1024, kNone) {}

    std::size_t size() const { return states_.size(); }
    State& operator[](std::uint32_t id) { return states_[id]; }
    const State& operator[](std::uint32_t id) const { return states_[id]; }

    // The number of `key`, adding it when new.
    std::uint32_t find_or_add(const Key& key) {
        std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash(key) & mask;; at = (at + 1) & mask) {
            const std::uint32_t id = slots_[at];
            if (id == kNone) break;
            if (states_[id].key == key) return id;
        }
        if (states_.size() >= limit_) throw TooManyStates{limit_};
        const auto id = static_cast<std::uint32_t>(states_.size());
        states_.push_back(State{key});
        if (2 * states_.size() > slots_.size()) grow();
        mask = slots_.size() - 1;
        std::size_t at = hash(key) & mask;
        while (slots_[at] != kNone) at = (at + 1) & mask;
        slots_[at] = id;
        return id;
    }

private:
    // Doubles the index; the newest state is entered by the caller.
    void grow() {
        std::vector<std::uint32_t> slots(2 * slots_.size(), kNone);
        const std::size_t mask = slots.size() - 1;
        for (std::uint32_t id = 0; id + 1 < states_.size(); ++id) {
            std::size_t at = hash(states_[id].key) & mask;
            while (slots[at] != kNone) at = (at + 1) & mask;
            slots[at] = id;
        }
        slots_ = std::move(slots);
    }

    std::size_t limit_;
    std::vector<State> states_;
    std::vector<std::uint32_t> slots_;
};

class Chain {
public:
    Chain(const Amounts& amounts, std::size_t max_states)
        : amounts_(amounts),
          start_(amounts.base_unit, amounts.initial_balance, amounts.goal, amounts.max_loss,
                 amounts.progression),
          states_(max_states) {}

    Solution run() {
        visit(states_.find_or_add(key_of(start_)));
        while (!frames_.empty()) {
            Frame& frame = frames_.back();
            const std::uint32_t v = frame.state;
            State& state = states_[v];
            if (frame.next < 2 && state.win != kNone) {
                const std::uint32_t u = frame.next++ == 0 ? state.win : state.loss;
                const State& next = states_[u];
                if (next.order == kNone)
                    visit(u);  // invalidates `frame` and `state`
                else if (next.on_stack)
                    state.low = std::min(state.low, next.order);
                continue;
            }
            frames_.pop_back();
            if (state.low == state.order) solve_part(v);
            if (!frames_.empty()) {
                State& parent = states_[frames_.back().state];
                parent.low = std::min(parent.low, states_[v].low);
            }
        }
        Solution solution;
        const Values& start = states_[0].values;
        solution.figures = {start[0], start[1], start[2], start[3]};
        solution.states = states_.size();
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
        const Session s = session_at(states_[v].key);
        {
            State& state = states_[v];
            state.order = state.low = next_order_++;
            state.on_stack = true;
        }
        stack_.push_back(v);
        // A chain near the bound takes a second or so: let Ctrl-C through.
        if ((next_order_ & 0xffff) == 0 && PyErr_CheckSignals() < 0) pyframe::fail();
        if (plays(s)) {
            if (s.bet_amount == 0) throw ZeroStake{};
            const std::uint32_t w = states_.find_or_add(after_spin(s, true));
            const std::uint32_t l = states_.find_or_add(after_spin(s, false));
            states_[v].win = w;
            states_[v].loss = l;
        } else {
            states_[v].values = {s.goal_reached() ? 1.0 : 0.0, 0.0, 0.0, s.balance};
        }
        frames_.push_back({v, 0});
    }

    // The constant term of a playing state's equations: no chance, one
    // spin, its stake, no final balance of its own.
    static Values own_term(const State& state) { return {0.0, 1.0, state.key.bet_amount, 0.0}; }

    void solve_part(std::uint32_t root) {
        part_.clear();
        std::uint32_t member;
        do {
            member = stack_.back();
            stack_.pop_back();
            states_[member].on_stack = false;
            part_.push_back(member);
        } while (member != root);
        largest_part_ = std::max(largest_part_, part_.size());
        if (part_.size() == 1) {
            solve_single(states_[root], root);
        } else {
            if (part_.size() > kLargestDensePart) throw TangledPart{part_.size()};
            solve_dense();
        }
    }

    // x = p x_win + q x_loss + r, where a successor may be the state itself.
    void solve_single(State& state, std::uint32_t v) {
        if (state.win == kNone) return;  // a stopping state: set when visited
        Values sum = own_term(state);
        double self = 0;
        for (const auto& [u, p] : {std::pair{state.win, kWin}, std::pair{state.loss, kLoss}}) {
            if (u == v) {
                self += p;
                continue;
            }
            for (std::size_t k = 0; k < 4; ++k) sum[k] += p * states_[u].values[k];
        }
        const double keep = 1 - self;
        if (!(keep > 1e-9)) throw Endless{};
        for (std::size_t k = 0; k < 4; ++k) state.values[k] = sum[k] / keep;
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
            const State& state = states_[part_[i]];
            matrix_[i * n + i] = 1.0;
            rhs_[i] = own_term(state);
            for (const auto& [u, p] : {std::pair{state.win, kWin}, std::pair{state.loss, kLoss}}) {
                if (const auto in = local.find(u); in != local.end()) {
                    matrix_[i * n + in->second] -= p;
                } else {
                    for (std::size_t k = 0; k < 4; ++k) rhs_[i][k] += p * states_[u].values[k];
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
                for (std::size_t k = 0; k < 4; ++k) x[k] -= matrix_[i * n + j] * states_[part_[j]].values[k];
            for (std::size_t k = 0; k < 4; ++k) states_[part_[i]].values[k] = x[k] / matrix_[i * n + i];
        }
    }

    // The largest residual of any playing state's four equations, relative
    // to the size of the value (at least 1).
    double residual() const {
        double worst = 0;
        for (std::uint32_t v = 0; v < states_.size(); ++v) {
            const State& state = states_[v];
            if (state.win == kNone) continue;
            const Values r = own_term(state);
            for (std::size_t k = 0; k < 4; ++k) {
                const double rhs =
                    kWin * states_[state.win].values[k] + kLoss * states_[state.loss].values[k] + r[k];
                const double x = state.values[k];
                worst = std::max(worst, std::fabs(x - rhs) / std::max(1.0, std::fabs(x)));
            }
        }
        return worst;
    }

    const Amounts& amounts_;
    const Session start_;
    StateTable states_;
    std::vector<std::uint32_t> stack_;  // Tarjan's stack of states
    std::vector<Frame> frames_;         // the search's own stack
    std::uint32_t next_order_ = 0;
    std::vector<std::uint32_t> part_;
    std::vector<double> matrix_;
    std::vector<Values> rhs_;
    std::size_t largest_part_ = 0;
};

}  // namespace

Solution solve(const Amounts& amounts, std::size_t max_states) { return Chain(amounts, max_states).run(); }

}  // namespace ze
