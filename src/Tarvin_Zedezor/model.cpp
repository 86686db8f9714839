/*
 * Rounds a double to two decimals through its printed text, handing back the input if either
 * conversion fails.
 */
#include "model.hpp"

namespace tz::model {

double round2_by_text(double x) {
    char* text = PyOS_double_to_string(x, 'f', 2, 0, nullptr);
    if (text == nullptr) {
        PyErr_Clear();
        return x;
    }
    const double rounded = PyOS_string_to_double(text, nullptr, nullptr);
    PyMem_Free(text);
    // -1.0 can also be a genuine result, so the pending exception decides.
    if (rounded == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return x;
    }
    return rounded;
}

}  // namespace tz::model
