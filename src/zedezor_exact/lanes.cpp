#include "lanes.hpp"

#include <cstdlib>
#include <string_view>

namespace ze {
namespace {
bool wide = false;  // set once at import, before any solve can read it
}  // namespace

void choose_lanes() {
#if ZE_WIDE_LANES
    const char* asked = std::getenv("ZEDEZOR_EXACT_LANES");
    wide = __builtin_cpu_supports("avx2") && !(asked != nullptr && std::string_view(asked) == "baseline");
#endif
}

bool wide_lanes() { return wide; }

}  // namespace ze
