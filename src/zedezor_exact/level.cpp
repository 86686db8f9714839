// Finding a level's states (Tarjan's search from the entry, stepping the
// model) and solving a level on them (the flow from the entry, part by part).
//
// Tarjan's algorithm finds the strongly connected parts in an order where
// every part comes after all the parts it can move to; reversed, it is the
// order the flow takes, so each part receives all its inflow before it is
// solved. Wins that end exactly at the high go back to the entry: they are
// kept out of the graph (LevelOutcome::reentry), so the entry is a part of
// its own and the parts stay small.
#include "level.hpp"

#include "engine/session.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <optional>

namespace ze {
namespace {

using Session = model::Session<model::Doubles>;

// A spin wins on the eighteen numbers of the pair, of 37.
constexpr double kWin = 18.0 / 37.0;
constexpr double kLoss = 19.0 / 37.0;
constexpr std::uint32_t kNone = UINT32_MAX;
constexpr Cents kUnplayable = Cents{1} << 62;

Cents cents(double rounded) { return static_cast<Cents>(std::nearbyint(rounded * 100.0)); }

// splitmix64's finaliser: every input bit reaches the low bits the table indexes by.
std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// A state while the graph is found.
struct Found {
    Cents deficit;
    Py_ssize_t counter;
    Cents bet = 0;
    std::int32_t win = -3, loss = -3;  // -3: not stepped (a state that stops everywhere)
    Cents gain = 0;
    Py_ssize_t past = 0;
    bool within_table = true;
    std::uint32_t order = kNone, low = kNone;
    bool on_stack = false;
};

std::uint64_t hash(Cents deficit, Py_ssize_t counter) {
    return mix(static_cast<std::uint64_t>(deficit) * 0x9e3779b97f4a7c15ULL ^ static_cast<std::uint64_t>(counter));
}

// The graph is found holding the interpreter lock; growing the table
// copies every state, which at millions of states would hold up the main
// thread's signal handlers for a tenth of a second. The table is this
// thread's own, so it grows without the lock.
class WithoutLock {
public:
    WithoutLock() : saved_(PyEval_SaveThread()) {}
    ~WithoutLock() { PyEval_RestoreThread(saved_); }
    WithoutLock(const WithoutLock&) = delete;
    WithoutLock& operator=(const WithoutLock&) = delete;

private:
    PyThreadState* saved_;
};

// The states found so far, numbered in the order found, with an open
// addressing index over their numbers.
class Table {
public:
    Table(std::size_t limit) : limit_(limit), slots_(1024, kNone) {}
    std::size_t size() const { return states_.size(); }
    Found& operator[](std::uint32_t id) { return states_[id]; }
    std::vector<Found>& states() { return states_; }

    std::uint32_t find_or_add(Cents deficit, Py_ssize_t counter) {
        std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash(deficit, counter) & mask;; at = (at + 1) & mask) {
            const std::uint32_t id = slots_[at];
            if (id == kNone) break;
            if (states_[id].deficit == deficit && states_[id].counter == counter) return id;
        }
        if (states_.size() >= limit_) throw TooMuchMemory{0, states_.size()};
        const auto id = static_cast<std::uint32_t>(states_.size());
        if (states_.size() == states_.capacity() && states_.size() >= kLongCopy) {
            WithoutLock released;
            states_.reserve(2 * states_.size());
        }
        states_.push_back(Found{deficit, counter});
        if (2 * states_.size() > slots_.size()) {
            std::optional<WithoutLock> released;
            if (states_.size() >= kLongCopy) released.emplace();
            std::vector<std::uint32_t> slots(2 * slots_.size(), kNone);
            const std::size_t wider = slots.size() - 1;
            for (std::uint32_t old = 0; old + 1 < states_.size(); ++old) {
                std::size_t at = hash(states_[old].deficit, states_[old].counter) & wider;
                while (slots[at] != kNone) at = (at + 1) & wider;
                slots[at] = old;
            }
            slots_ = std::move(slots);
        }
        mask = slots_.size() - 1;
        std::size_t at = hash(deficit, counter) & mask;
        while (slots_[at] != kNone) at = (at + 1) & mask;
        slots_[at] = id;
        return id;
    }

private:
    static constexpr std::size_t kLongCopy = 1 << 16;  // states: a millisecond or so
    std::size_t limit_;
    std::vector<Found> states_;
    std::vector<std::uint32_t> slots_;
};

}  // namespace

std::size_t LevelGraph::bytes_per_state() {
    // the found state, up to four index slots, the search's stacks, then the
    // graph's node and its flow
    return sizeof(Found) + 16 + 12 + sizeof(Node) + sizeof(Moments);
}

LevelGraph::LevelGraph(const Amounts& amounts, Cents top, std::size_t max_memory, std::uint64_t begun)
    : floor_(amounts.initial_balance - amounts.max_loss),
      floor_cents_(static_cast<Cents>(std::floor(floor_ * 100.0))),
      entries_(amounts.progression == model::Progression::martingale ? model::kMartingale.size()
                                                                      : model::kFibonacci.size()) {
    explore(amounts, top, max_memory, begun);
}

// balance - bet >= initial_balance - max_loss, on the doubles the cents
// stand for; decided on the cents except within two cents of the floor.
bool LevelGraph::floor_allows(Cents level, const Node& node) const {
    const Cents left = level - node.need;
    if (left >= floor_cents_ + 3) return true;
    if (left <= floor_cents_ - 2) return false;
    return model::Doubles::ge(model::Doubles::sub(value(level - node.deficit), value(node.need - node.deficit)),
                              floor_);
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

void LevelGraph::explore(const Amounts& amounts, Cents top, std::size_t max_memory, std::uint64_t begun) {
    LooksHoldingLock looks(begun);
    const std::size_t limit = std::max<std::size_t>(1, max_memory / bytes_per_state());
    Table table(limit);
    Session model(amounts.base_unit, amounts.initial_balance, amounts.goal, amounts.max_loss, amounts.progression);
    const double high = value(top);
    const Cents opening = cents(model.bet_amount);

    // The model at a state: the level's high is `top`.
    auto at = [&](const Found& state) {
        Session s = model;
        s.balance = value(top - state.deficit);
        s.last_balance = high;
        s.counter = state.counter;
        s.bet_amount = state.counter == 0 ? value(opening)
                                          : model::Doubles::stake(amounts.progression, state.counter,
                                                                  amounts.base_unit);
        return s;
    };
    // Steps the model from `s` and numbers where it goes.
    auto step = [&](std::uint32_t v, Session s, bool won) -> std::int32_t {
        s.place_bet();
        try {
            s.settle(won);
        } catch (const pyframe::Failure&) {
            // Past the end of the progression: the simulator fails there
            // with IndexError, which matters only if a level plays it.
            if (!PyErr_ExceptionMatches(PyExc_IndexError)) throw;
            PyErr_Clear();
            table[v].past = s.counter;
            return kPast;
        }
        const Cents balance = cents(s.balance);
        if (balance >= top) {  // the win reached the high: a new level's entry
            table[v].gain = balance - top;
            return kExit;
        }
        return static_cast<std::int32_t>(table.find_or_add(top - balance, s.counter));
    };

    std::vector<std::uint32_t> stack, emitted;
    struct Frame {
        std::uint32_t state;
        std::uint8_t next;
    };
    std::vector<Frame> frames;
    std::vector<std::uint32_t> part_ends;  // in `emitted`, one past each part
    std::uint32_t next_order = 0;

    auto visit = [&](std::uint32_t v) {
        Found& state = table[v];
        state.order = state.low = next_order++;
        state.on_stack = true;
        stack.push_back(v);
        const Session s = at(state);
        // A stake this large passes any floor within the amounts' bounds;
        // its cents would not fit.
        const Cents bet = std::fabs(s.bet_amount) < 0x1p50 ? cents(s.bet_amount) : kUnplayable;
        const bool within_table =
            !amounts.table_limit || tz::engine::TableLimit{*amounts.table_limit}.allows(s.bet_amount);
        table[v].bet = bet;
        table[v].within_table = within_table;
        // A state that stops at the highest level stops at every level.
        if (s.goal_ahead() && s.floor_allows_bet() && within_table && bet != 0) {
            const std::int32_t w = step(v, s, true);
            const std::int32_t l = step(v, s, false);
            table[v].win = w;
            table[v].loss = l;
        }
        frames.push_back({v, 0});
    };

    visit(table.find_or_add(0, 0));
    // (looks by the search's steps, not its visits: the search can go
    // millions of states deep, and then climbs back without a visit)
    std::uint32_t steps = 0;
    while (!frames.empty()) {
        if ((++steps & 0xfff) == 0) looks.look();
        Frame& frame = frames.back();
        const std::uint32_t v = frame.state;
        if (frame.next < 2) {
            const std::int32_t u = frame.next++ == 0 ? table[v].win : table[v].loss;
            if (u < 0) continue;
            const auto w = static_cast<std::uint32_t>(u);
            if (table[w].order == kNone)
                visit(w);  // invalidates `frame`
            else if (table[w].on_stack)
                table[v].low = std::min(table[v].low, table[w].order);
            continue;
        }
        frames.pop_back();
        if (table[v].low == table[v].order) {
            std::uint32_t member;
            do {
                member = stack.back();
                stack.pop_back();
                table[member].on_stack = false;
                emitted.push_back(member);
            } while (member != v);
            part_ends.push_back(static_cast<std::uint32_t>(emitted.size()));
        }
        if (!frames.empty()) {
            const std::uint32_t parent = frames.back().state;
            table[parent].low = std::min(table[parent].low, table[v].low);
        }
    }

    // Renumbered in the order of the flow: the parts in reverse.
    const std::size_t n = emitted.size();
    std::vector<std::uint32_t> number(n);
    // (the loops over every state below look now and then too: millions of
    // states take a good part of a second)
    auto now_and_then = [&](std::size_t k) {
        if ((k & 0xffff) == 0xffff) looks.look();
    };
    for (std::size_t k = 0; k < n; ++k) {
        number[emitted[k]] = static_cast<std::uint32_t>(n - 1 - k);
        now_and_then(k);
    }
    auto renumber = [&](std::int32_t target) {
        return target < 0 ? target : static_cast<std::int32_t>(number[static_cast<std::size_t>(target)]);
    };
    nodes_.resize(n);
    past_.resize(n);
    std::size_t seen = 0;
    for (const Found& f : table.states()) {
        if (f.win != -3) step_ = std::gcd(step_, f.bet);
        now_and_then(seen++);
    }
    if (step_ == 0) step_ = 1;  // nothing is played
    std::size_t begin = 0;
    for (const std::uint32_t end : part_ends) {
        // emitted[begin, end) becomes [n - end, n - begin)
        for (std::size_t k = begin; k < end; ++k) {
            const Found& f = table[emitted[k]];
            const std::uint32_t id = number[emitted[k]];
            Node& node = nodes_[id];
            node.deficit = f.deficit;
            node.need = f.deficit + f.bet;
            node.stake = value(f.bet);
            // A state never stepped stops at every level: no moves needed.
            node.win = f.win == -3 ? kExit : renumber(f.win);
            node.loss = f.loss == -3 ? kExit : renumber(f.loss);
            node.part_end = static_cast<std::int32_t>(n - begin);
            if (f.gain / step_ > INT32_MAX || f.deficit / step_ > INT32_MAX) throw TooMuchMemory{0, n};
            node.gain_slot = static_cast<std::uint32_t>(f.gain / step_);
            node.deficit_slot = static_cast<std::uint32_t>(f.deficit / step_);
            node.within_table = f.within_table;
            past_[id] = f.past;
            largest_gain_ = std::max(largest_gain_, f.gain);
            largest_deficit_ = std::max(largest_deficit_, f.deficit);
            now_and_then(k);
        }
        if (end - begin > kLargestDensePart) throw TangledPart{end - begin};
        begin = end;
    }
    bytes_ = n * bytes_per_state();
}

void LevelGraph::prepare(Workspace& work) const {
    work.at.assign(nodes_.size(), Moments{});
    work.gains.assign(static_cast<std::size_t>(largest_gain_ / step_) + 1, Moments{});
    work.stopped.assign(static_cast<std::size_t>(largest_deficit_ / step_) + 1, 0.0);
    work.gains_low = work.stopped_low = SIZE_MAX;
    work.gains_high = work.stopped_high = 0;
}

void LevelGraph::solve(Cents level, LevelOutcome& outcome, Workspace& work, Released* released) const {
    outcome.clear();
    auto& at_ = work.at;
    at_[0] = {1, 0, 0};
    const std::size_t n = nodes_.size();
    for (std::size_t i = 0; i < n;) {
        const auto end = static_cast<std::size_t>(nodes_[i].part_end);
        if (end == i + 1) {
            const Moments here = at_[i];
            at_[i] = {};  // ready for the next level
            if (here.m0 != 0) move<false>(level, i, here, outcome, work, 0, 0);
        } else {
            solve_part(level, i, end, outcome, work);
        }
        i = end;
        if (released != nullptr) released->poll();
    }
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
void LevelGraph::move(Cents level, std::size_t at, const Moments& here, LevelOutcome& outcome, Workspace& work,
                      std::size_t begin, std::size_t end) const {
    ++outcome.reached;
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
    if (node.need == node.deficit) throw ZeroStake{};
    if (node.win == kPast || node.loss == kPast) throw PastProgression{past_[at], entries_};
    outcome.stake += here.m0 * node.stake;
    const Moments won = here.after_spin(kWin), lost = here.after_spin(kLoss);
    if (node.win == kExit) {
        if (node.gain_slot == 0) {
            outcome.reentry += won;
        } else {
            work.gains[node.gain_slot] += won;
            work.gains_low = std::min<std::size_t>(work.gains_low, node.gain_slot);
            work.gains_high = std::max<std::size_t>(work.gains_high, node.gain_slot);
        }
    } else if (const auto w = static_cast<std::size_t>(node.win); !skip || w < begin || w >= end) {
        work.at[w] += won;
    }
    // a loss never reaches the high
    if (const auto l = static_cast<std::size_t>(node.loss); !skip || l < begin || l >= end) work.at[l] += lost;
}

// States that can all reach each other: (I - Q^T) x = inflow, for the three
// moments in turn (each one's inflow takes the one before), by LU with
// partial pivoting.
void LevelGraph::solve_part(Cents level, std::size_t begin, std::size_t end, LevelOutcome& outcome,
                            Workspace& work) const {
    const std::size_t k = end - begin;
    work.matrix.assign(k * k, 0.0);
    work.playing.assign(k, 0);
    for (std::size_t j = 0; j < k; ++j) {
        work.matrix[j * k + j] = 1.0;
        const Node& node = nodes_[begin + j];
        Stop stop;
        work.playing[j] = !stops(level, node, stop);
        if (!work.playing[j]) continue;
        for (const auto& [target, p] : {std::pair{node.win, kWin}, std::pair{node.loss, kLoss}}) {
            if (target < 0) continue;
            const auto t = static_cast<std::size_t>(target);
            if (t >= begin && t < end) work.matrix[(t - begin) * k + j] -= p;
        }
    }
    // LU in place
    work.pivots.resize(k);
    for (std::size_t c = 0; c < k; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < k; ++r)
            if (std::fabs(work.matrix[r * k + c]) > std::fabs(work.matrix[pivot * k + c])) pivot = r;
        if (!(std::fabs(work.matrix[pivot * k + c]) > 1e-9)) throw Endless{};
        work.pivots[c] = pivot;
        if (pivot != c)
            for (std::size_t j = 0; j < k; ++j) std::swap(work.matrix[c * k + j], work.matrix[pivot * k + j]);
        for (std::size_t r = c + 1; r < k; ++r) {
            const double factor = work.matrix[r * k + c] /= work.matrix[c * k + c];
            if (factor != 0)
                for (std::size_t j = c + 1; j < k; ++j) work.matrix[r * k + j] -= factor * work.matrix[c * k + j];
        }
    }
    auto solve_lu = [&](std::vector<double>& x) {
        for (std::size_t c = 0; c < k; ++c) {
            std::swap(x[c], x[work.pivots[c]]);
            for (std::size_t r = c + 1; r < k; ++r) x[r] -= work.matrix[r * k + c] * x[c];
        }
        for (std::size_t i = k; i-- > 0;) {
            for (std::size_t j = i + 1; j < k; ++j) x[i] -= work.matrix[i * k + j] * x[j];
            x[i] /= work.matrix[i * k + i];
        }
    };
    // Inflow from inside the part, beyond what the matrix holds: weight(j) for each playing j.
    auto inside = [&](std::vector<double>& rhs, auto weight) {
        for (std::size_t j = 0; j < k; ++j) {
            if (!work.playing[j]) continue;
            const Node& node = nodes_[begin + j];
            for (const auto& [target, p] : {std::pair{node.win, kWin}, std::pair{node.loss, kLoss}}) {
                if (target < 0) continue;
                const auto t = static_cast<std::size_t>(target);
                if (t >= begin && t < end) rhs[t - begin] += p * weight(j);
            }
        }
    };
    std::vector<double> m0(k), m1(k), m2(k);
    for (std::size_t j = 0; j < k; ++j) m0[j] = work.at[begin + j].m0;
    const std::vector<double> inflow = m0;
    solve_lu(m0);
    for (std::size_t j = 0; j < k; ++j) m1[j] = work.at[begin + j].m1;
    inside(m1, [&](std::size_t j) { return m0[j]; });
    solve_lu(m1);
    for (std::size_t j = 0; j < k; ++j) m2[j] = work.at[begin + j].m2;
    inside(m2, [&](std::size_t j) { return 2 * m1[j] + m0[j]; });
    solve_lu(m2);
    // How well x = inflow + Q^T x holds for the probabilities.
    std::vector<double> check = inflow;
    inside(check, [&](std::size_t j) { return m0[j]; });
    for (std::size_t j = 0; j < k; ++j)
        outcome.residual =
            std::max(outcome.residual, std::fabs(check[j] - m0[j]) / std::max(1.0, std::fabs(m0[j])));
    for (std::size_t j = 0; j < k; ++j) {
        work.at[begin + j] = {};
        if (m0[j] != 0) move<true>(level, begin + j, {m0[j], m1[j], m2[j]}, outcome, work, begin, end);
    }
}

}  // namespace ze
