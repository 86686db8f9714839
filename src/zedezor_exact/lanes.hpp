// Several levels solved side by side: a value of each in one vector, one
// lane a level. A pass over a level's nodes then reads each node once for
// all of them, and the arithmetic of a move is one vector operation where
// it was one a level. Every lane is computed with the operations its level
// alone would take, in the same order, so its figures are the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace exact {

inline constexpr std::size_t kLanes = 4;

// On x86-64 the solve's inner loop is built twice, once for the baseline
// target and once for AVX2, whose registers hold four lanes; wide_lanes()
// says which runs. (MSVC builds the baseline copy only: it has no per-function
// target, and a global /arch:AVX2 would fail on older processors.)
#if defined(__GNUC__) && defined(__x86_64__)
#define ZE_WIDE_LANES 1
#define ZE_WIDE __attribute__((target("avx2")))
#else
#define ZE_WIDE_LANES 0
#endif
// Whether the AVX2 copy runs: where the processor has AVX2, unless the
// environment variable ZEDEZOR_EXACT_LANES is "baseline" (which tests the
// other copy). choose_lanes() decides, once, as the module is imported.
void choose_lanes();
bool wide_lanes();
// What the inner loop calls, built into each of its copies.
#if defined(__GNUC__)
#define ZE_INLINE [[gnu::always_inline]] inline
#elif defined(_MSC_VER)
#define ZE_INLINE __forceinline
#else
#define ZE_INLINE inline
#endif

#if defined(__GNUC__)
// The compiler's vectors: one AVX register for the four lanes where the
// code is built for it, two SSE2 registers elsewhere (the compiler splits
// the arithmetic and the bitwise operations). Each in a struct aligned to
// its size, whatever the target: the AVX2 copy of a function takes them
// from memory laid out by the rest, where the baseline target alone would
// align them to 16 bytes.
constexpr std::size_t kLaneBytes = kLanes * sizeof(double);
using LaneVector = double __attribute__((vector_size(kLaneBytes)));
using LaneInts = std::int64_t __attribute__((vector_size(kLaneBytes)));
using LaneBits = std::uint64_t __attribute__((vector_size(kLaneBytes)));

// Copied as vectors, not as structs: the struct's copy is chosen for the
// baseline target, two 16-byte halves, which the AVX2 copy would store and
// read back whole, a stall each time.
struct alignas(kLaneBytes) LaneMask {  // a lane: -1 true, 0 false
    LaneInts v{};
    LaneMask() = default;
    LaneMask(const LaneInts& x) : v(x) {}
    LaneMask(const LaneMask& other) : v(other.v) {}
    LaneMask& operator=(const LaneMask& other) { return v = other.v, *this; }
    std::int64_t operator[](std::size_t l) const { return v[l]; }
    LaneMask& operator+=(const LaneMask& b) { return v += b.v, *this; }
    friend LaneMask operator&(const LaneMask& a, const LaneMask& b) { return {a.v & b.v}; }
    friend LaneMask operator|(const LaneMask& a, const LaneMask& b) { return {a.v | b.v}; }
    friend LaneMask operator~(const LaneMask& a) { return {~a.v}; }
};

struct alignas(kLaneBytes) Lanes {
    LaneVector v{};
    Lanes() = default;
    Lanes(const LaneVector& x) : v(x) {}
    Lanes(const Lanes& other) : v(other.v) {}
    Lanes& operator=(const Lanes& other) { return v = other.v, *this; }
    double operator[](std::size_t l) const { return v[l]; }
    Lanes& operator+=(const Lanes& b) { return v += b.v, *this; }
    friend Lanes operator+(const Lanes& a, const Lanes& b) { return {a.v + b.v}; }
    friend Lanes operator*(const Lanes& a, const Lanes& b) { return {a.v * b.v}; }
    // (a scalar times a vector would go through memory on SSE2, lane by lane)
    friend Lanes operator*(double s, const Lanes& a) { return {LaneVector{s, s, s, s} * a.v}; }
};
static_assert(kLanes == 4 && sizeof(Lanes) == kLaneBytes && alignof(Lanes) == kLaneBytes);

inline void set_lane(Lanes& x, std::size_t l, double value) { x.v[l] = value; }
inline Lanes broadcast(double x) { return {LaneVector{x, x, x, x}}; }
inline LaneMask mask_of(const std::int64_t (&x)[kLanes]) { return {LaneInts{x[0], x[1], x[2], x[3]}}; }
inline bool any(const LaneMask& mask) { return ((mask[0] | mask[1]) | (mask[2] | mask[3])) != 0; }

// The lanes not zero, of values never below zero (probabilities). From the
// bits, without a comparison: SSE2 has none for four doubles at once and
// would take it lane by lane. A value's bits are zero only for +0, and a
// nonzero x has the top bit of x | -x set.
inline LaneMask nonzero(const Lanes& x) {
    const LaneBits bits = (LaneBits)x.v;  // (a cast between vectors of one size keeps the bits)
    return {LaneInts{} - (LaneInts)((bits | (LaneBits{} - bits)) >> 63)};
}
// x where the mask is true, +0 elsewhere
inline Lanes only(const LaneMask& mask, const Lanes& x) { return {(LaneVector)((LaneInts)x.v & mask.v)}; }

// Four doubles in a row, anywhere in an array: copied through a plain
// vector, which the compiler reads and writes as one unaligned vector.
inline Lanes load_lanes(const double* at) {
    LaneVector x;
    __builtin_memcpy(&x, at, sizeof x);
    return {x};
}
inline void store_lanes(double* at, const Lanes& x) {
    const LaneVector v = x.v;
    __builtin_memcpy(at, &v, sizeof v);
}
#else
// Elsewhere plain arrays, one lane after the other.
template <class T>
struct LaneArray {
    T lane[kLanes]{};
    T operator[](std::size_t l) const { return lane[l]; }
    LaneArray& operator+=(const LaneArray& b) {
        for (std::size_t l = 0; l < kLanes; ++l) lane[l] += b.lane[l];
        return *this;
    }
    friend LaneArray operator+(LaneArray a, const LaneArray& b) { return a += b; }
    friend LaneArray operator*(T s, LaneArray a) {
        for (auto& x : a.lane) x = s * x;
        return a;
    }
    friend LaneArray operator*(LaneArray a, const LaneArray& b) {
        for (std::size_t l = 0; l < kLanes; ++l) a.lane[l] *= b.lane[l];
        return a;
    }
    friend LaneArray operator&(LaneArray a, const LaneArray& b) {
        for (std::size_t l = 0; l < kLanes; ++l) a.lane[l] &= b.lane[l];
        return a;
    }
    friend LaneArray operator|(LaneArray a, const LaneArray& b) {
        for (std::size_t l = 0; l < kLanes; ++l) a.lane[l] |= b.lane[l];
        return a;
    }
    friend LaneArray operator~(LaneArray a) {
        for (auto& x : a.lane) x = ~x;
        return a;
    }
};
using Lanes = LaneArray<double>;
using LaneMask = LaneArray<std::int64_t>;

template <class T>
void set_lane(LaneArray<T>& x, std::size_t l, T value) {
    x.lane[l] = value;
}
inline LaneMask nonzero(const Lanes& x) {
    LaneMask mask;
    for (std::size_t l = 0; l < kLanes; ++l) mask.lane[l] = x[l] != 0.0 ? -1 : 0;
    return mask;
}
inline Lanes broadcast(double x) {
    Lanes lanes;
    for (auto& lane : lanes.lane) lane = x;
    return lanes;
}
inline LaneMask mask_of(const std::int64_t (&x)[kLanes]) {
    LaneMask mask;
    for (std::size_t l = 0; l < kLanes; ++l) mask.lane[l] = x[l];
    return mask;
}
inline bool any(const LaneMask& mask) {
    std::int64_t all = 0;
    for (std::size_t l = 0; l < kLanes; ++l) all |= mask[l];
    return all != 0;
}
inline Lanes only(const LaneMask& mask, const Lanes& x) {
    Lanes out;
    for (std::size_t l = 0; l < kLanes; ++l) out.lane[l] = mask[l] != 0 ? x[l] : 0.0;
    return out;
}
inline Lanes load_lanes(const double* at) {
    Lanes x;
    for (std::size_t l = 0; l < kLanes; ++l) x.lane[l] = at[l];
    return x;
}
inline void store_lanes(double* at, const Lanes& x) {
    for (std::size_t l = 0; l < kLanes; ++l) at[l] = x[l];
}
#endif

// A mask's lane for a truth.
inline std::int64_t lane_of(bool x) { return -static_cast<std::int64_t>(x); }

}  // namespace exact
