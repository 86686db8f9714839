// The module whose Python code the engine stands in for, handed by that
// module to every call that needs it: where `random` is looked up (its
// namespace, then the builtins), and the builtin round as it resolved it at
// load. A module that only plays doubles and cents, or draws from a
// generator it is handed (the analysis core), has none.
#pragma once

#include "pyframe/module.hpp"

namespace engine {

struct HostModule {
    const pyframe::ModuleRecord& record;
    PyObject* round;
    // Whether that round is the runtime's own builtin: only then may the
    // engine compute round(x, 2) itself.
    bool round_is_builtin;
};

}  // namespace engine
