// Tarvin_Zedezor_Simulator: one session on random spins, "yes" when it
// reached the goal.
#include "analysis/play.hpp"
#include "functions.hpp"

namespace tz {

namespace analysis {

void refuse_zero_stake(PyObject* base_unit) {
    PyErr_Format(PyExc_ValueError,
                 "base_unit %R gives an opening stake round(6 * base_unit, 2) of 0; "
                 "a session with a zero stake never ends",
                 base_unit);
    pyframe::fail();
}

}  // namespace analysis

Ref simulator(const Args<4>& args) {
    const analysis::Amounts amounts(args[0], args[1], args[2], args[3]);
    analysis::Simulation simulation(amounts, analysis::RunLength::session);
    const bool reached = simulation.session();
    simulation.release();
    return Ref::borrow(reached ? S.yes : S.no);
}

}  // namespace tz
