// Finding a level's states: Tarjan's search from the entry, stepping the
// model, then the states renumbered in the order the flow takes.
//
// Tarjan's algorithm finds the strongly connected parts in an order where
// every part comes after all the parts it can move to; reversed, it is the
// order the flow takes, so each part receives all its inflow before it is
// solved. Wins that end exactly at the high go back to the entry: they are
// kept out of the graph (LevelOutcome::reentry), so the entry is a part of
// its own and the parts stay small.
#include "level.hpp"
#include "level_table.hpp"

#include "engine/session.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ze {
namespace {

using Session = model::Session<model::Doubles>;

constexpr Cents kUnplayable = Cents{1} << 62;

}  // namespace

std::size_t LevelGraph::bytes_per_state() {
    // the found state, up to four index slots, the search's stacks, then the
    // graph's node and its flow
    return sizeof(FoundState) + 16 + 12 + sizeof(Node) + sizeof(Moments);
}

LevelGraph::LevelGraph(const Amounts& amounts, Cents top, std::size_t max_memory, std::uint64_t begun)
    : floor_(amounts.initial_balance - amounts.max_loss),
      entries_(amounts.progression == model::Progression::martingale ? model::kMartingale.size()
                                                                      : model::kFibonacci.size()) {
    explore(amounts, top, max_memory, begun);
}

void LevelGraph::explore(const Amounts& amounts, Cents top, std::size_t max_memory, std::uint64_t begun) {
    LooksHoldingLock looks(begun);
    const std::size_t limit = std::max<std::size_t>(1, max_memory / bytes_per_state());
    StateTable table(limit);
    Session model(amounts.base_unit, amounts.initial_balance, amounts.goal, amounts.max_loss, amounts.progression);
    const double high = value(top);
    const Cents opening = cents(model.bet_amount);

    // The model at a state: the level's high is `top`.
    auto at = [&](const FoundState& state) {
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
        FoundState& state = table[v];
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
    for (const FoundState& f : table.states()) {
        if (f.win != -3) step_ = std::gcd(step_, f.bet);
        now_and_then(seen++);
    }
    if (step_ == 0) step_ = 1;  // nothing is played
    std::size_t begin = 0;
    for (const std::uint32_t end : part_ends) {
        // emitted[begin, end) becomes [n - end, n - begin)
        for (std::size_t k = begin; k < end; ++k) {
            const FoundState& f = table[emitted[k]];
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

}  // namespace ze
