// MT19937 run natively on a copy of a `random.Random` generator's state: the
// words and read position that the generator's C-level getstate() hands out
// and setstate() takes back, so that a copy advanced here and written back
// leaves the generator exactly where its own getrandbits() calls would have.
#pragma once

#include "engine/model/mt19937.hpp"
#include "pyframe/error.hpp"

namespace engine {

class Mt19937Draws : public model::Mt19937Words {
public:
    using model::Mt19937Words::Mt19937Words;

    // Takes a getstate() tuple (624 words, then the position); false, with
    // no error set, when it is not one.
    bool load(PyObject* state);
    // The state after the draws made, as a new tuple for setstate().
    pyframe::Ref save() const;
};

}  // namespace engine
