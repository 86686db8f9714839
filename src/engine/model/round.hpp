// round(x, 2) of a float, exactly as the runtime's builtin rounds it.
#pragma once

#include <cmath>

namespace engine::model {

// The correctly rounded algorithm for any double (slow: decimal text);
// infinities and nan come back as they are.
double round2_by_text(double x);

// round(x, 2): the hundredth nearest to the exact value of x (ties to even),
// converted back to the nearest double. x * 100 is split exactly into
// hi + lo (Dekker's product, no fma needed); the sign of the exact
// (hi - floor(hi) - 0.5) + lo survives floating-point addition, which
// decides the rounding; k / 100 is then one correctly rounded division.
inline double round2(double x) {
    if (!(std::fabs(x) < 0x1p44)) return round2_by_text(x);  // also inf and nan
    const double hi = x * 100.0;
    const double split = 134217729.0 * x;  // 2^27 + 1
    const double x_high = split - (split - x);
    const double x_low = x - x_high;
    const double lo = (x_high * 100.0 - hi) + x_low * 100.0;
    const double floor = std::floor(hi);
    const double above_half = (hi - floor - 0.5) + lo;
    double k = floor;
    if (above_half > 0 || (above_half == 0 && std::fmod(floor, 2.0) != 0)) k = floor + 1;
    const double rounded = k / 100.0;
    return rounded == 0 ? std::copysign(0.0, x) : rounded;
}

}  // namespace engine::model
