// Scans of a block's samples for what no real audio holds: a non-finite value (NaN or
// an infinity), or a finite one far beyond any level a signal chain reaches. They run
// on every processing call, so they read the samples' bits eight (or sixteen) at a time
// and branch once per block, not per sample.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace sample_guard {

// The AVX2 scans are left out of the Windows builds, whose compiler does not keep the
// stack aligned for AVX2 code.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(_WIN32)
#define FX_SCANS_AVX2 1
#else
#define FX_SCANS_AVX2 0
#endif

// The magnitude bits of the largest finite float: anything above is NaN or infinite.
inline constexpr std::uint32_t kLargestFinite = 0x7F7FFFFFu;
// 1e10, 200 dB above full scale: input beyond it comes from a fault upstream, and
// feedback paths fed with it end at infinity.
inline constexpr std::uint32_t kWildLevel = std::bit_cast<std::uint32_t>(1e10f);

// anyAbove with `Lanes` lanes of bits a comparison: two registers' worth at a time, then
// the samples left over one by one.
template <class Lanes>
[[gnu::always_inline]] inline bool anyAboveIn(const float* samples, std::int32_t frames,
                                              std::int32_t limit) {
    constexpr std::int32_t kLanes = sizeof(Lanes) / sizeof(std::int32_t);
    Lanes above = {};
    Lanes aboveToo = {};
    std::int32_t i = 0;
    for (; i + 2 * kLanes <= frames; i += 2 * kLanes) {
        Lanes first, second;
        std::memcpy(&first, samples + i, sizeof first);
        std::memcpy(&second, samples + i + kLanes, sizeof second);
        above |= (first & 0x7FFFFFFF) > limit;
        aboveToo |= (second & 0x7FFFFFFF) > limit;
    }
    above |= aboveToo;
    std::int32_t rest = 0;
    for (std::int32_t lane = 0; lane < kLanes; ++lane)
        rest |= above[lane];
    for (; i < frames; ++i)
        rest |= (std::bit_cast<std::int32_t>(samples[i]) & 0x7FFFFFFF) > limit;
    return rest != 0;
}

#if FX_SCANS_AVX2
// Whether the processor runs AVX2, asked once as the module is loaded.
inline const bool kRunsAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

// anyAboveIn eight lanes wide.
[[gnu::target("avx2")]] inline bool anyAboveAvx2(const float* samples, std::int32_t frames,
                                                 std::int32_t limit) {
    return anyAboveIn<std::int32_t __attribute__((vector_size(32)))>(samples, frames, limit);
}
#endif

// Whether any sample's magnitude lies above `limitBits` (compared as the bits of a
// non-negative float, which order as the values do; NaN lies above everything). With
// the sign bit cleared the bits compare as signed integers, which processors do in one
// instruction for four lanes at a time (eight where they run AVX2).
inline bool anyAbove(const float* samples, std::int32_t frames, std::uint32_t limitBits) {
    const std::int32_t limit = static_cast<std::int32_t>(limitBits);
#if FX_SCANS_AVX2
    if (kRunsAvx2) return anyAboveAvx2(samples, frames, limit);
#endif
    return anyAboveIn<std::int32_t __attribute__((vector_size(16)))>(samples, frames, limit);
}

// Replaces every non-finite sample by 0; whether there was one.
inline bool silenceNonFinite(float* samples, std::int32_t frames) {
    if (!anyAbove(samples, frames, kLargestFinite)) return false;
    for (std::int32_t i = 0; i < frames; ++i)
        if ((std::bit_cast<std::uint32_t>(samples[i]) & 0x7FFFFFFFu) > kLargestFinite)
            samples[i] = 0.0f;
    return true;
}

} // namespace sample_guard
