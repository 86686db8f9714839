// The session's chain solved level by level, from its start upwards.
//
// Every level is entered only at its high, from lower levels (or from itself,
// by a win that ends exactly at the high), so once the levels below one are
// done all its inflow is known. A level is solved for one entry at spin 0;
// the moments of the real inflow carry that over to where the level leads:
// the entries of higher levels, waiting in `pending` lowest first, and the
// stops, which make up the final balance's distribution.
#include "chain.hpp"

#include "backlog.hpp"
#include "carry.hpp"
#include "goals.hpp"
#include "level.hpp"
#include "workers.hpp"

#include "engine/python/environment.hpp"
#include "engine/model/cents.hpp"
#include "engine/model/settlement.hpp"

#include <cmath>
#include <algorithm>
#include <bit>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>

namespace exact {
namespace {

using Session = model::Session<model::Doubles>;

// The levels still to solve, with their inflow: a window from the level
// being solved up to the highest a win can reach from it, lowest first.
// Every balance differs from the start by a multiple of `step` (the
// stakes' greatest common divisor), so the window holds one slot per step,
// and `margin` slots more (the blocks the carry's helpers add to).
class Pending {
public:
    Pending(Cents first, Cents span, Cents step, std::size_t margin)
        : size_(slots(span, step, margin)), m0_(size_), m1_(size_), m2_(size_), first_(first), step_(step) {}

    static std::size_t bytes(Cents span, Cents step, std::size_t margin) {
        return slots(span, step, margin) * sizeof(Moments);
    }
    std::size_t size() const { return size_; }
    Cents first() const { return first_; }
    Cents step() const { return step_; }

    // The moments into a level's slot: pending from now on, unless too
    // improbable for a double (never reached).
    void add(Cents level, const Moments& moments) {
        if (moments.m0 == 0) return;
        const std::size_t slot = static_cast<std::size_t>((level - first_) / step_) & (size_ - 1);
        if (m0_[slot] == 0) count_.fetch_add(1, std::memory_order_relaxed);
        m0_[slot] += moments.m0, m1_[slot] += moments.m1, m2_[slot] += moments.m2;
    }
    // add() for the exits of `level` entered with `entry`, those from
    // exits[begin, end): by add_through, over the window's slots in at most
    // two runs where it wraps round. The exits that made a level pending go
    // to `fresh`, for found(). Calls for disjoint ranges may run at once.
    void add_exits(Cents level, const Moments& entry, const MomentsBySteps& exits, std::size_t begin,
                   std::size_t end, std::vector<std::size_t>& fresh) {
        const std::size_t lowest = static_cast<std::size_t>((level - first_) / step_ + exits.from);
        for (std::size_t done = begin; done < end;) {
            const std::size_t slot = (lowest + done) & (size_ - 1);
            const std::size_t n = std::min(end - done, size_ - slot);
            add_through(entry, exits, done, n, {&m0_[slot], &m1_[slot], &m2_[slot]}, done, fresh);
            done += n;
        }
    }
    // The levels add_exits() made pending counted; each below `goal` goes
    // to `found` (a callable taking its high).
    template <class Found>
    void found(Cents level, const MomentsBySteps& exits, const std::vector<std::size_t>& fresh, Cents goal,
               Found&& found) {
        count_.fetch_add(fresh.size(), std::memory_order_relaxed);
        for (const std::size_t k : fresh)
            if (const Cents high = level + (exits.from + static_cast<Cents>(k)) * step_; high < goal) found(high);
    }
    // The lowest level pending, taken out of the window. `window` says what
    // may be read: window.readable(steps) readies the slots from `steps`
    // above the first on and says up to where (steps), window.all() readies
    // every slot.
    template <class Window>
    bool take(Cents& level, Moments& inflow, Window& window) {
        if (count_.load(std::memory_order_relaxed) == 0) {
            window.all();  // what helpers are still adding may make levels pending
            if (count_.load(std::memory_order_relaxed) == 0) return false;
        }
        for (;; ++next_) {
            if (next_ >= readable_) readable_ = window.readable(next_);
            const std::size_t slot = static_cast<std::size_t>(next_) & (size_ - 1);
            if (m0_[slot] == 0) continue;
            level = first_ + next_++ * step_;
            inflow = {m0_[slot], m1_[slot], m2_[slot]};
            m0_[slot] = m1_[slot] = m2_[slot] = 0;
            count_.fetch_sub(1, std::memory_order_relaxed);
            return true;
        }
    }

    // each(high, moments) for every level pending, lowest first.
    template <class Each>
    void each_pending(Each&& each) const {
        for (Cents k = next_; k < next_ + static_cast<Cents>(size_); ++k)
            if (const std::size_t slot = static_cast<std::size_t>(k) & (size_ - 1); m0_[slot] != 0)
                each(first_ + k * step_, Moments{m0_[slot], m1_[slot], m2_[slot]});
    }

private:
    static std::size_t slots(Cents span, Cents step, std::size_t margin) {
        return std::bit_ceil(static_cast<std::size_t>(span / step) + 1 + margin);
    }

    std::size_t size_;  // slots, a power of two: a level's is its steps above first_, modulo size_
    std::vector<double> m0_, m1_, m2_;
    Cents first_, step_;
    Cents next_ = 0;      // steps above first_
    Cents readable_ = 0;  // steps above first_ up to which the slots may be read
    std::atomic<std::size_t> count_{0};  // slots holding a level (helpers add to it)
};

// Finding a level's states holds the interpreter lock (the model may raise
// Python errors), which only our own looks let go. Solves on several
// threads take turns at it, waiting without the lock: so at each look the
// main thread is the one other thread that wants the lock, and Ctrl-C
// reaches it within a look. (The lock made these turns one at a time anyway.)
// A signal handler that solves runs on the thread whose search it
// interrupted, within that search's turn: a thread takes the turn once.
class Explorer {
public:
    // The turn, taken at once when it is free; else waited for without the
    // interpreter lock, woken when it is given back, with a look every
    // 5 ms for Ctrl-C and the cancellation.
    void take(LooksHoldingLock& looks) {
        {
            std::lock_guard lock(mutex_);  // held by no one for longer than a flag's change
            if (!taken_) {
                taken_ = true;
                return;
            }
        }
        for (;;) {
            bool taken;
            {
                WithoutLock waiting;
                std::unique_lock lock(mutex_);
                taken = given_back_.wait_for(lock, std::chrono::milliseconds(5), [this] { return !taken_; });
                if (taken) taken_ = true;
            }
            if (taken) return;
            looks.look();  // Ctrl-C or the cancellation while waiting
        }
    }
    void give_back() {
        {
            std::lock_guard lock(mutex_);
            taken_ = false;
        }
        given_back_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable given_back_;
    bool taken_ = false;
};
Explorer explorer;
thread_local bool exploring_here = false;

class TurnToExplore {
public:
    explicit TurnToExplore(Cancellation cancel) {
        if (exploring_here) return;
        LooksHoldingLock looks(cancel);
        explorer.take(looks);
        owned_ = exploring_here = true;
        try {
            looks.look();
        } catch (...) {
            end();
            throw;
        }
    }
    ~TurnToExplore() { end(); }
    TurnToExplore(const TurnToExplore&) = delete;
    TurnToExplore& operator=(const TurnToExplore&) = delete;

    void end() {
        if (!owned_) return;
        owned_ = exploring_here = false;
        explorer.give_back();
    }

private:
    bool owned_ = false;
};

// Where sessions stop: the moments of their spins, and the final balances,
// one slot per step from the lowest balance a session can end at.
class Stops {
public:
    Stops(Cents lowest, Cents highest, Cents step)
        : lowest_(lowest), step_(step), finals_(static_cast<std::size_t>((highest - lowest) / step) + 1) {}

    static std::size_t bytes(Cents lowest, Cents highest, Cents step) {
        return (static_cast<std::size_t>((highest - lowest) / step) + 1) * sizeof(double);
    }

    void add(Cents balance, const Moments& moments, double& chance) {
        chance += moments.m0;
        mass_ += moments.m0;
        spins_ += moments.m1;
        spins_squared_ += moments.m2;
        final_balance_ += moments.m0 * value(balance);
        finals_[static_cast<std::size_t>((balance - lowest_) / step_)] += moments.m0;
    }

    // What one level's stops come to, entered with `entry`: the sums here,
    // the final balances by add_finals().
    void add_level(Cents level, const Moments& entry, const LevelOutcome& outcome, Solution& solution) {
        for (const auto& [stopped, chance] : {std::pair{&outcome.at_floor, &solution.chance_loss_floor},
                                              std::pair{&outcome.at_table, &solution.chance_table_limit}}) {
            const Moments m = Moments::through(entry, *stopped);
            *chance += m.m0;
            mass_ += m.m0;
            spins_ += m.m1;
            spins_squared_ += m.m2;
        }
        // sum of p * (level - deficit), in cents
        const double total = outcome.at_floor.m0 + outcome.at_table.m0;
        final_balance_ += entry.m0 * (static_cast<double>(level) * total - outcome.stopped_deficit) / 100.0;
    }
    // The final balances of outcome.stops[begin, end). Calls for disjoint
    // ranges may run at once.
    void add_finals(Cents level, const Moments& entry, const LevelOutcome& outcome, std::size_t begin,
                    std::size_t end) {
        const auto top = static_cast<std::size_t>(top_final(level, outcome));
        for (std::size_t k = begin; k < end; ++k) finals_[top - k] += entry.m0 * outcome.stops[k];
    }
    // add_finals() of those that land in finals_[from, to).
    void add_finals_within(Cents level, const Moments& entry, const LevelOutcome& outcome, std::size_t from,
                           std::size_t to) {
        // top - k in [from, to): k in [top - to + 1, top - from]
        const Cents top = top_final(level, outcome);
        const Cents begin = std::max<Cents>(0, top - static_cast<Cents>(to) + 1);
        const Cents end = std::min(static_cast<Cents>(outcome.stops.size()), top - static_cast<Cents>(from) + 1);
        if (begin < end) add_finals(level, entry, outcome, static_cast<std::size_t>(begin), static_cast<std::size_t>(end));
    }
    std::size_t slots() const { return finals_.size(); }

    StopSums sums() const { return {mass_, spins_, spins_squared_, final_balance_}; }

    void fill(Solution& solution) const {
        solution.spins = spins_;
        solution.spins_sd = std::sqrt(std::max(0.0, spins_squared_ - spins_ * spins_));
        solution.final_balance = final_balance_;
        for (std::size_t k = 0; k < finals_.size(); ++k)
            if (finals_[k] != 0)
                solution.finals.push_back({value(lowest_ + static_cast<Cents>(k) * step_), finals_[k]});
        solution.residual = std::max(solution.residual, std::fabs(1.0 - mass_));
    }

private:
    // The final balance's slot of a level's first stop: (level - stops_from * step - lowest) / step.
    Cents top_final(Cents level, const LevelOutcome& outcome) const {
        return (level - lowest_) / step_ - outcome.stops_from;
    }

    Cents lowest_, step_;
    std::vector<double> finals_;
    double mass_ = 0, spins_ = 0, spins_squared_ = 0, final_balance_ = 0;
};

// What the carry does with a solved level: its exits into the pending
// window and its stops into the final balances. On one thread, all of it at
// once. With helpers, the carrying thread adds only the exits that land in
// the window's next two blocks (where it takes the next levels from); the
// farther exits, a block of the window a range, and the final balances, a
// run of them a range, are left to a backlog that idle helpers work through
// (backlog.hpp). A block is caught up before the carrying thread reads it
// or adds to it, so every slot adds the same terms in the same order on any
// number of threads.
class CarryLevel final : public Backlog::Work {
public:
    static constexpr std::size_t kBlock = 256;          // window slots a range, a power of two
    static constexpr std::size_t kFinalsARange = 4096;  // final balances a range
    static constexpr std::size_t kEntries = 64;         // levels the backlog holds

    // The window's slots beyond a level's exits: room for a block more, so
    // that a block is at most one run of a level's exits.
    static std::size_t margin(bool split) { return split ? kBlock : 0; }
    // What it holds beyond a window of `window_slots`: the fresh levels'
    // lists, near and by block.
    static std::size_t bytes(std::size_t window_slots) {
        return 2 * window_slots * sizeof(std::size_t) + kEntries * sizeof(Entry);
    }

    // `split`: with helpers (the solve may have some).
    CarryLevel(Pending& pending, Stops& stops, LevelWorkers& workers, Cents goal, bool split)
        : pending_(pending), stops_(stops), workers_(workers), goal_(goal), split_(split),
          blocks_(split ? pending.size() / kBlock : 0),
          backlog_(*this, blocks_ + (split ? (stops.slots() + kFinalsARange - 1) / kFinalsARange : 0)),
          // (an outcome held here is one a helper could not solve ahead in its place; the
          // ring keeps one entry more, the last one passed, whose level let_go() reads)
          entries_held_(std::clamp<std::size_t>(workers.most_waiting() / 2, 1, kEntries - 1)),
          fresh_(blocks_) {
        near_fresh_.reserve(pending.size());  // (a level carried whole)
        for (auto& fresh : fresh_) fresh.reserve(kBlock);  // never grown by a helper
        if (split_) workers_.lend(&backlog_);
    }
    ~CarryLevel() {
        if (split_) workers_.lend(nullptr);  // no helper works on what goes now
    }
    CarryLevel(const CarryLevel&) = delete;
    CarryLevel& operator=(const CarryLevel&) = delete;

    // Carries `level`, entered with `entry`; the levels it made pending go
    // to `found`. The level's outcome is let go (LevelWorkers::done) once
    // every range is past it.
    void carry(Cents level, const Moments& entry, const LevelOutcome& outcome, std::vector<Cents>& found) {
        const auto to_found = [&](Cents high) { found.push_back(high); };
        const MomentsBySteps& exits = outcome.exits;
        // Alone where no helper may be, or where the outcome will not stay
        // (solved again on this thread: the next one replaces it). Crowded
        // cores keep the split: a range waited for costs a lost core's time
        // once a block at most, where carrying each level whole cost more
        // (at base unit 0.05 on 15 threads: 200 against 116 ms with the
        // cores free, 395 against 378 ms beside 15 busy processes).
        if (!split_ || !workers_.lasts(outcome)) {
            if (split_ && backlog_.catch_up_all()) workers_.note_crowded();
            near_fresh_.clear();
            pending_.add_exits(level, entry, exits, 0, exits.size(), near_fresh_);
            pending_.found(level, exits, near_fresh_, goal_, to_found);
            stops_.add_finals(level, entry, outcome, 0, outcome.stops.size());
            workers_.done(level);
            return;
        }
        const Cents steps = (level - pending_.first()) / pending_.step();
        const Cents block = steps / static_cast<Cents>(kBlock);
        readable(steps);
        // the near exits: those below the end of the next block
        const Cents near = (block + 2) * static_cast<Cents>(kBlock) - (steps + exits.from);
        const auto near_end = static_cast<std::size_t>(std::clamp<Cents>(near, 0, static_cast<Cents>(exits.size())));
        near_fresh_.clear();
        pending_.add_exits(level, entry, exits, 0, near_end, near_fresh_);
        pending_.found(level, exits, near_fresh_, goal_, to_found);
        // the rest to the backlog, once it has room
        if (backlog_.end() - backlog_.passed() >= entries_held_ && backlog_.catch_up_all()) workers_.note_crowded();
        entries_[backlog_.end() % kEntries] = {level, steps, entry, &outcome};
        backlog_.publish();
        let_go();
    }

    // The window caught up from `steps` (above its first) to the end of the
    // next block: up to where it may be read.
    Cents readable(Cents steps) {
        if (!split_) return std::numeric_limits<Cents>::max();
        const auto block = static_cast<std::size_t>(steps) / kBlock;
        const bool waited = backlog_.catch_up(block % blocks_);
        if (backlog_.catch_up((block + 1) % blocks_) || waited) workers_.note_crowded();
        return static_cast<Cents>((block + 2) * kBlock);
    }
    // Every range caught up: the window whole, and the final balances.
    void all() {
        if (!split_) return;
        backlog_.catch_up_all();
        let_go();
    }

    void run(std::size_t range, std::size_t e) noexcept override {
        const Entry& entry = entries_[e % kEntries];
        const LevelOutcome& outcome = *entry.outcome;
        if (range >= blocks_) {
            const std::size_t from = (range - blocks_) * kFinalsARange;
            stops_.add_finals_within(entry.level, entry.entry, outcome, from, std::min(from + kFinalsARange, stops_.slots()));
            return;
        }
        // The block this range is for the entry: the window's slots from the
        // entry's block on, a block of them its blocks_ later.
        const auto ring = static_cast<std::size_t>(entry.steps) / kBlock;
        const std::size_t ahead = (range + blocks_ - ring % blocks_) % blocks_;
        if (ahead < 2) return;  // near: carried with the level
        const Cents lowest = static_cast<Cents>((ring + ahead) * kBlock) - (entry.steps + outcome.exits.from);
        const Cents size = static_cast<Cents>(outcome.exits.size());
        const Cents begin = std::max<Cents>(0, lowest), end = std::min(size, lowest + static_cast<Cents>(kBlock));
        if (begin >= end) return;
        std::vector<std::size_t>& fresh = fresh_[range];
        fresh.clear();
        pending_.add_exits(entry.level, entry.entry, outcome.exits, static_cast<std::size_t>(begin),
                           static_cast<std::size_t>(end), fresh);
        // (a level not asked for now is asked for when the flow reaches it)
        pending_.found(entry.level, outcome.exits, fresh, goal_, [&](Cents high) { workers_.request_if_room(high); });
    }

private:
    struct Entry {
        Cents level = 0, steps = 0;  // steps: the level's above the window's first
        Moments entry;
        const LevelOutcome* outcome = nullptr;
    };

    // The outcomes of the levels every range is past, let go. (The last
    // entry passed is still in the ring: entries_held_ < kEntries.)
    void let_go() {
        if (const std::size_t passed = backlog_.passed(); passed > let_go_) {
            workers_.done(entries_[(passed - 1) % kEntries].level);
            let_go_ = passed;
        }
    }

    Pending& pending_;
    Stops& stops_;
    LevelWorkers& workers_;
    const Cents goal_;
    const bool split_;
    const std::size_t blocks_;  // of the window, each a range of the backlog; the final balances' ranges follow
    Backlog backlog_;
    const std::size_t entries_held_;  // the most the backlog holds, of the levels waiting to be carried
    std::size_t let_go_ = 0;  // entries whose outcomes were let go
    Entry entries_[kEntries];
    std::vector<std::size_t> near_fresh_;
    std::vector<std::vector<std::size_t>> fresh_;  // by block of the window
};

// Whether helpers take the far part of each level's carry (backlog.hpp):
// only when ZEDEZOR_EXACT_CARRY=split asks for it. Side by side with the
// carry whole it was slower on 2 to 8 threads (at base unit 0.02 on 8
// threads 0.739 against 0.650 s) and at 0.1 on 15 (38 against 33 ms), and
// faster only at 0.05 and 0.02 on 15 (108 against 121 ms, 0.607 against
// 0.653 s): so the carrying thread carries each level whole, as on one.
bool carry_split_asked() {
    char asked[16];
    return engine::read_environment("ZEDEZOR_EXACT_CARRY", asked, sizeof asked) &&
           std::string_view(asked) == "split";
}

// The threads a level's work keeps busy: one for each few thousand states
// solved side by side (fewer, and a helper's share of the solving costs less
// than the carry and the handing over it waits for), or for each few hundred
// in dense parts, whose solve costs some ten times as much a state. No one
// count suits every chain: (0.1, 10000, 1000, 9000), 30175 states a level,
// runs best on its 10 (15 took 40 % longer), while (1, 100000, 10000,
// 50000), 18341 states, would gain some 20 % from 10 over its 6.
std::size_t threads_for_the_work(const LevelGraph& graph) {
    constexpr std::size_t kStatesAThread = 3000, kDenseStatesAThread = 300;
    return std::max<std::size_t>(
        1, graph.size() / (graph.lanes_worth_filling() == 1 ? kDenseStatesAThread : kStatesAThread));
}


// The solution of a session that ends before its first spin: at the goal,
// or with an opening stake the floor or the table limit does not allow.
std::optional<Solution> stopped_before_a_spin(const SolvedSession& amounts, const Session& start, Cents goal) {
    Solution solution;
    const Cents first = cents(start.balance);
    double* const stopped = first >= goal ? &solution.chance
                            : !start.floor_allows_bet() ? &solution.chance_loss_floor
                            : !model::TableLimit(amounts.table_limit).allows(start.bet_amount)
                                ? &solution.chance_table_limit
                                : nullptr;
    if (stopped == nullptr) return std::nullopt;
    Stops stops(first, first, 1);
    solution.states = 1;
    stops.add(first, {1, 0, 0}, *stopped);
    stops.fill(solution);
    solution.tolerance = kTolerance;
    return solution;
}

// A zero opening stake is played (a loss moves the progression on to
// stakes that are not zero) unless every stake is zero.
void refuse_only_zero_stakes(const SolvedSession& amounts, const Session& start) {
    const auto last = static_cast<Py_ssize_t>(model::sequence_length(amounts.progression)) - 1;
    if (start.bet_amount == 0 && model::Doubles::stake(amounts.progression, last, amounts.base_unit) == 0)
        throw ZeroStake{};
}

// The states of the highest level below the goal, which holds every
// level's, found in this thread's turn to explore.
LevelGraph explore(const SolvedSession& amounts, Cents goal, std::size_t max_memory, Cancellation cancel) {
    TurnToExplore turn(cancel);
    return LevelGraph(amounts, goal - 1, max_memory, cancel);
}

// Where the final balances lie. Every balance is the start's plus a
// multiple of the step; none ends below the floor's last cent before it (a
// stake is only placed above the floor) unless the session does not start,
// nor above the highest win from below the goal.
struct FinalsSpan {
    Cents lowest, highest;
};
FinalsSpan finals_span(const LevelGraph& graph, Cents first, Cents goal) {
    const Cents step = graph.step();
    return {first - (first - std::min(first, graph.floor().lowest_left() - 1)) / step * step - step,
            goal - 1 + graph.largest_gain()};
}

// The threads the solve takes, whether they split the carry, and the
// memory it then holds; TooMuchMemory where not even one thread fits.
struct Budget {
    std::size_t threads;
    bool split;
    std::size_t held_bytes;
};
Budget budget(const LevelGraph& graph, FinalsSpan span, std::size_t max_memory, std::size_t threads) {
    // The windows, and the carry's own, with helpers (split) or without.
    const auto window = [&](bool split) {
        const std::size_t margin = CarryLevel::margin(split);
        const std::size_t pending = Pending::bytes(graph.largest_gain(), graph.step(), margin);
        return pending + Stops::bytes(span.lowest, span.highest, graph.step()) +
               CarryLevel::bytes(pending / sizeof(Moments));
    };
    threads = std::min(threads, threads_for_the_work(graph));
    // A thread's workspace and up to three outcomes a lane of it: solving,
    // solved, waiting to be carried.
    const std::size_t per_thread = graph.workspace_bytes() + 3 * kLanes * graph.outcome_bytes();
    threads = std::max<std::size_t>(
        1, std::min(threads, (max_memory - std::min(max_memory, graph.bytes() + window(true))) / per_thread));
    const bool split = threads > 1 && carry_split_asked();
    const std::size_t held = graph.bytes() + window(split) + threads * per_thread;
    if (held > max_memory) throw TooMuchMemory{graph.bytes() + window(false) + per_thread, graph.size(), false};
    return {threads, split, held};
}

// Levels known to be reached before any flow gets there, asked for a few a
// thread ahead of the one carried, so that the threads have work where each
// level leads to the next alone (flat betting).
class SureLevels {
public:
    SureLevels(const LevelGraph& graph, Cents first, Cents goal, std::size_t threads)
        : sure_(graph.sure_gain(first)), ahead_(static_cast<Cents>(2 * threads) * sure_), next_(first + sure_),
          goal_(goal) {}

    void ask_ahead(Cents carried, LevelWorkers& workers) {
        if (sure_ == 0) return;
        if (next_ <= carried)  // passed by: too improbable for a double to carry
            next_ += ((carried - next_) / sure_ + 1) * sure_;
        for (; next_ < goal_ && next_ <= carried + ahead_; next_ += sure_) workers.request(next_);
    }

private:
    const Cents sure_, ahead_;
    Cents next_;
    const Cents goal_;
};

// The moments of all entries into a level, the returns to its entry (by
// wins that end at its high) included, from the inflow of the levels below.
Moments every_entry(const Moments& inflow, const Moments& back) {
    const double keep = 1 - back.m0;
    if (!(keep > 1e-12)) throw Endless{};
    Moments entry;
    entry.m0 = inflow.m0 / keep;
    entry.m1 = (inflow.m1 + entry.m0 * back.m1) / keep;
    entry.m2 = (inflow.m2 + 2 * entry.m1 * back.m1 + entry.m0 * back.m2) / keep;
    return entry;
}

// The share of the levels carried, to `progress` (made only when told).
void report_progress(Progress& progress, Released& released, Cents level, Cents first, Cents goal) {
    progress.report(
        [&] { return PyFloat_FromDouble(static_cast<double>(level - first) / static_cast<double>(goal - first)); },
        [&](auto&& call) { released.holding(call); });
}

// Every level from the start up, solved by the workers and carried in
// order, its stops into `stops` and its counts into `solution`; the lower
// goals told their figures as the carry passes them. The interpreter lock
// is let go meanwhile.
void carry_levels(const LevelGraph& graph, Cents first, Cents goal, const Budget& budget, Cancellation cancel,
                  CoreShare* cores, Progress& progress, LowerGoals* lower, Stops& stops, Solution& solution) {
    Released released(cancel);
    Pending pending(first, graph.largest_gain(), graph.step(), CarryLevel::margin(budget.split));
    CoreShare own_cores(budget.threads);
    LevelWorkers workers(graph, budget.threads, cores != nullptr ? *cores : own_cores);
    CarryLevel carry(pending, stops, workers, goal, budget.split);
    pending.add(first, {1, 0, 0});
    workers.request(first);
    SureLevels sure(graph, first, goal, budget.threads);
    sure.ask_ahead(first, workers);
    Cents level;
    Moments inflow;
    std::vector<Cents> found;  // levels reached for the first time, to be asked for
    while (pending.take(level, inflow, carry)) {
        // Every level below a lower goal carried, none at or above it:
        // what is pending there is what the solve at it would stop at it
        // (the far part of the carry caught up first, so that it all is).
        while (lower != nullptr && level >= lower->next()) {
            carry.all();
            lower->pass(solution, stops.sums(), [&](auto&& each) {
                each(level, inflow);
                pending.each_pending(each);
            });
        }
        if (level >= goal) {
            ++solution.states;
            stops.add(level, inflow, solution.chance);
            continue;
        }
        const LevelOutcome& outcome = workers.outcome(level, released);
        ++solution.levels;
        solution.states += outcome.reached;
        solution.residual = std::max(solution.residual, outcome.residual);
        const Moments entry = every_entry(inflow, outcome.reentry);
        solution.stake += entry.m0 * outcome.stake;
        stops.add_level(level, entry, outcome, solution);
        found.clear();
        carry.carry(level, entry, outcome, found);  // lets the outcome go once carried
        for (const Cents high : found) workers.request(high);
        sure.ask_ahead(level, workers);
        report_progress(progress, released, level, first, goal);
    }
}

// Every spin rounds the probability it carries a few times over, so the
// total probability drifts by some units of the last place per spin
// played: the check allows that drift beyond kTolerance, and no more.
void check_accuracy(Solution& solution) {
    solution.tolerance = kTolerance + kRoundingPerSpin * (1 + solution.spins);
    if (!(solution.residual <= solution.tolerance)) throw Inaccurate{solution.residual, solution.tolerance, solution.spins};
}

}  // namespace

Solution solve(const SolvedSession& amounts, std::size_t max_memory, std::size_t threads, Cancellation cancel,
               CoreShare* cores, Progress progress, LowerGoals* lower) {
    const Session start(amounts.base_unit, amounts.initial_balance, amounts.goal, amounts.max_loss,
                        amounts.progression);
    const Cents goal = engine::model::least_cents_reaching(amounts.initial_balance + amounts.goal);
    if (auto stopped = stopped_before_a_spin(amounts, start, goal)) return std::move(*stopped);
    refuse_only_zero_stakes(amounts, start);
    const LevelGraph graph = explore(amounts, goal, max_memory, cancel);
    const Cents first = cents(start.balance);
    const FinalsSpan span = finals_span(graph, first, goal);
    const Budget held = budget(graph, span, max_memory, threads);
    Solution solution;
    solution.held_states = graph.size();
    solution.held_bytes = held.held_bytes;
    Stops stops(span.lowest, span.highest, graph.step());
    carry_levels(graph, first, goal, held, cancel, cores, progress, lower, stops, solution);
    // Lower goals no level reached: every session stopped below them.
    while (lower != nullptr && lower->next() < goal) lower->pass(solution, stops.sums(), [](auto&&) {});
    stops.fill(solution);
    check_accuracy(solution);
    return solution;
}

}  // namespace exact
