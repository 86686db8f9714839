// Tarvin_Zedezor_Percentage: the share of 10000 simulated sessions that
// reached the goal, as a percentage with two decimals.
#include "analysis/direct.hpp"
#include "analysis/play.hpp"
#include "functions.hpp"
#include "host.hpp"
#include "model.hpp"

namespace tz {

using pyframe::check;

namespace {

constexpr long kRepetition = 10000;

// `result = result + (outcome == "yes")`, counted in C while every
// comparison gives a bool, as Python objects once one does not.
struct SuccessCount {
    long count = 0;
    Ref total;  // set once a comparison gave something other than a bool

    void add(PyObject* outcome) {
        Ref same = check(PyObject_RichCompare(outcome, S.yes, Py_EQ));
        if (!total && PyBool_Check(same.get())) {
            count += same.get() == Py_True;
            return;
        }
        if (!total) total = check(PyLong_FromLong(count));
        total = check(PyNumber_Add(total.get(), same.get()));
    }

    // The same for the simulator's own outcome, "yes" when `reached`.
    void add(bool reached) {
        if (!total) {
            count += reached;
            return;
        }
        total = check(PyNumber_Add(total.get(), reached ? Py_True : Py_False));
    }

    // round(result * 100 / repetition, 2)
    Ref percentage() const {
        if (!total) {
            const double share = static_cast<double>(count * 100) / static_cast<double>(kRepetition);
            return check(PyFloat_FromDouble(model::round2(share)));
        }
        Ref scaled = check(PyNumber_Multiply(total.get(), C.hundred));
        Ref share = check(PyNumber_TrueDivide(scaled.get(), C.repetition));
        return model::Objects::round(share);
    }
};

}  // namespace

Ref percentage(const Args<6>& args) {
    if (!pyframe::truth(args[5])) print_line(S.probability_wait);
    SuccessCount result;
    const analysis::Amounts amounts(args[0], args[1], args[2], args[3]);
    analysis::Simulation simulation(amounts, analysis::RunLength::estimate);
    analysis::CallDepth depth;
    Ref simulator;
    bool own = false;
    unsigned long looked_at = 0;
    for (long i = 0; i < kRepetition; ++i) {
        // The name is looked up for every session, except while no Python
        // code can have run since it was last found bound to our function.
        if (!own || !simulation.quiet() || simulation.epoch() != looked_at) {
            simulator = record.global(S.Tarvin_Zedezor_Simulator);
            own = analysis::is_own_simulator(simulator.get());
            looked_at = simulation.epoch();
        }
        if (own) {
            depth.enter();
            result.add(analysis::with_entry(simulator_sig.traceback_name, [&] { return simulation.session(); }));
            continue;
        }
        simulation.release();
        Ref outcome = host::call(simulator.get(), {args[0], args[1], args[2], args[3]});
        result.add(outcome.get());
    }
    simulation.release();
    return result.percentage();
}

}  // namespace tz
