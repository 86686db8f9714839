/*
 * Adds a level's exits, each combined with the level's entry moments, into the columns of the
 * levels they reach. add_through() picks one of two builds of the same loop at run time, and both
 * report the slots that were empty before.
 */
#include "carry.hpp"

namespace exact {
namespace {

ZE_INLINE void add_through_lanes(const Moments& entry, const double* r0, const double* r1, const double* r2,
                                 MomentColumns to, std::size_t n, std::size_t base,
                                 std::vector<std::size_t>& found) {
    const Flows wide{broadcast(entry.m0), broadcast(entry.m1), broadcast(entry.m2)};
    std::size_t k = 0;
    for (; k + kLanes <= n; k += kLanes) {
        const Flows add = Flows::through(wide, {load_lanes(r0 + k), load_lanes(r1 + k), load_lanes(r2 + k)});
        const LaneMask some = nonzero(add.m0);
        const Lanes had = load_lanes(to.m0 + k);
        // Tested on the values loaded before the store below, which would hide what was empty.
        // With k = 8, base = 100 and slots 8 to 11 holding 0, 0.5, 0, 0, adding 0.1, 0.2, 0, 0.3
        // reports 108 and 111.
        if (const LaneMask fresh = some & ~nonzero(had); any(fresh)) [[unlikely]]
            for (std::size_t l = 0; l < kLanes; ++l)
                if (fresh[l] != 0) found.push_back(base + k + l);
        // The mask covers m1 and m2 too: Pending takes a slot whose m0 is 0 as empty, and anything
        // left in its other columns would be added to the next level that uses the slot.
        store_lanes(to.m0 + k, had + only(some, add.m0));
        store_lanes(to.m1 + k, load_lanes(to.m1 + k) + only(some, add.m1));
        store_lanes(to.m2 + k, load_lanes(to.m2 + k) + only(some, add.m2));
    }
    // The last slots, fewer than kLanes, one at a time under the same rules.
    for (; k < n; ++k) {
        const Moments add = Moments::through(entry, {r0[k], r1[k], r2[k]});
        if (add.m0 == 0) continue;
        if (to.m0[k] == 0) found.push_back(base + k);
        to.m0[k] += add.m0, to.m1[k] += add.m1, to.m2[k] += add.m2;
    }
}

void add_through_baseline(const Moments& entry, const double* r0, const double* r1, const double* r2,
                          MomentColumns to, std::size_t n, std::size_t base, std::vector<std::size_t>& found) {
    add_through_lanes(entry, r0, r1, r2, to, n, base, found);
}

#if ZE_WIDE_LANES
ZE_WIDE void add_through_wide(const Moments& entry, const double* r0, const double* r1, const double* r2,
                              MomentColumns to, std::size_t n, std::size_t base, std::vector<std::size_t>& found) {
    add_through_lanes(entry, r0, r1, r2, to, n, base, found);
}
#endif

}  // namespace

void add_through(const Moments& entry, const MomentsBySteps& of, std::size_t from, std::size_t n, MomentColumns to,
                 std::size_t base, std::vector<std::size_t>& found) {
    // Only the source is shifted by `from`: `to` already points at the first slot to write.
    const double *r0 = of.m0.data() + from, *r1 = of.m1.data() + from, *r2 = of.m2.data() + from;
#if ZE_WIDE_LANES
    if (wide_lanes()) return add_through_wide(entry, r0, r1, r2, to, n, base, found);
#endif
    add_through_baseline(entry, r0, r1, r2, to, n, base, found);
}

}  // namespace exact
