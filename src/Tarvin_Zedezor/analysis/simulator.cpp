// Tarvin_Zedezor_Simulator: one session on random spins, "yes" when it
// reached the goal.
#include "engine/python/simulation.hpp"
#include "functions.hpp"

namespace strategy {

Ref simulator(const Args<4>& args) {
    const engine::SimulatorAmounts amounts(engine_host, args[0], args[1], args[2], args[3]);
    engine::Simulation simulation(amounts, engine::RunLength::session);
    const bool reached = simulation.session();
    simulation.release();
    return Ref::borrow(reached ? strings.yes : strings.no);
}

}  // namespace strategy
