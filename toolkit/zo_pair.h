// Two doubles processed by one instruction: the effects with two identical chains (the
// left and right voices of jetstream) run both through the same steps at once. Each lane
// is computed exactly as the scalar double arithmetic would compute it.
#pragma once

#include "simd.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace zo {

using Pair = simd::Double2;
using PairMask = simd::Mask2;
using FloatPair = simd::Float2;
using IntPair = simd::Int2;

inline Pair pairOf(double first, double second) {
    return Pair{first, second};
}
inline Pair both(double value) {
    return Pair{value, value};
}

// Two floats widened into a pair, exactly.
inline Pair pairOfFloats(float first, float second) {
    return simd::widened(simd::floatsOf(first, second));
}

// Two floats stored side by side, with one store.
inline void storeFloats(float* at, float first, float second) {
    simd::storeFloats(at, simd::floatsOf(first, second));
}
// Two floats side by side, read with one load and widened exactly.
inline Pair widenedFloats(const float* at) {
    return simd::widened(simd::loadFloats(at));
}

// Two neighbouring floats at each of two places, as pairs: {first[0], second[0]} and
// {first[1], second[1]}, widened exactly; each place read with one load.
inline void neighbourPairs(const float* first, const float* second, Pair& at, Pair& next) {
    simd::widenedInterleaved(simd::loadFloats(first), simd::loadFloats(second), at, next);
}

// Each lane rounded to single precision (as storing it in a float field would), as two
// floats.
inline void asFloats(Pair v, float& first, float& second) {
    const simd::Floats rounded = simd::narrowed(v);
    first = simd::firstOf(rounded);
    second = simd::secondOf(rounded);
}

// Each lane rounded to single precision, as storing it in a float field would.
inline Pair storedAsFloat(Pair v) {
    return simd::widened(simd::narrowed(v));
}

// Each lane truncated toward zero (the lanes must lie inside the int32 range), and the
// same whole numbers as doubles.
inline IntPair truncated(Pair v) {
    return __builtin_convertvector(v, IntPair);
}
// The two lanes as two integers, moved out together.
inline void lanesOf(IntPair v, std::int32_t& first, std::int32_t& second) {
    std::uint64_t both;
    std::memcpy(&both, &v, sizeof both);
    const std::uint64_t firstAtBottom =
        __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? both : both >> 32;
    const std::uint64_t secondAtBottom =
        __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? both >> 32 : both;
    first = static_cast<std::int32_t>(static_cast<std::uint32_t>(firstAtBottom));
    second = static_cast<std::int32_t>(static_cast<std::uint32_t>(secondAtBottom));
}
inline Pair asPair(IntPair v) {
    return __builtin_convertvector(v, Pair);
}

inline Pair magnitude(Pair v) {
    const PairMask noSign = {INT64_MAX, INT64_MAX};
    return reinterpret_cast<Pair>(reinterpret_cast<PairMask>(v) & noSign);
}

// Lanes where the mask is set take `chosen`, the others `otherwise`.
inline Pair select(PairMask mask, Pair chosen, Pair otherwise) {
    return reinterpret_cast<Pair>((mask & reinterpret_cast<PairMask>(chosen)) |
                                  (~mask & reinterpret_cast<PairMask>(otherwise)));
}

// Whether any lane of the mask is set.
inline bool anyLane(PairMask mask) {
    return simd::anyLane(mask);
}

// Two floats in the first two places of a register.
using FloatLanes = simd::Floats;

// A pair rounded to single precision, held both ways: widened for arithmetic, and as the
// floats themselves for code that stores them (which then needs no second rounding).
struct RoundedPair {
    Pair wide;
    FloatLanes narrow;

    // The two floats, as asFloats gives them.
    void asFloats(float& first, float& second) const {
        first = simd::firstOf(narrow);
        second = simd::secondOf(narrow);
    }
};

// storedAsFloat, held both ways.
inline RoundedPair rounded(Pair v) {
    const FloatLanes narrow = simd::narrowed(v);
    return {simd::widened(narrow), narrow};
}

// Each lane rounded to single precision (as storedAsFloat), and 0 where the rounded
// magnitude is below `floor`, held both ways. The floats are tested and flushed, then
// widened.
inline RoundedPair roundedFlushedBelow(Pair v, float floor) {
    const FloatLanes flushed = simd::flushedBelow(simd::narrowed(v), floor);
    return {simd::widened(flushed), flushed};
}
inline Pair storedAsFloatFlushedBelow(Pair v, float floor) {
    return roundedFlushedBelow(v, floor).wide;
}

// The largest double that rounds to a float below `floor` (a positive normal float) when
// rounded to nearest, ties to even: the midpoint between `floor` and the float below it,
// where that midpoint rounds down (an odd `floor`), else the double just below it.
constexpr double largestRoundingBelow(float floor) {
    const auto bits = std::bit_cast<std::uint32_t>(floor);
    const double midpoint = (double(floor) + double(std::bit_cast<float>(bits - 1))) / 2.0;
    if ((bits & 1) != 0) return midpoint;
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(midpoint) - 1);
}

// Float lanes cleared to +0.0 where the mask is set: two floats, or the first two of four.
// Each lane of the mask is two equal halves, so one of each pair of halves makes the
// float lanes' mask.
using IntQuad = std::int32_t __attribute__((vector_size(16)));
using FloatQuad = float __attribute__((vector_size(16)));
inline FloatPair clearedWhere(PairMask where, FloatPair lanes) {
    const auto halves = reinterpret_cast<IntQuad>(where);
    const IntPair bits = __builtin_shufflevector(halves, halves, 0, 2);
    return reinterpret_cast<FloatPair>(~bits & reinterpret_cast<IntPair>(lanes));
}
inline FloatQuad clearedWhere(PairMask where, FloatQuad lanes) {
    const auto halves = reinterpret_cast<IntQuad>(where);
    const IntQuad bits = __builtin_shufflevector(halves, halves, 0, 2, 0, 2);
    return reinterpret_cast<FloatQuad>(~bits & reinterpret_cast<IntQuad>(lanes));
}

// roundedFlushedBelow with the flush decided on v itself: a lane is flushed where its
// magnitude is at most the largest double that rounds below `floor`, which is where its
// rounded magnitude is below `floor` (in the processors' default rounding, to nearest).
// The test then runs beside the rounding instead of after it, so a feedback loop through
// this step waits for the rounding alone. `floor` must be a positive normal float.
inline RoundedPair roundedFlushedBelowBeside(Pair v, float floor) {
    const PairMask flushed = magnitude(v) <= both(largestRoundingBelow(floor));
    RoundedPair r = rounded(v);
    r.wide = select(flushed, Pair{}, r.wide);
    r.narrow = clearedWhere(flushed, r.narrow);
    return r;
}

} // namespace zo
