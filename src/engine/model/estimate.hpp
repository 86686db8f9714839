// The strategy's estimate: the share of this many simulated sessions that
// reached the goal. The strategy's percentage plays them, and the analysis
// package's estimate plays as many unless told otherwise.
#pragma once

namespace engine::model {

inline constexpr long kEstimateSessions = 10000;

}  // namespace engine::model
