/*
 * Rounds a double to two decimals by way of decimal text, for values round2() cannot split
 * exactly.
 */
#include "engine/model.hpp"

namespace tz::model {

double round2_by_text(double x) {
    char* text = PyOS_double_to_string(x, 'f', 2, 0, nullptr);
    if (text == nullptr) pyframe::fail();  // out of memory
    const double rounded = PyOS_string_to_double(text, nullptr, nullptr);
    PyMem_Free(text);
    // -1.0 can also be a real result, so only a pending exception marks failure.
    if (rounded == -1.0 && PyErr_Occurred()) pyframe::fail();
    return rounded;
}

}  // namespace tz::model
