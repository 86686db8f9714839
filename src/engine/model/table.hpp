// The table as the strategy sees it: the four groups of three streets, the
// group options a player picks from, and the numbers each pair wins on.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace engine::model {

inline constexpr int kGroups = 4;
inline constexpr std::array<const char*, kGroups> kGroupKeys = {"A", "B", "C", "D"};

// Group g (0 for A) holds streets g+1, g+5, g+9; street s holds 3s-2 .. 3s.
constexpr std::array<int, 3> group_streets(int group) { return {group + 1, group + 5, group + 9}; }
constexpr std::array<int, 9> group_numbers(int group) {
    std::array<int, 9> numbers{};
    int at = 0;
    for (int street : group_streets(group))
        for (int n = 3 * street - 2; n <= 3 * street; ++n) numbers[at++] = n;
    return numbers;
}
// The group of a number 1..36, or -1 (zero and anything else is in none).
constexpr int group_of(long long number) {
    if (number < 1 || number > 36) return -1;
    return static_cast<int>((number - 1) / 3 % 4);
}

struct GroupOption {
    std::string_view value;
    int first, second;
};
inline constexpr std::array<GroupOption, 6> kGroupOptions = {{
    {"Groups A and B", 0, 1}, {"Groups A and C", 0, 2}, {"Groups A and D", 0, 3},
    {"Groups B and C", 1, 2}, {"Groups B and D", 1, 3}, {"Groups C and D", 2, 3},
}};
inline constexpr std::string_view kChangeStreets = "Tarvin change streets";

// `winning_numbers` of a pair: the first group's nine, then the second's.
constexpr std::array<int, 18> pair_numbers(const GroupOption& pair) {
    std::array<int, 18> numbers{};
    const auto first = group_numbers(pair.first), second = group_numbers(pair.second);
    for (int i = 0; i < 9; ++i) numbers[i] = first[i], numbers[9 + i] = second[i];
    return numbers;
}
// Bit n set when number n wins a bet on the pair of groups `first`, `second`.
constexpr std::uint64_t winning_mask(int first, int second) {
    std::uint64_t mask = 0;
    for (int group : {first, second})
        for (int n : group_numbers(group)) mask |= std::uint64_t{1} << n;
    return mask;
}
// The simulator's bet: always the pair of groups A and B.
inline constexpr std::uint64_t kWinsAAndB = winning_mask(0, 1);

}  // namespace engine::model
