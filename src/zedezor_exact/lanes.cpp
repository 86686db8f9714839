#include "lanes.hpp"

#include "engine/python/environment.hpp"

#include <cstdint>
#include <string_view>

#if ZE_WIDE_LANES
#include <cpuid.h>
#endif

namespace exact {
namespace {
bool wide = false;  // set once at import, before any solve can read it

#if ZE_WIDE_LANES
// Whether the processor has AVX2 and the system saves the YMM registers on a
// thread switch, asked of the processor itself (CPUID and XGETBV). The
// compiler's __builtin_cpu_supports reads a table its runtime fills in from
// a constructor, which a Windows DLL built by some toolchains never runs: it
// then answers false on every processor.
bool processor_has_avx2() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    constexpr unsigned kOsxsave = 1u << 27, kAvx = 1u << 28;
    if ((ecx & (kOsxsave | kAvx)) != (kOsxsave | kAvx)) return false;
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));  // XCR0: which register states the system saves
    constexpr unsigned kXmmAndYmm = 0b110;
    if ((low & kXmmAndYmm) != kXmmAndYmm) return false;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    constexpr unsigned kAvx2 = 1u << 5;
    return (ebx & kAvx2) != 0;
}
#endif
}  // namespace

void choose_lanes() {
#if ZE_WIDE_LANES
    char asked[16];
    const bool baseline_asked = engine::read_environment("ZEDEZOR_EXACT_LANES", asked, sizeof asked) &&
                                std::string_view(asked) == "baseline";
    wide = processor_has_avx2() && !baseline_asked;
#endif
}

bool wide_lanes() { return wide; }

}  // namespace exact
