// The states of one level (one last high) and their solution.
//
// Within a level a state is the deficit below the high and the progression
// index; its stake follows from the index. In whole cents the model's steps
// are the same integer steps at every balance (engine/model/cents.hpp gives the argument
// and its bounds), so every level has the same states and moves, cut off at
// a different floor: the graph is found once, by stepping Session<Doubles>
// at the highest level a session can reach below the goal, which holds every
// other level's states, and each level is solved on it with its own stops.
#pragma once

#include "chain.hpp"
#include "engine/model/cents.hpp"
#include "engine/model/loss_floor.hpp"
#include "lanes.hpp"
#include "released.hpp"

#include <cstdint>
#include <vector>

namespace exact {

class LevelSearch;

using engine::model::Cents;
using engine::model::cents;
using engine::model::value;

// Probability, and its first two moments in the number of spins played,
// of being at some point of the chain: m0 = P, m1 = E[spins; here],
// m2 = E[spins^2; here] (summed over the visits). Of one level (double) or
// of several side by side (Lanes).
template <class T>
struct MomentsOf {
    T m0{}, m1{}, m2{};

    // The same mass one spin later, carried with probability p (a T of it).
    MomentsOf after_spin(const T& p) const { return {p * m0, p * (m1 + m0), p * (m2 + 2.0 * m1 + m0)}; }
    MomentsOf& operator+=(const MomentsOf& other) {
        m0 += other.m0, m1 += other.m1, m2 += other.m2;
        return *this;
    }
    // Where `reached` (found for one entry at spin 0) stands when the level
    // is entered with `entry`: the spins before the entry shift it.
    static MomentsOf through(const MomentsOf& entry, const MomentsOf& reached) {
        return {entry.m0 * reached.m0, entry.m1 * reached.m0 + entry.m0 * reached.m1,
                entry.m2 * reached.m0 + 2.0 * entry.m1 * reached.m1 + entry.m0 * reached.m2};
    }
};
using Moments = MomentsOf<double>;
// The moments of up to kLanes levels solved side by side, a lane each.
using Flows = MomentsOf<Lanes>;
// One lane's moments.
inline Moments in_lane(const Flows& flows, std::size_t l) { return {flows.m0[l], flows.m1[l], flows.m2[l]}; }

enum class Stop : std::uint8_t { loss_floor, table_limit };

// Moments by steps, from `from` steps on, one each: a vector a moment, so
// that the carrying thread's loops over them take four at a time. Where a
// step has none (or a probability too small for a double) all three are 0.
struct MomentsBySteps {
    Cents from = 0;
    std::vector<double> m0, m1, m2;

    std::size_t size() const { return m0.size(); }
    void resize(std::size_t n) { m0.resize(n), m1.resize(n), m2.resize(n); }
    void clear() { from = 0, m0.clear(), m1.clear(), m2.clear(); }
};

// How one entry into a level (at spin 0, mass 1) leaves it. Everything the
// carrying thread does with it is linear in these, so they come summed as
// far as it allows: wins by the new high they reach, stops by where they
// end, with their moments summed by the end they are.
struct LevelOutcome {
    Moments reentry;  // wins that end exactly at the high: back to the entry
    MomentsBySteps exits;  // wins to a new high, by how many steps above
    Moments at_floor, at_table;  // stops, by their reason
    double stopped_deficit = 0;  // sum of the stops' probability times their deficit (cents)
    // Probability of stopping (stops_from + k) steps below the high.
    Cents stops_from = 0;
    std::vector<double> stops;
    double stake = 0;         // expected sum of the stakes placed in the level
    std::size_t reached = 0;  // states reached
    double residual = 0;      // of the dense parts' equations

    void clear() {
        reentry = at_floor = at_table = {};
        exits.clear();
        stops.clear();
        stopped_deficit = stake = residual = 0;
        stops_from = 0;
        reached = 0;
    }
};

// Flows a level's solve holds near at hand: a node's inflow waits in the
// ring slot of its number, freed by the node this many before it (the
// moves of most nodes reach a few dozen nodes on), so the flows stay in the
// core's own cache. The rarer moves that reach farther wait in slots of
// their own until the ring slot is freed. (A smaller level's ring is as
// many slots as it has nodes, rounded up to a power of two.) Of four lanes
// a slot, 1024 of them take 96 KiB.
inline constexpr std::size_t kRing = 1024;

// What solving levels needs of its own: one per thread. Every flow is of
// the kLanes levels solved side by side, a lane each.
struct Workspace {
    // The flow into the nodes: by ring slot, and by far slot; all zero between solves.
    std::vector<Flows> ring, far;
    // Wins by gain (0: back to the entry) and stops by deficit, in steps, as
    // levels are solved; all zero between solves.
    std::vector<Flows> gains;
    std::vector<Lanes> stopped;
    // A dense part's chances and factors within its band, its moments'
    // inflows and solutions (level_part.cpp): as the largest part needs.
    std::vector<double> part;
};

// How far a part's moves reach from the diagonal of its equations, in the
// part's own numbering: to later states (below) and to earlier ones (above).
struct PartBand {
    std::size_t below = 0, above = 0;
    std::size_t width() const { return below + above + 1; }
};

class LevelGraph {
public:
    // Finds the states below the high `top` (cents), holding the interpreter
    // lock; throws TooMuchMemory when they would take more than `max_memory`,
    // Interrupted on Ctrl-C or when `cancel` asks.
    LevelGraph(const SolvedSession& amounts, Cents top, std::size_t max_memory, Cancellation cancel);

    // Solves the levels whose highs are levels[0 .. count) (from 1 to
    // kLanes of them, each at most `top`) side by side, for one entry each,
    // into *outcomes[l]: each level's outcome is, bit for bit, what solving
    // it alone gives. Needs no interpreter lock; looks for interruptions
    // through `released` when given one. Any number of threads may solve
    // levels at once. A failure is that of one of the levels: solved alone,
    // each says whether it is its own.
    void solve(const Cents* levels, LevelOutcome* const* outcomes, std::size_t count, Workspace& work,
               Released* released) const;
    void prepare(Workspace& work) const;
    // How many levels a solve is best given at once: kLanes, or one where
    // most states lie in larger parts, which are solved a level at a time.
    std::size_t lanes_worth_filling() const { return 2 * in_parts_ > nodes_.size() ? 1 : kLanes; }

    std::size_t size() const { return nodes_.size(); }
    std::size_t bytes() const { return bytes_; }
    // What a thread's workspace takes, and a level's outcome at most.
    std::size_t workspace_bytes() const {
        return (ring_ + far_count_ + gain_slots()) * sizeof(Flows) + deficit_slots() * sizeof(Lanes) +
               largest_part_doubles_ * sizeof(double);
    }
    std::size_t outcome_bytes() const {
        return sizeof(LevelOutcome) + gain_slots() * 3 * sizeof(double) + deficit_slots() * sizeof(double);
    }
    // The most a win can raise the high by.
    Cents largest_gain() const { return largest_gain_; }
    // How far above `level` the entry's win reaches a new high, or 0 (the
    // entry stops there, or its stake is zero). The entry plays at every
    // level above one where it plays, so from a level reached every level
    // this far apart above it is reached too.
    Cents sure_gain(Cents level) const;
    // The greatest common divisor of the stakes: every move is a multiple.
    Cents step() const { return step_; }
    const engine::model::LossFloor& floor() const { return floor_; }

    // Memory a state takes while the graph is found, an upper bound.
    static std::size_t bytes_per_state();

private:
    // A successor that is no node: the settlement looks past the
    // progression (kPast), or a win to the entry of a level at or above,
    // kExit - (its gain in steps) (kExit itself: back to this level's entry).
    static constexpr std::int32_t kExit = -1;
    static constexpr std::int32_t kPast = INT32_MIN;
    static constexpr std::int32_t kLargestGainSlot = INT32_MAX - 1;
    static std::uint32_t gain_slot(std::int32_t exit) { return static_cast<std::uint32_t>(kExit - exit); }

    std::size_t gain_slots() const { return static_cast<std::size_t>(largest_gain_ / step_) + 1; }
    std::size_t deficit_slots() const { return static_cast<std::size_t>(largest_deficit_ / step_) + 1; }

    // The levels solved side by side, a lane each; the lanes from `count`
    // on carry no flow (and the first level, so that every lane has one).
    struct Batch {
        Cents level[kLanes];
        Cents lowest;
        std::size_t count;
        Lanes win, loss;  // the chances of a spin, in every lane
    };

    // The sums every move adds to, kept apart from the outcomes while
    // levels are solved: a local the compiler can hold in registers, where
    // a sum in an outcome would be stored and loaded again around every
    // flow written.
    struct Tally {
        Lanes stake{};
        LaneMask unreached{};  // minus the states reached: each adds its lanes' masks (-1)
        std::size_t gains_low = SIZE_MAX, gains_high = 0;  // the slots of Workspace::gains touched, in any lane
    };
    // The stops' sums, rarer: kept in memory.
    struct StopTally {
        Flows at_floor, at_table;
        Lanes stopped_deficit{};
        // The slots of Workspace::stopped touched, in any lane (a lane's
        // own are those not zero: every stop adds a probability above zero).
        std::size_t low = SIZE_MAX, high = 0;
    };

    // Node::flags. How a node's moves reach their targets:
    static constexpr std::uint8_t kWinFar = 1, kLossFar = 2;  // the target's far slot, not its ring slot
    static constexpr std::uint8_t kHandsOn = 4;  // the node ring_ on has a far slot: moved into the ring after this one
    // and what the node is:
    static constexpr std::uint8_t kOffTable = 8;  // the table limit refuses its stake
    static constexpr std::uint8_t kBeginsPart = 16;  // the first of a part of more than one state (part_end_)

    // What the solve of a level reads of a state, in 16 bytes: a level of
    // 60000 states stays in a core's own cache as it is solved, level after
    // level. What the solve rarely needs lies beside it, by node number
    // (part_end_, past_, far_slot_), and the stakes, which are few, in bets_.
    struct Node {
        std::int32_t win, loss;      // successors: node numbers, or kPast, or kExit - the gain in steps
        std::uint32_t deficit_slot;  // the deficit in steps
        std::uint16_t bet;           // its stake: bets_[bet]
        std::uint8_t flags;
    };
    static_assert(sizeof(Node) == 16);
    struct Bet {
        Cents cents;   // the floor allows the bet while level - deficit - cents is above it
        double stake;  // the bet as the model's double
    };
    Cents deficit(const Node& node) const { return static_cast<Cents>(node.deficit_slot) * step_; }

    friend class LevelSearch;  // level_search.cpp
    void lay_out(LevelSearch& search, LooksHoldingLock& looks);
    void place_flows();
    static PartBand part_band(const std::vector<Node>& nodes, std::size_t begin, std::size_t end);
    // What solving a part of `size` states within `band` holds in Workspace::part.
    static std::size_t part_doubles(std::size_t size, const PartBand& band);
    ZE_INLINE Flows& flow_into(std::size_t target, bool far, Workspace& work) const {
        return far ? work.far[far_slot_[target]] : work.ring[target & (ring_ - 1)];
    }
    // Node i's inflow, its ring slot left zero.
    ZE_INLINE Flows take_flow(std::size_t i, Workspace& work) const {
        Flows& slot = work.ring[i & (ring_ - 1)];
        // (field by field: a copy of the whole would go through the stack,
        // and a chained assignment reads each zero back)
        const Flows here{slot.m0, slot.m1, slot.m2};
        slot.m0 = Lanes{}, slot.m1 = Lanes{}, slot.m2 = Lanes{};
        return here;
    }
    // Once node i's part has moved on: the ring slot it leaves goes to the
    // node ring_ on, with what has reached it from far.
    ZE_INLINE void hand_on(std::size_t i, Workspace& work) const {
        if ((nodes_[i].flags & kHandsOn) == 0) return;
        Flows& far = work.far[far_slot_[i + ring_]];
        Flows& slot = work.ring[i & (ring_ - 1)];
        slot.m0 = far.m0, slot.m1 = far.m1, slot.m2 = far.m2;
        far.m0 = Lanes{}, far.m1 = Lanes{}, far.m2 = Lanes{};
    }
    bool floor_allows(Cents level, const Node& node) const;
    bool stops(Cents level, const Node& node, Stop& stop) const;
    // Nodes a walk takes between looks for interruptions.
    static constexpr std::size_t kWalkLength = 1024;
    std::size_t walk(const Batch& batch, std::size_t i, std::size_t last, Tally& tally, StopTally& stop_sums,
                     Workspace& work) const;
    // walk's loop, and its two builds (lanes.hpp)
    std::size_t walk_nodes(const Batch& batch, std::size_t i, std::size_t last, Tally& tally,
                           StopTally& stop_sums, Workspace& work) const;
    std::size_t walk_baseline(const Batch& batch, std::size_t i, std::size_t last, Tally& tally,
                              StopTally& stop_sums, Workspace& work) const;
#if ZE_WIDE_LANES
    ZE_WIDE std::size_t walk_wide(const Batch& batch, std::size_t i, std::size_t last, Tally& tally,
                                  StopTally& stop_sums, Workspace& work) const;
#endif
    template <bool skip>
    void move(const Batch& batch, std::size_t at, Flows here, Tally& tally, StopTally& stop_sums, Workspace& work,
              std::size_t begin, std::size_t end) const;
    // The moves on from the part [begin, end) of the flows its solve found
    // for one lane (level_part.cpp), and their two builds (lanes.hpp).
    struct PartFlows {
        const double *m0, *m1, *m2;  // by state of the part
    };
    void moves_from_part(const Batch& batch, std::size_t lane, std::size_t begin, std::size_t end,
                         const PartFlows& x, Tally& tally, StopTally& stop_sums, Workspace& work) const;
    void part_moves(const Batch& batch, std::size_t lane, std::size_t begin, std::size_t end, const PartFlows& x,
                    Tally& tally, StopTally& stop_sums, Workspace& work) const;
    void part_moves_baseline(const Batch& batch, std::size_t lane, std::size_t begin, std::size_t end,
                             const PartFlows& x, Tally& tally, StopTally& stop_sums, Workspace& work) const;
#if ZE_WIDE_LANES
    ZE_WIDE void part_moves_wide(const Batch& batch, std::size_t lane, std::size_t begin, std::size_t end,
                                 const PartFlows& x, Tally& tally, StopTally& stop_sums, Workspace& work) const;
#endif
    struct Stopping {
        LaneMask at_floor{}, at_table{}, either{};
    };
    Stopping stopping(const Batch& batch, const Node& node, const LaneMask& live) const;
    void solve_part(const Batch& batch, std::size_t begin, std::size_t end, Tally& tally, StopTally& stop_sums,
                    LevelOutcome* const* outcomes, Workspace& work) const;
    template <class Band>
    void solve_banded(const Band& band, const Batch& batch, std::size_t lane, std::size_t begin, std::size_t end,
                      Tally& tally, StopTally& stop_sums, LevelOutcome& outcome, Workspace& work) const;

    double win_, loss_;  // a spin's chances: 18 of the wheel's pockets win
    engine::model::LossFloor floor_;  // initial_balance - max_loss, as the model computes it
    std::size_t entries_;
    std::vector<Node> nodes_;  // parts in the order the flow takes, the entry first
    std::vector<std::int32_t> part_end_;  // by node: one past the last member of its part
    std::vector<Bet> bets_;
    std::vector<Py_ssize_t> past_;  // by node: the index looked up where a move is kPast
    std::vector<std::uint32_t> far_slot_;  // by node: its far slot, where a far move reaches it
    std::size_t far_count_ = 0;
    std::size_t ring_ = kRing;  // slots of the ring, a power of two
    std::size_t bytes_ = 0;
    Cents largest_gain_ = 0;
    Cents step_ = 0;
    Cents largest_deficit_ = 0;
    std::size_t largest_part_doubles_ = 0;  // part_doubles of the part that needs most
    std::size_t in_parts_ = 0;  // states in parts of more than one
};

}  // namespace exact
