// Tarvin_Zedezor_Simulator: one session on random spins, "yes" when it
// reached the goal.
#include "analysis/simulation.hpp"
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
    const bool reached = analysis::simulate(args[0], args[1], args[2], args[3], analysis::RandintDraw{});
    return Ref::borrow(reached ? S.yes : S.no);
}

}  // namespace tz
