// The progressions: which entry of a sequence the stake multiplies, the
// strategy's option values naming two of them, and the short names the
// analysis reads. One table, read by every module and by the package.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace engine::model {

// Flat betting (the opening stake at every spin, the index never moving) is
// the analysis's baseline; no option of the strategy names it.
enum class Progression { martingale, fibonacci, flat };
inline constexpr std::string_view kMartingaleOption = "Tarvin Zedezor Martingale";
inline constexpr std::string_view kFibonacciOption = "Tarvin Zedezor Fibonacci";

inline constexpr std::array<long long, 20> kMartingale = [] {
    std::array<long long, 20> sequence{};
    for (std::size_t i = 0; i < sequence.size(); ++i) sequence[i] = 1LL << i;
    return sequence;
}();
inline constexpr std::array<long long, 40> kFibonacci = [] {
    std::array<long long, 40> sequence{1, 1};
    for (std::size_t i = 2; i < sequence.size(); ++i) sequence[i] = sequence[i - 1] + sequence[i - 2];
    return sequence;
}();
static_assert(kMartingale[19] == 524288 && kFibonacci[39] == 102334155);

// Entries of a progression's sequence: flat betting's one is 1.
constexpr std::size_t sequence_length(Progression progression) {
    return progression == Progression::martingale ? kMartingale.size()
           : progression == Progression::fibonacci ? kFibonacci.size()
                                                   : 1;
}

// The entry at an index already within the sequence (flat betting's is 1).
constexpr long long sequence_entry(Progression progression, std::size_t at) {
    return progression == Progression::martingale  ? kMartingale[at]
           : progression == Progression::fibonacci ? kFibonacci[at]
                                                   : 1;
}

// The names the analysis gives the progressions, in the order its messages
// list them (the strategy's default first).
struct ProgressionName {
    std::string_view name;
    Progression progression;
};
inline constexpr std::array<ProgressionName, 3> kProgressionNames = {{
    {"fibonacci", Progression::fibonacci},
    {"martingale", Progression::martingale},
    {"flat", Progression::flat},
}};

constexpr std::string_view progression_name(Progression progression) {
    for (const ProgressionName& entry : kProgressionNames)
        if (entry.progression == progression) return entry.name;
    return {};
}
static_assert(progression_name(Progression::flat) == "flat");

// The strategy's option value naming a progression; none names flat betting.
constexpr std::string_view option_value(Progression progression) {
    return progression == Progression::martingale  ? kMartingaleOption
           : progression == Progression::fibonacci ? kFibonacciOption
                                                   : std::string_view{};
}

}  // namespace engine::model
