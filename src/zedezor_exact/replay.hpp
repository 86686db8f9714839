// Replaying a played session by the betting model: the stakes its bets
// carried and the stop that holds when it ends. The sandbox host reads a
// session's ending through these rather than stating the rules again.
#pragma once

#include "pyframe/module.hpp"

#include <Python.h>

namespace ze {

// The two functions' entries in `_core`'s table, their failures reported
// against `record`.
PyMethodDef replay_stakes_def(const pyframe::ModuleRecord& record);
PyMethodDef first_stop_def(const pyframe::ModuleRecord& record);

// Their parameter names, interned in the module's exec step.
void create_replay_names();

}  // namespace ze
