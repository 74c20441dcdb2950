// The one place that knows the processor's vector instructions. The framework's sample
// scans and the toolkit's two-channel forms write their lanes in the types and operations
// below; every build that shares them (x86-64 and 32-bit x86 with SSE2, aarch64 with
// NEON) gets the same results from the same source.
//
// The lane types are the compiler's own vectors, which it maps to SSE2 registers on x86
// and to NEON registers on aarch64; most operations are plain vector arithmetic. Only
// where x86's float-pair forms would otherwise cost extra moves (SSE2 has no register of
// two floats, so they live in the low half of a register of four) is there an SSE2 body;
// every other target takes the portable body, which NEON runs as directly.
//
// Every operation is exact as the scalar code it stands for: conversions between float
// and double round as a store would, and nothing here multiplies and adds in one step.
// The builds forbid the compiler to fuse them elsewhere (-ffp-contract=off).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

// FX_SIMD_PORTABLE builds the portable bodies on x86 too, for the tests that hold them
// to the same results.
#if defined(__SSE2__) && !defined(FX_SIMD_PORTABLE)
#include <emmintrin.h>
#define FX_SIMD_SSE2 1
#else
#define FX_SIMD_SSE2 0
#endif

namespace simd {

using Double2 = double __attribute__((vector_size(16)));
using Mask2 = std::int64_t __attribute__((vector_size(16)));
using Float2 = float __attribute__((vector_size(8)));
using Int2 = std::int32_t __attribute__((vector_size(8)));
using Int4 = std::int32_t __attribute__((vector_size(16)));

// Two floats in the first two lanes of a register, as the processor holds them.
#if FX_SIMD_SSE2
using Floats = __m128;
#else
using Floats = Float2;
#endif

// ---- Two floats.

inline float firstOf(Floats v) {
#if FX_SIMD_SSE2
    return _mm_cvtss_f32(v);
#else
    return v[0];
#endif
}

inline float secondOf(Floats v) {
#if FX_SIMD_SSE2
    // A shift, which keeps the shuffle unit free for the conversions.
    return _mm_cvtss_f32(_mm_castsi128_ps(_mm_srli_epi64(_mm_castps_si128(v), 32)));
#else
    return v[1];
#endif
}

// Each lane rounded to single precision, as storing it in a float would.
inline Floats narrowed(Double2 v) {
#if FX_SIMD_SSE2
    return _mm_cvtpd_ps(v);
#else
    return __builtin_convertvector(v, Float2);
#endif
}

// The two floats widened, exactly.
inline Double2 widened(Floats v) {
#if FX_SIMD_SSE2
    return _mm_cvtps_pd(v);
#else
    return __builtin_convertvector(v, Double2);
#endif
}

// Two floats side by side in memory, with one load.
inline Floats loadFloats(const float* at) {
#if FX_SIMD_SSE2
    return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(at)));
#else
    Float2 v;
    std::memcpy(&v, at, sizeof v);
    return v;
#endif
}

// Two floats stored side by side, with one store.
inline void storeFloats(float* at, Floats v) {
#if FX_SIMD_SSE2
    _mm_store_sd(reinterpret_cast<double*>(at), _mm_castps_pd(v));
#else
    std::memcpy(at, &v, sizeof(Float2));
#endif
}

inline Floats floatsOf(float first, float second) {
#if FX_SIMD_SSE2
    return _mm_unpacklo_ps(_mm_set_ss(first), _mm_set_ss(second));
#else
    return Float2{first, second};
#endif
}

// {a[0], b[0]} and {a[1], b[1]}: the first lanes of two registers, and the second ones,
// each pair widened exactly.
inline void widenedInterleaved(Floats a, Floats b, Double2& firsts, Double2& seconds) {
#if FX_SIMD_SSE2
    const __m128 lanes = _mm_unpacklo_ps(a, b);
    firsts = _mm_cvtps_pd(lanes);
    seconds = _mm_cvtps_pd(_mm_movehl_ps(lanes, lanes));
#else
    firsts = widened(__builtin_shufflevector(a, b, 0, 2));
    seconds = widened(__builtin_shufflevector(a, b, 1, 3));
#endif
}

// 0 in the lanes whose magnitude lies below `floor`, the lane itself elsewhere.
inline Floats flushedBelow(Floats v, float floor) {
#if FX_SIMD_SSE2
    const __m128 noSign = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 kept = _mm_cmpnlt_ps(_mm_and_ps(v, noSign), _mm_set1_ps(floor));
    return _mm_and_ps(v, kept);
#else
    const Int2 bits = reinterpret_cast<Int2>(v);
    const Float2 size = reinterpret_cast<Float2>(bits & 0x7FFFFFFF);
    // Not below: NaN lanes are kept, as they are by the comparison above.
    const Int2 kept = ~(size < Float2{floor, floor});
    return reinterpret_cast<Float2>(bits & kept);
#endif
}

// Floats that are not negative split into their whole part (truncated, which is then
// the floor) and the fraction beyond it; the fraction is exact in single precision.
inline Floats splitWhole(Floats v, Int2& whole) {
#if FX_SIMD_SSE2
    const __m128i wholes = _mm_cvttps_epi32(v);
    const auto lanes = reinterpret_cast<Int4>(wholes);
    whole = __builtin_shufflevector(lanes, lanes, 0, 1);
    return _mm_sub_ps(v, _mm_cvtepi32_ps(wholes));
#else
    whole = __builtin_convertvector(v, Int2);
    return v - __builtin_convertvector(whole, Float2);
#endif
}

// ---- Two doubles.

// Whether any lane of the mask is set.
inline bool anyLane(Mask2 mask) {
#if FX_SIMD_SSE2
    return _mm_movemask_pd(reinterpret_cast<__m128d>(mask)) != 0;
#else
    return (mask[0] | mask[1]) != 0;
#endif
}

// ---- Four 32-bit lanes.

// Whether any lane is set.
inline bool anyLane(Int4 mask) {
#if FX_SIMD_SSE2
    return _mm_movemask_ps(reinterpret_cast<__m128>(mask)) != 0;
#else
    const auto halves = reinterpret_cast<Mask2>(mask);
    return (halves[0] | halves[1]) != 0;
#endif
}

inline Int4 loadInt4(const float* at) {
    Int4 v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// ---- The widest 32-bit lanes the build's target has.
//
// The baseline builds (SSE2, NEON) have registers of four lanes; a build for a wider
// target (FX_SIMD_TARGET, for measuring) has its own width. They are passed by reference
// and loaded by the caller: a vector wider than the baseline's registers would pass by
// value differently in a build for a wider target.

#if defined(__AVX512F__)
inline constexpr int kWideBytes = 64;
#elif defined(__AVX2__)
inline constexpr int kWideBytes = 32;
#else
inline constexpr int kWideBytes = 16;
#endif
using WideInts = std::int32_t __attribute__((vector_size(kWideBytes)));
inline constexpr int kWideLanes = kWideBytes / 4;
// Each lane of the result set where that lane of any of the register's groups of four is.
inline Int4 folded(const WideInts& mask) {
    Int4 parts[kWideBytes / 16];
    std::memcpy(parts, &mask, sizeof parts);
    Int4 any = parts[0];
    for (int p = 1; p < kWideBytes / 16; ++p)
        any |= parts[p];
    return any;
}

// The same registers as lanes of 16 bits.
using WideShorts = std::int16_t __attribute__((vector_size(kWideBytes)));

inline WideShorts asShorts(const WideInts& lanes) {
    WideShorts shorts;
    std::memcpy(&shorts, &lanes, sizeof shorts);
    return shorts;
}

// Each lane the larger of the two (one instruction on SSE2 and NEON).
inline WideShorts larger(const WideShorts& a, const WideShorts& b) {
    return a > b ? a : b;
}

// Whether any lane of a comparison's result (lanes all ones or all zeros) is set.
inline bool anyLane(const WideShorts& mask) {
    WideInts lanes;
    std::memcpy(&lanes, &mask, sizeof lanes);
    const Int4 any = folded(lanes);
#if FX_SIMD_SSE2
    return _mm_movemask_epi8(reinterpret_cast<__m128i>(any)) != 0;
#else
    const auto halves = reinterpret_cast<Mask2>(any);
    return (halves[0] | halves[1]) != 0;
#endif
}

// ---- Code compiled a second time for a wider target, where that pays.
//
// A function marked FX_SIMD_WIDE is compiled for x86-64 with AVX2 (three-operand
// instructions, blends and wider registers; still no fused multiply-add, which would
// change results), beside the baseline code it calls; `wideChosen` says which of the two
// an effect runs, asked once when the effect is made. Only code that measures at least
// 10 % faster that way gets a wide copy. FX_SIMD=baseline in the environment chooses the
// baseline everywhere, for measuring the two side by side and for testing that they
// agree.
//
// Windows builds (32- and 64-bit) have no wide copy: MinGW's g++ does not realign the
// stack for 32-byte spills, so AVX2 code there may spill to misaligned slots and fault.
// The DLLs keep to the baseline; scripts/check-windows.sh holds them to it.
#if defined(__x86_64__) && !defined(_WIN32) && FX_SIMD_SSE2 && !defined(__AVX2__)
#define FX_SIMD_WIDE __attribute__((target("avx2")))
inline bool wideChosen() {
    const char* choice = std::getenv("FX_SIMD");
    if (choice && std::strcmp(choice, "baseline") == 0) return false;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#else
// Other processors, Windows, and builds whose baseline is already as wide, have one copy.
#define FX_SIMD_WIDE
inline bool wideChosen() {
    return false;
}
#endif

} // namespace simd
