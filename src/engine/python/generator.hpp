// Whether `random.randint(0, 36)`, as the simulator would call it now, runs
// the standard library's own code on a plain `random.Random`, and the C-level
// methods of that generator that the fast draws use instead.
//
// In CPython 3.12 that call is randrange(0, 37) -> 0 + _randbelow(37) ->
// getrandbits(6) repeated while the result is 37 or more, each getrandbits(6)
// being the top 6 bits of one 32-bit Mersenne Twister output. Reproducing it
// natively is only faithful while every piece of that chain is the original:
// the module bound as `random`, its `randint`, the class and the instance.
#pragma once

#include "engine/python/terms.hpp"
#include "pyframe/module.hpp"

namespace engine {

// The generator instance whose state `random.randint` would advance, when
// the whole chain is the standard one; nullptr otherwise (also when looking
// it up would raise: the per-spin path then raises it where Python would,
// and when a namespace it reads holds a key whose comparison is Python code).
// Never raises and runs no Python code.
pyframe::Ref standard_generator(const pyframe::ModuleRecord& module) noexcept;

// Whether generator.randint(0, 36) runs the standard library's own code on a
// plain random.Random: the test standard_generator() makes of the generator
// it finds, for a generator the caller holds. Never raises and runs no
// Python code.
bool is_standard_generator(PyObject* generator) noexcept;

// generator.getrandbits(6), called at C level: one Mersenne Twister output's
// top 6 bits, advancing the generator itself.
unsigned draw_bits(PyObject* generator);

// The C-level getstate() (a tuple of 624 words and the position) and
// setstate() of the generator's base type: the Python-level wrappers are
// not involved, so gauss_next is left alone, as randint leaves it.
pyframe::Ref read_state(PyObject* generator);
void write_state(PyObject* generator, PyObject* state);

}  // namespace engine
