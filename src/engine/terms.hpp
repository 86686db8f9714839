// The Python objects the engine's own code uses, and what it takes from the
// module it runs in.
//
// The engine stands in for Python code of a module: its Python-number
// sessions compute as that code would, with the numbers below, and its draws
// look `random` up where that code would. The module that runs them calls
// create_terms() in its exec step and then names itself with run_in(); one
// that only plays doubles and cents, or draws from a generator it is handed
// (the analysis core), needs create_terms() alone.
#pragma once

#include "pyframe/module.hpp"

namespace tz::engine {

// X(member, "text"): the interned names the draws and the sessions look up.
#define TZ_ENGINE_NAMES(X)                                                     \
    X(random, "random")                                                        \
    X(randint, "randint")                                                      \
    X(Random, "Random")                                                        \
    X(randrange, "randrange")                                                  \
    X(randbelow, "_randbelow")                                                 \
    X(randbelow_with_getrandbits, "_randbelow_with_getrandbits")              \
    X(getrandbits, "getrandbits")                                              \
    X(getstate, "getstate")                                                    \
    X(setstate, "setstate")                                                    \
    X(index, "_index")                                                         \
    X(one, "_ONE")                                                             \
    X(qualname_randint, "Random.randint")                                      \
    X(qualname_randrange, "Random.randrange")                                  \
    X(qualname_randbelow, "Random._randbelow_with_getrandbits")               \
    X(round_method, "__round__")

struct Names {
#define TZ_ENGINE_DECLARE(member, text) PyObject* member = nullptr;
    TZ_ENGINE_NAMES(TZ_ENGINE_DECLARE)
#undef TZ_ENGINE_DECLARE
};

// The constants of the settlement as Python code writes them.
struct Numbers {
    PyObject* zero = nullptr;               // 0
    PyObject* two = nullptr;                // 2, round(x, 2)'s digits
    PyObject* six = nullptr;                // 6
    PyObject* twelve = nullptr;             // 12
    PyObject* thirty_six = nullptr;         // 36, randint(0, 36)'s upper end
    PyObject* round_args = nullptr;         // (2,), for a __round__ taking a tuple
    PyObject* getrandbits_width = nullptr;  // 6, the getrandbits() width of randint(0, 36)
    // 6 x prog[i] for each entry of the two progressions, as the settlement
    // forms it before multiplying by the base unit.
    PyObject* martingale_stakes = nullptr;  // tuple of 20 ints
    PyObject* fibonacci_stakes = nullptr;   // tuple of 40 ints
    PyObject* numbers_a_and_b = nullptr;    // the simulator's winning numbers, a tuple of 18 ints
};

// The module whose code the engine stands in for: where `random` is looked
// up (its namespace, then the builtins), and the builtin round as that module
// resolved it at load.
struct Host {
    const pyframe::ModuleRecord* record = nullptr;
    PyObject* round = nullptr;
    // Whether that round is the runtime's own builtin: only then may the
    // engine compute round(x, 2) itself.
    bool round_is_builtin = false;
};

extern Names names;
extern Numbers numbers;
extern Host host;

// Creates the names and numbers, kept for the life of the process.
void create_terms();
// Names the module the engine runs in, once its builtins are resolved.
void run_in(const pyframe::ModuleRecord& record, PyObject* round, bool round_is_builtin);

}  // namespace tz::engine
