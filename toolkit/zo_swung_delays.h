// The delays of a modulated delay line swung around a centre by an LFO, worked out ahead
// of the signal path: they depend on the LFO alone, so an effect computes a stretch of
// them before its sample loop, which then finds each one ready instead of waiting for
// the table read and the roundings that lead to it.
#pragma once

#include "zo_delay_line.h"
#include "zo_lfo.h"

#include <cstdint>

namespace zo {

// The delays centre + value x swing for the next n samples, each as setFractionalDelay
// makes it, the LFO moving on by one sample for each. For a swing no larger than the
// centre: the delays are then never negative, nor is the LFO's phase (0 to 32768), so
// truncation gives their floors without the test for a negative value that
// ZoLFO::valueAt and setFractionalDelay make.
inline void swungDelays(ZoLFO::Reader& lfo, double centre, double swing,
                        ZoModDelayLine::ModCursor::Delay* delays, std::int32_t n) {
    for (std::int32_t k = 0; k < n; ++k) {
        const auto entry = static_cast<std::int32_t>(lfo.phase);
        const double between = lfo.phase - entry;
        const float* at = lfo.table + (entry & lfo.mask);
        const float value = static_cast<float>(at[0] * (1.0 - between) + at[1] * between);
        const float delay = static_cast<float>(centre + value * swing);
        const auto whole = static_cast<std::int32_t>(delay);
        delays[k] = {delay, whole, static_cast<float>(whole)};
        lfo.advance();
    }
}

} // namespace zo
