// The Python objects the engine's own code uses: interned names and the
// numbers of the settlement, created once by whichever module loads first
// (create_terms()) and kept for the life of the process. What the engine
// takes from the module whose code it stands in for is a HostModule
// (host_module.hpp), handed to each call that needs it.
#pragma once

#include <Python.h>

namespace engine {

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

extern Names names;
extern Numbers numbers;

// Creates the names and numbers, kept for the life of the process.
void create_terms();

}  // namespace engine
