#include "engine/model/round.hpp"

#include <charconv>
#include <cmath>

namespace engine::model {

// Both conversions are correctly rounded (the text form ties to even on the
// exact binary value, as the builtin's does), so the round trip is exact.
double round2_by_text(double x) {
    if (!std::isfinite(x)) return x;
    char text[400];  // the largest double has 309 digits before the point
    const auto written = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed, 2);
    double rounded = x;
    std::from_chars(text, written.ptr, rounded);
    return rounded;
}

}  // namespace engine::model
