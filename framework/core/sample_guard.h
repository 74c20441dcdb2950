// Scans of a block's samples for what no real audio holds: a non-finite value (NaN or
// an infinity), or a finite one far beyond any level a signal chain reaches. They run
// on every processing call, so they read the samples' bits a register's width at a time
// and branch once per block, not per sample or channel.
//
// Blocks of a whole number of register pairs (16 or 32 frames and so on, as hosts
// mostly send) are scanned by the upper halves of the samples' magnitudes alone: the
// largest of them, kept in lanes of 16 bits, decides against the limit's upper half,
// except where it equals that half and the limit's lower half leaves room, when the
// block is scanned again in full. Other blocks are scanned in full at once.
#pragma once

#include "simd.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace sample_guard {

// The magnitude bits of the largest finite float: anything above is NaN or infinite.
inline constexpr std::uint32_t kLargestFinite = 0x7F7FFFFFu;
// 1e10, 200 dB above full scale: input beyond it comes from a fault upstream, and
// feedback paths fed with it end at infinity.
inline constexpr std::uint32_t kWildLevel = std::bit_cast<std::uint32_t>(1e10f);

// Adds to `above` and `aboveFew` the lanes of `samples` whose magnitude lies above
// `limit` (compared as the bits of a non-negative float, which order as the values do;
// NaN lies above everything): with the sign bit cleared the bits compare as signed
// integers, which processors do in one instruction for a register's lanes. The widest
// registers take two at a time what they can, which keeps two in flight; four lanes take
// what is left of that. Returns whether one of the last few samples, taken one by one,
// lies above.
inline bool scanInto(simd::WideInts (&above)[2], simd::Int4& aboveFew, const float* samples,
                     std::int32_t frames, std::int32_t limit) {
    constexpr std::int32_t kStep = 2 * simd::kWideLanes;
    std::int32_t i = 0;
    for (; i + kStep <= frames; i += kStep) {
        simd::WideInts lanes, moreLanes;
        std::memcpy(&lanes, samples + i, sizeof lanes);
        std::memcpy(&moreLanes, samples + i + simd::kWideLanes, sizeof moreLanes);
        above[0] |= (lanes & 0x7FFFFFFF) > limit;
        above[1] |= (moreLanes & 0x7FFFFFFF) > limit;
    }
    for (; i + 4 <= frames; i += 4)
        aboveFew |= (simd::loadInt4(samples + i) & 0x7FFFFFFF) > limit;
    bool found = false;
    for (; i < frames; ++i)
        found |= (std::bit_cast<std::int32_t>(samples[i]) & 0x7FFFFFFF) > limit;
    return found;
}

// Whether any sample of any of the `count` channels has a magnitude above `limitBits`,
// every sample compared in full. All channels go into the same lanes, which are asked
// once: a block's scan costs one branch however many channels it has. Not inlined: the
// scans below call it only for blocks of odd lengths and for the rare close call.
[[gnu::noinline]] inline bool anyAboveInFull(const float* const* channels, std::int32_t count,
                                             std::int32_t frames, std::uint32_t limitBits) {
    const std::int32_t limit = static_cast<std::int32_t>(limitBits);
    simd::WideInts above[2] = {};
    simd::Int4 aboveFew = {};
    bool found = false;
    for (std::int32_t c = 0; c < count; ++c)
        found |= scanInto(above, aboveFew, channels[c], frames, limit);
    return found || simd::anyLane(simd::folded(above[0] | above[1]) | aboveFew);
}

// Each of the samples' magnitudes in a register's lanes with its lower half cleared: as
// lanes of 16 bits, its upper half (never negative) and a zero.
inline simd::WideShorts upperHalves(const float* samples) {
    simd::WideInts lanes;
    std::memcpy(&lanes, samples, sizeof lanes);
    return simd::asShorts(lanes & 0x7FFF0000);
}

// Whether any sample of any of the `count` channels has a magnitude above `limitBits`.
// Inlined into every processing call, whose limits it then has as constants.
[[gnu::always_inline]] inline bool anyAbove(const float* const* channels, std::int32_t count,
                                            std::int32_t frames, std::uint32_t limitBits) {
    constexpr std::int32_t kLanes = simd::kWideLanes;
    constexpr std::int32_t kStep = 2 * kLanes;
    if (frames <= 0 || frames % kStep != 0)
        return anyAboveInFull(channels, count, frames, limitBits);
    // The largest upper halves, a register pair's worth; two channels (the common case)
    // in one pass.
    simd::WideShorts highest[2] = {};
    if (count == 2) {
        const float* left = channels[0];
        const float* right = channels[1];
        for (std::int32_t i = 0; i < frames; i += kStep) {
            highest[0] = simd::larger(highest[0], upperHalves(left + i));
            highest[1] = simd::larger(highest[1], upperHalves(left + i + kLanes));
            highest[0] = simd::larger(highest[0], upperHalves(right + i));
            highest[1] = simd::larger(highest[1], upperHalves(right + i + kLanes));
        }
    } else {
        for (std::int32_t c = 0; c < count; ++c) {
            const float* samples = channels[c];
            for (std::int32_t i = 0; i < frames; i += kStep) {
                highest[0] = simd::larger(highest[0], upperHalves(samples + i));
                highest[1] = simd::larger(highest[1], upperHalves(samples + i + kLanes));
            }
        }
    }
    const simd::WideShorts top = simd::larger(highest[0], highest[1]);
    const auto limitHigh = static_cast<std::int16_t>(limitBits >> 16);
    if (!simd::anyLane(top >= limitHigh)) return false;
    if (simd::anyLane(top > limitHigh)) return true;
    // Some upper half equals the limit's: where the limit's lower half is all ones, no
    // sample with that upper half lies above it; else only a full scan tells.
    return (limitBits & 0xFFFFu) != 0xFFFFu && anyAboveInFull(channels, count, frames, limitBits);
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
