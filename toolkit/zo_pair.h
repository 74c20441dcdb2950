// Two doubles processed by one instruction: the effects with two identical chains (the
// left and right voices of jetstream) run both through the same steps at once. Each lane
// is computed exactly as the scalar double arithmetic would compute it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zo {

using Pair = double __attribute__((vector_size(16)));
using PairMask = std::int64_t __attribute__((vector_size(16)));
using FloatPair = float __attribute__((vector_size(8)));
using IntPair = std::int32_t __attribute__((vector_size(8)));

inline Pair pairOf(double first, double second) {
    return Pair{first, second};
}
inline Pair both(double value) {
    return Pair{value, value};
}

#if defined(__SSE2__)
// The second float of a register moved into the first place (a shift, which keeps the
// shuffle unit free for the conversions).
inline __m128 secondOf(__m128 v) {
    return _mm_castsi128_ps(_mm_srli_epi64(_mm_castps_si128(v), 32));
}
#endif

// Two floats widened into a pair, exactly.
inline Pair pairOfFloats(float first, float second) {
#if defined(__SSE2__)
    return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_set_ss(first), _mm_set_ss(second)));
#else
    return Pair{first, second};
#endif
}

// Two floats stored side by side, with one store.
inline void storeFloats(float* at, float first, float second) {
#if defined(__SSE2__)
    _mm_store_sd(reinterpret_cast<double*>(at),
                 _mm_castps_pd(_mm_unpacklo_ps(_mm_set_ss(first), _mm_set_ss(second))));
#else
    at[0] = first;
    at[1] = second;
#endif
}
// Two floats side by side, read with one load and widened exactly.
inline Pair widenedFloats(const float* at) {
#if defined(__SSE2__)
    return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(at))));
#else
    return Pair{at[0], at[1]};
#endif
}

// Two neighbouring floats at each of two places, as pairs: {first[0], second[0]} and
// {first[1], second[1]}, widened exactly; each place read with one load.
inline void neighbourPairs(const float* first, const float* second, Pair& at, Pair& next) {
#if defined(__SSE2__)
    const __m128 fromFirst = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(first)));
    const __m128 fromSecond = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(second)));
    const __m128 lanes = _mm_unpacklo_ps(fromFirst, fromSecond);
    at = _mm_cvtps_pd(lanes);
    next = _mm_cvtps_pd(_mm_movehl_ps(lanes, lanes));
#else
    at = Pair{first[0], second[0]};
    next = Pair{first[1], second[1]};
#endif
}

// Each lane rounded to single precision (as storing it in a float field would), as two
// floats.
inline void asFloats(Pair v, float& first, float& second) {
#if defined(__SSE2__)
    const __m128 rounded = _mm_cvtpd_ps(v);
    first = _mm_cvtss_f32(rounded);
    second = _mm_cvtss_f32(secondOf(rounded));
#else
    first = static_cast<float>(v[0]);
    second = static_cast<float>(v[1]);
#endif
}

// Each lane rounded to single precision, as storing it in a float field would.
inline Pair storedAsFloat(Pair v) {
#if defined(__SSE2__)
    return _mm_cvtps_pd(_mm_cvtpd_ps(v));
#else
    return __builtin_convertvector(__builtin_convertvector(v, FloatPair), Pair);
#endif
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
#if defined(__SSE2__)
    return _mm_movemask_pd(reinterpret_cast<__m128d>(mask)) != 0;
#else
    return (mask[0] | mask[1]) != 0;
#endif
}

// Two floats in the first two places of a register.
#if defined(__SSE2__)
using FloatLanes = __m128;
#else
using FloatLanes = FloatPair;
#endif

// A pair rounded to single precision, held both ways: widened for arithmetic, and as the
// floats themselves for code that stores them (which then needs no second rounding).
struct RoundedPair {
    Pair wide;
    FloatLanes narrow;

    // The two floats, as asFloats gives them.
    void asFloats(float& first, float& second) const {
#if defined(__SSE2__)
        first = _mm_cvtss_f32(narrow);
        second = _mm_cvtss_f32(secondOf(narrow));
#else
        first = narrow[0];
        second = narrow[1];
#endif
    }
};

// storedAsFloat, held both ways.
inline RoundedPair rounded(Pair v) {
#if defined(__SSE2__)
    const __m128 narrow = _mm_cvtpd_ps(v);
    return {_mm_cvtps_pd(narrow), narrow};
#else
    const FloatPair narrow = __builtin_convertvector(v, FloatPair);
    return {__builtin_convertvector(narrow, Pair), narrow};
#endif
}

// Each lane rounded to single precision (as storedAsFloat), and 0 where the rounded
// magnitude is below `floor`, held both ways. The floats are tested and flushed, then
// widened.
inline RoundedPair roundedFlushedBelow(Pair v, float floor) {
#if defined(__SSE2__)
    const __m128 rounded = _mm_cvtpd_ps(v);
    const __m128 noSign = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 kept = _mm_cmpnlt_ps(_mm_and_ps(rounded, noSign), _mm_set1_ps(floor));
    const __m128 flushed = _mm_and_ps(rounded, kept);
    return {_mm_cvtps_pd(flushed), flushed};
#else
    const Pair rounded = storedAsFloat(v);
    const Pair flushed = select(magnitude(rounded) < both(floor), Pair{}, rounded);
    return {flushed, __builtin_convertvector(flushed, FloatPair)};
#endif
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
