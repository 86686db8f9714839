// The carrying thread's inner loop: a level's wins taken up to the levels
// they reach. Every other thread waits on the carry, level after level, and
// a level reaches thousands of highs at small base units, so the loop takes
// four highs at a time (built for AVX2 too, as the solve's).
#pragma once

#include "level.hpp"

#include <cstddef>
#include <vector>

namespace exact {

// Three moments by slot, a column each.
struct MomentColumns {
    double *m0, *m1, *m2;
};

// For k < n: to[k] += Moments::through(entry, of[k]), unless its
// probability is 0 (too improbable for a double: never reached). The k
// whose slot had no probability before and has now go to `found`, plus
// `base`. Each slot gets the bits the scalar formula gives.
void add_through(const Moments& entry, const MomentsBySteps& of, std::size_t from, std::size_t n, MomentColumns to,
                 std::size_t base, std::vector<std::size_t>& found);

}  // namespace exact
