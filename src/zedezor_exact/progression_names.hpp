// The progressions by the names the analysis gives them, from the one table
// (engine/model/progressions.hpp): the core's `progression` argument, the
// table the package reads, and a progression's name in a refusal.
#pragma once

#include "engine/model/progressions.hpp"

#include "pyframe/ref.hpp"

#include <source_location>
#include <string>

namespace exact {

// A progression by its short name ("fibonacci", "martingale", "flat"), as
// the package hands it on; ValueError naming them otherwise. Any other name,
// in any case, the package resolves first (rules.progression_name). The
// refusal's traceback entry is the caller's line.
engine::model::Progression progression(PyObject* value,
                                   std::source_location where = std::source_location::current());

// PROGRESSIONS: every name the package takes, each with its short name, as
// a tuple of pairs: the short names, then the strategy's option values.
pyframe::Ref progression_table();

// The name a sentence gives a progression: "Fibonacci".
std::string titled_name(engine::model::Progression progression);

}  // namespace exact
