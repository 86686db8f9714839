// Finding a level's states: Tarjan's search from the entry, stepping the
// model, then the states laid out in the order the flow takes.
//
// Tarjan's algorithm finds the strongly connected parts in an order where
// every part comes after all the parts it can move to; reversed, it is the
// order the flow takes, so each part receives all its inflow before it is
// solved. Wins that end exactly at the high go back to the entry: they are
// kept out of the graph (LevelOutcome::reentry), so the entry is a part of
// its own and the parts stay small.
#include "level.hpp"
#include "level_table.hpp"

#include "engine/model/settlement.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>

namespace exact {
namespace {

using Session = model::Session<model::Doubles>;

constexpr Cents kUnplayable = Cents{1} << 62;

}  // namespace

// The search over the states below the high `top`, each stepped once with
// the model: the states, and their parts in the order Tarjan's search
// closes them.
class LevelSearch {
public:
    LevelSearch(const SolvedSession& amounts, Cents top, std::size_t limit, LooksHoldingLock& looks)
        : amounts_(amounts), top_(top), high_(value(top)), looks_(looks), table_(limit),
          model_(amounts.base_unit, amounts.initial_balance, amounts.goal, amounts.max_loss, amounts.progression),
          opening_(cents(model_.bet_amount)) {}

    // Tarjan's search from the entry (the high, the progression at its start),
    // without recursion: it can go millions of states deep.
    void run() {
        visit(table_.find_or_add(0, 0));
        // (looks by the search's steps, not its visits: the search climbs
        // back through millions of states without a visit)
        std::uint32_t steps = 0;
        while (!frames_.empty()) {
            if ((++steps & 0xfff) == 0) looks_.look();
            Frame& frame = frames_.back();
            const std::uint32_t v = frame.state;
            if (frame.next < 2) {
                const std::int32_t u = frame.next++ == 0 ? table_[v].win : table_[v].loss;
                if (u < 0) continue;
                const auto w = static_cast<std::uint32_t>(u);
                if (table_[w].order == kNone)
                    visit(w);  // invalidates `frame`
                else if (table_[w].on_stack)
                    table_[v].low = std::min(table_[v].low, table_[w].order);
                continue;
            }
            frames_.pop_back();
            if (table_[v].low == table_[v].order) close_part(v);
            if (!frames_.empty()) {
                const std::uint32_t parent = frames_.back().state;
                table_[parent].low = std::min(table_[parent].low, table_[v].low);
            }
        }
    }

    StateTable& table() { return table_; }
    // The states part by part, the parts in the order closed.
    const std::vector<std::uint32_t>& emitted() const { return emitted_; }
    // In `emitted`, one past each part.
    const std::vector<std::uint32_t>& part_ends() const { return part_ends_; }

private:
    struct Frame {
        std::uint32_t state;
        std::uint8_t next;  // 0: the win to follow, 1: the loss, 2: done
    };

    // The model at a state: the level's high is `top`.
    Session at(const FoundState& state) const {
        Session s = model_;
        s.balance = value(top_ - state.deficit);
        s.last_balance = high_;
        s.counter = state.counter;
        s.bet_amount = state.counter == 0
                           ? value(opening_)
                           : model::Doubles::stake(amounts_.progression, state.counter, amounts_.base_unit);
        return s;
    }

    // Steps the model from `s` (state `v`) and numbers where it goes.
    std::int32_t step(std::uint32_t v, Session s, bool won) {
        s.place_bet();
        try {
            s.settle(won);
        } catch (const pyframe::Failure&) {
            // Past the end of the progression: the simulator fails there
            // with IndexError, which matters only if a level plays it.
            if (!PyErr_ExceptionMatches(PyExc_IndexError)) throw;
            PyErr_Clear();
            table_[v].past = s.counter;
            return LevelGraph::kPast;
        }
        const Cents balance = cents(s.balance);
        // (a loss stays below the high, or at it when the stake is zero)
        if (won && balance >= top_) {  // the win reached the high: a new level's entry
            table_[v].gain = balance - top_;
            return LevelGraph::kExit;
        }
        return static_cast<std::int32_t>(table_.find_or_add(top_ - balance, s.counter));
    }

    // A state's first visit: numbered, stepped, and put on the stacks.
    void visit(std::uint32_t v) {
        FoundState& state = table_[v];
        state.order = state.low = next_order_++;
        state.on_stack = true;
        stack_.push_back(v);
        const Session s = at(state);
        // A stake this large passes any floor within the amounts' bounds;
        // its cents would not fit.
        const Cents bet = std::fabs(s.bet_amount) < 0x1p50 ? cents(s.bet_amount) : kUnplayable;
        const bool within_table = model::TableLimit(amounts_.table_limit).allows(s.bet_amount);
        table_[v].bet = bet;
        table_[v].within_table = within_table;
        // A state that stops at the highest level stops at every level.
        if (s.goal_ahead() && s.floor_allows_bet() && within_table) {
            const std::int32_t w = step(v, s, true);
            const std::int32_t l = step(v, s, false);  // (step may grow the table: no reference kept)
            table_[v].win = w;
            table_[v].loss = l;
        }
        frames_.push_back({v, 0});
    }

    // `v` is the root of a part: its members leave the stack together.
    void close_part(std::uint32_t v) {
        std::uint32_t member;
        do {
            member = stack_.back();
            stack_.pop_back();
            table_[member].on_stack = false;
            emitted_.push_back(member);
        } while (member != v);
        part_ends_.push_back(static_cast<std::uint32_t>(emitted_.size()));
    }

    const SolvedSession& amounts_;
    const Cents top_;
    const double high_;
    LooksHoldingLock& looks_;
    StateTable table_;
    const Session model_;
    const Cents opening_;
    std::vector<std::uint32_t> stack_, emitted_, part_ends_;
    std::vector<Frame> frames_;
    std::uint32_t next_order_ = 0;
};

std::size_t LevelGraph::bytes_per_state() {
    // the found state, up to four index slots, the search's stacks, then the
    // graph's node and its flow
    return sizeof(FoundState) + 16 + 12 + sizeof(Node) + sizeof(std::int32_t) + sizeof(Moments);
}

LevelGraph::LevelGraph(const SolvedSession& amounts, Cents top, std::size_t max_memory, Cancellation cancel)
    : win_(18.0 / amounts.pockets), loss_((amounts.pockets - 18.0) / amounts.pockets),
      floor_(amounts.initial_balance - amounts.max_loss),
      entries_(model::sequence_length(amounts.progression)) {
    LooksHoldingLock looks(cancel);
    LevelSearch search(amounts, top, std::max<std::size_t>(1, max_memory / bytes_per_state()), looks);
    try {
        search.run();
    } catch (TooMuchMemory& refused) {
        // the table refuses one state more than the bound holds
        refused.needed = (refused.states + 1) * bytes_per_state();
        throw;
    }
    lay_out(search, looks);
}

// The nodes in the order of the flow (the parts in reverse), with the step
// every move is a multiple of.
void LevelGraph::lay_out(LevelSearch& search, LooksHoldingLock& looks) {
    StateTable& table = search.table();
    const std::vector<std::uint32_t>& emitted = search.emitted();
    const std::size_t n = emitted.size();
    std::vector<std::uint32_t> number(n);
    // (the loops over every state look now and then too: millions of states
    // take a good part of a second)
    auto now_and_then = [&](std::size_t k) {
        if ((k & 0xffff) == 0xffff) looks.look();
    };
    for (std::size_t k = 0; k < n; ++k) {
        number[emitted[k]] = static_cast<std::uint32_t>(n - 1 - k);
        now_and_then(k);
    }
    auto renumber = [&](std::int32_t target) {
        if (target == kNotStepped) return kExit;  // it stops at every level: no moves needed
        return target < 0 ? target : static_cast<std::int32_t>(number[static_cast<std::size_t>(target)]);
    };
    nodes_.resize(n);
    part_end_.resize(n);
    past_.resize(n);
    // The stakes by number, each once: one for each entry of the
    // progression (counted from either end) and the opening, a few dozen.
    static_assert(2 * std::max({model::sequence_length(model::Progression::martingale),
                                model::sequence_length(model::Progression::fibonacci),
                                model::sequence_length(model::Progression::flat)}) + 1 <=
                  std::numeric_limits<std::uint16_t>::max());
    std::unordered_map<Cents, std::uint16_t> bet_numbers;
    auto bet_number = [&](Cents bet) {
        const auto [at, added] = bet_numbers.try_emplace(bet, static_cast<std::uint16_t>(bets_.size()));
        if (added) bets_.push_back({bet, value(bet)});
        return at->second;
    };
    std::size_t seen = 0;
    for (const FoundState& f : table.states()) {
        if (f.win != kNotStepped) step_ = std::gcd(step_, f.bet);
        now_and_then(seen++);
    }
    if (step_ == 0) step_ = 1;  // nothing is played
    std::size_t begin = 0;
    for (const std::uint32_t end : search.part_ends()) {
        // emitted[begin, end) becomes [n - end, n - begin)
        for (std::size_t k = begin; k < end; ++k) {
            const FoundState& f = table[emitted[k]];
            const std::uint32_t id = number[emitted[k]];
            if (f.gain / step_ > kLargestGainSlot || f.deficit / step_ > INT32_MAX)  // the windows' slots, then
                throw TooMuchMemory{static_cast<std::size_t>(std::max(f.gain, f.deficit) / step_) * sizeof(Moments), n,
                                    false};
            Node& node = nodes_[id];
            node.deficit_slot = static_cast<std::uint32_t>(f.deficit / step_);
            node.bet = bet_number(f.bet);
            node.win = f.win == kNotStepped || f.win == kExit ? kExit - static_cast<std::int32_t>(f.gain / step_)
                                                             : renumber(f.win);
            node.loss = renumber(f.loss);
            node.flags = static_cast<std::uint8_t>((f.within_table ? 0 : kOffTable) |
                                                   (end - begin > 1 && id == n - end ? kBeginsPart : 0));
            part_end_[id] = static_cast<std::int32_t>(n - begin);
            past_[id] = f.past;
            largest_gain_ = std::max(largest_gain_, f.gain);
            largest_deficit_ = std::max(largest_deficit_, f.deficit);
            now_and_then(k);
        }
        if (const std::size_t size = end - begin; size > 1) {
            const PartBand band = part_band(nodes_, n - end, n - begin);
            // A tridiagonal part (flat betting's) is solved in time and memory
            // linear in its length, at any length the memory bound allows.
            const bool tridiagonal = band.below <= 1 && band.above <= 1;
            if (size > kLargestDensePart && size * band.width() > kLargestBand && !tridiagonal) throw TangledPart{size};
            largest_part_doubles_ = std::max(largest_part_doubles_, part_doubles(size, band));
            in_parts_ += size;
        }
        begin = end;
    }
    place_flows();
    bytes_ = n * bytes_per_state();
}

// A move from a node of the part beginning at b reaches a target u through
// the ring when u's ring slot is free by the time the part moves on: when
// the node ring_ before u belongs to an earlier part, u < b + ring_. A
// farther move waits in u's far slot, which the node ring_ before u hands
// on into the ring once its part has moved on, before any nearer move comes.
// So every flow is summed in the order of the moves, as one array would.
void LevelGraph::place_flows() {
    const std::size_t n = nodes_.size();
    ring_ = std::min(kRing, std::bit_ceil(std::max<std::size_t>(n, 1)));
    far_slot_.assign(n, UINT32_MAX);
    far_count_ = 0;
    for (std::size_t b = 0; b < n;) {
        const auto end = static_cast<std::size_t>(part_end_[b]);
        for (std::size_t i = b; i < end; ++i) {
            Node& node = nodes_[i];
            node.flags &= static_cast<std::uint8_t>(~(kWinFar | kLossFar | kHandsOn));
            for (const auto& [target, flag] : {std::pair{node.win, kWinFar}, std::pair{node.loss, kLossFar}}) {
                if (target < 0) continue;
                const auto u = static_cast<std::size_t>(target);
                if (u < b + ring_) continue;
                node.flags |= flag;
                if (far_slot_[u] == UINT32_MAX) far_slot_[u] = static_cast<std::uint32_t>(far_count_++);
            }
        }
        b = end;
    }
    for (std::size_t u = ring_; u < n; ++u)
        if (far_slot_[u] != UINT32_MAX) nodes_[u - ring_].flags |= kHandsOn;
}

}  // namespace exact
