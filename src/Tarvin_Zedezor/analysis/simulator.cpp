// Tarvin_Zedezor_Simulator: one session on random spins, "yes" when it
// reached the goal.
#include "analysis/play.hpp"
#include "functions.hpp"

namespace tz {

Ref simulator(const Args<4>& args) {
    const analysis::Amounts amounts(args[0], args[1], args[2], args[3]);
    analysis::Simulation simulation(amounts, analysis::RunLength::session);
    const bool reached = simulation.session();
    simulation.release();
    return Ref::borrow(reached ? S.yes : S.no);
}

}  // namespace tz
