// Tarvin_Zedezor_Strategy: one live session at a casino table.
#include "functions.hpp"

namespace tz {

Ref strategy(const Args<11>&) {
    pyframe::raise(PyExc_NotImplementedError, "live play is not available in this build");
}

}  // namespace tz
