// Scans of a block's samples for what no real audio holds: a non-finite value (NaN or
// an infinity), or a finite one far beyond any level a signal chain reaches. They run
// on every processing call, so they read the samples' bits eight at a time and branch
// once per block, not per sample or channel.
#pragma once

#include "simd.h"

#include <bit>
#include <cstdint>

namespace sample_guard {

// The magnitude bits of the largest finite float: anything above is NaN or infinite.
inline constexpr std::uint32_t kLargestFinite = 0x7F7FFFFFu;
// 1e10, 200 dB above full scale: input beyond it comes from a fault upstream, and
// feedback paths fed with it end at infinity.
inline constexpr std::uint32_t kWildLevel = std::bit_cast<std::uint32_t>(1e10f);

// Adds to `above` and `aboveToo` the lanes of `samples` whose magnitude lies above
// `limit` (compared as the bits of a non-negative float, which order as the values do;
// NaN lies above everything): with the sign bit cleared the bits compare as signed
// integers, which processors do in one instruction for four lanes at a time, two
// registers' worth per step. Returns whether one of the samples left over, one by one,
// lies above.
inline bool scanInto(simd::Int4& above, simd::Int4& aboveToo, const float* samples,
                     std::int32_t frames, std::int32_t limit) {
    constexpr std::int32_t kLanes = 4;
    std::int32_t i = 0;
    for (; i + 2 * kLanes <= frames; i += 2 * kLanes) {
        above |= (simd::loadInt4(samples + i) & 0x7FFFFFFF) > limit;
        aboveToo |= (simd::loadInt4(samples + i + kLanes) & 0x7FFFFFFF) > limit;
    }
    bool found = false;
    for (; i < frames; ++i)
        found |= (std::bit_cast<std::int32_t>(samples[i]) & 0x7FFFFFFF) > limit;
    return found;
}

// Whether any sample of any of the `count` channels has a magnitude above `limitBits`.
// All channels go into the same lanes, which are asked once: a block's scan costs one
// branch however many channels it has.
inline bool anyAbove(const float* const* channels, std::int32_t count, std::int32_t frames,
                     std::uint32_t limitBits) {
    const std::int32_t limit = static_cast<std::int32_t>(limitBits);
    simd::Int4 above = {};
    simd::Int4 aboveToo = {};
    bool found = false;
    for (std::int32_t c = 0; c < count; ++c)
        found |= scanInto(above, aboveToo, channels[c], frames, limit);
    return found || simd::anyLane(above | aboveToo);
}

inline bool anyAbove(const float* samples, std::int32_t frames, std::uint32_t limitBits) {
    return anyAbove(&samples, 1, frames, limitBits);
}

// Replaces every non-finite sample of the `count` channels by 0; whether there was one.
inline bool silenceNonFinite(float* const* channels, std::int32_t count, std::int32_t frames) {
    if (!anyAbove(channels, count, frames, kLargestFinite)) return false;
    for (std::int32_t c = 0; c < count; ++c)
        for (std::int32_t i = 0; i < frames; ++i)
            if ((std::bit_cast<std::uint32_t>(channels[c][i]) & 0x7FFFFFFFu) > kLargestFinite)
                channels[c][i] = 0.0f;
    return true;
}

inline bool silenceNonFinite(float* samples, std::int32_t frames) {
    return silenceNonFinite(&samples, 1, frames);
}

} // namespace sample_guard
