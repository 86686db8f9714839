// Tarvin_Zedezor_Percentage: the share of the estimate's simulated sessions
// (engine::model::kEstimateSessions) that reached the goal, as a percentage
// with two decimals.
#include "analysis/direct.hpp"
#include "engine/python/simulation.hpp"
#include "functions.hpp"
#include "host.hpp"
#include "engine/model/estimate.hpp"
#include "engine/model/round.hpp"
#include "engine/python/objects.hpp"

namespace strategy {

using pyframe::check;

namespace {

constexpr long kRepetition = engine::model::kEstimateSessions;

// `result = result + (outcome == "yes")`, counted in C while every
// comparison gives a bool, as Python objects once one does not.
struct SuccessCount {
    long count = 0;
    Ref total;  // set once a comparison gave something other than a bool

    void add(PyObject* outcome) {
        Ref same = check(PyObject_RichCompare(outcome, strings.yes, Py_EQ));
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

    // round(result * 100 / repetition, 2), with the round resolved at load
    Ref percentage() const {
        if (!total) {
            // result * 100 / repetition as Python computes it: an exact
            // product, then one correctly rounded division
            const double share = static_cast<double>(count * 100) / static_cast<double>(kRepetition);
            if (builtins.round_is_builtin) return check(PyFloat_FromDouble(engine::model::round2(share)));
            return engine::Objects(builtins.round).round(check(PyFloat_FromDouble(share)));
        }
        Ref scaled = check(PyNumber_Multiply(total.get(), constants.hundred));
        Ref share = check(PyNumber_TrueDivide(scaled.get(), constants.repetition));
        return engine::Objects(builtins.round).round(share);
    }
};

// `for i in range(repetition)`: counted in C while range is the builtin
// type; otherwise the iterator of what the range resolved at load returns
// for the sessions, each element held as `i` until the next one comes.
class Repetitions {
public:
    Repetitions() {
        if (builtins.range_is_builtin) return;
        PyObject* args[] = {constants.repetition};
        Ref made = check(PyObject_Vectorcall(builtins.range, args, 1, nullptr));
        iterator_ = check(PyObject_GetIter(made.get()));
        // a range's own iterators make ints in C, running no Python code
        quiet_ = Py_IS_TYPE(iterator_.get(), &PyRangeIter_Type) ||
                 Py_IS_TYPE(iterator_.get(), &PyLongRangeIter_Type);
    }

    // Whether another session comes. `before_python()` is called first
    // whenever taking the next element may run Python code.
    template <class BeforePython>
    bool next(BeforePython&& before_python) {
        if (!iterator_) return left_-- > 0;
        if (!quiet_) before_python();
        PyObject* item = PyIter_Next(iterator_.get());
        if (item == nullptr) {
            if (PyErr_Occurred()) pyframe::fail();
            left_ = 0;          // and no more
            iterator_ = Ref();  // the loop lets go of its iterator before the final round
            return false;
        }
        i_ = Ref::steal(item);
        return true;
    }

private:
    long left_ = kRepetition;
    Ref iterator_;
    Ref i_;
    bool quiet_ = true;
};

}  // namespace

Ref percentage(const Args<6>& args) {
    if (!pyframe::truth(args[5])) print_line(strings.probability_wait);
    SuccessCount result;
    const engine::SimulatorAmounts amounts(engine_host, args[0], args[1], args[2], args[3]);
    engine::Simulation simulation(amounts, engine::RunLength::estimate);
    analysis::CallDepth depth;
    Ref simulator;
    bool own = false;
    unsigned long looked_at = 0;
    Repetitions repetitions;
    while (repetitions.next([&] { simulation.release(); })) {
        // The name is looked up for every session, except while no Python
        // code can have run since it was last found bound to our function.
        if (!own || !simulation.quiet() || simulation.epoch() != looked_at) {
            simulator = record.global(strings.Tarvin_Zedezor_Simulator);
            own = analysis::is_own_simulator(simulator.get());
            looked_at = simulation.epoch();
        }
        if (own) {
            depth.enter();
            result.add(analysis::with_entry(simulator_function.name, [&] { return simulation.session(); }));
            continue;
        }
        simulation.release();
        Ref outcome = host::call(simulator.get(), {args[0], args[1], args[2], args[3]});
        result.add(outcome.get());
    }
    simulation.release();
    return result.percentage();
}

}  // namespace strategy
