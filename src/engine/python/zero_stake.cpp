// The refusal of a session that would never end, shared by every session
// loop (session.hpp) in both extensions.
#include "engine/python/session.hpp"

namespace engine {

void refuse_zero_stake(PyObject* base_unit) {
    PyErr_Format(PyExc_ValueError,
                 "base_unit %R gives an opening stake round(6 * base_unit, 2) of 0; "
                 "a session with a zero stake never ends",
                 base_unit);
    pyframe::fail();
}

}  // namespace engine
