// Sessions of the strategy played on random spins, for the estimate.
#pragma once

#include "engine/model/progressions.hpp"
#include "released.hpp"

#include <array>
#include <optional>

namespace exact {

struct Plays {
    PyObject* base_unit;  // the caller's object, for the refusal message
    std::array<double, 4> amounts;  // base_unit, initial_balance, goal, max_loss
    engine::model::Progression progression;
    std::optional<double> table_limit;
    Cancellation cancel;  // looked at with Ctrl-C
    int pockets = 37;  // of the wheel: spins draw randint(0, pockets - 1), 37 standing for the second zero
    PyObject* progress = nullptr;  // the caller's progress(played), or none; held by the caller
};

struct Played {
    long long reached;
    pyframe::Ref state;  // the generator's state after the draws
};

// From a copy of a random.Random's state (its C-level getstate(): 624 words and the position).
Played play_native(const Plays& plays, PyObject* state, long long sessions);
// By calling generator.randint(0, pockets - 1) at every spin.
long long play_called(const Plays& plays, PyObject* generator, long long sessions);

}  // namespace exact
