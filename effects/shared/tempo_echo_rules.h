// Rules shared by the tempo-synchronised echoes (driftecho, twinecho): how a tempo, a
// division of the beat and a number of divisions become a delay in whole samples, how a
// pan and a volume become the gains of the two outputs, and how the parameters they share
// are displayed. Each echo keeps its own classes and ring lengths; the ring length is the
// one difference passed in.
#pragma once

#include "normalized.h"
#include "parameter_description.h"

#include <cstddef>

namespace tempo_echo {

// The integer part of a product formed in double from the value brought into range.
inline int scaled(double factor, float value) {
    return static_cast<int>(factor * unitRange(value));
}

// 30 to 250 beats per minute.
inline int beatsPerMinute(float tempo) {
    return scaled(220.0, tempo) + 30;
}

// The beat divided into 16 down to 1 parts.
inline int divisionsOfBeat(float measure) {
    return 16 - scaled(15.0, measure);
}

// 1 to 32 of those parts; the display shows one less.
inline int delayUnits(float delay) {
    return scaled(31.0, delay) + 1;
}

// The delay of `units` divisions of a beat, in whole samples, at the host's rate
// truncated to an integer; held below `ringLength` so that it never reaches the ring's
// length. Integer divisions truncate, as the displayed numbers do.
inline int delaySamples(float sampleRate, float tempo, float measure, float delay, int ringLength) {
    // A rate no host uses (zero, negative, NaN or absurdly high) is kept where the beat
    // cannot overflow; the clamp below takes care of the rest.
    const long long wholeRate =
        sampleRate > 0.0f ? (sampleRate < 1e9f ? static_cast<long long>(sampleRate) : 1000000000LL)
                          : 0;
    const long long beat = wholeRate * 60 / beatsPerMinute(tempo);
    const long long samples = delayUnits(delay) * beat / divisionsOfBeat(measure);
    return static_cast<int>(samples < ringLength - 1 ? samples : ringLength - 1);
}

struct Gains {
    float left;
    float right;
};

// Below the centre the left output keeps the volume and the right is scaled by 2 x pan;
// from the centre up the right keeps it and the left fades out.
inline Gains panGains(float pan, float volume) {
    const double p = unitRange(pan);
    const double v = unitRange(volume);
    if (p < 0.5) return {static_cast<float>(v), static_cast<float>(2.0 * p * v)};
    return {static_cast<float>((1.0 - 2.0 * (p - 0.5)) * v), static_cast<float>(v)};
}

// The numbers the displays show, from the value as stored: whole numbers, each a pure
// function of the value that never falls as the value rises (the measure's never rises).
inline double shownTempo(float tempo) {
    return beatsPerMinute(tempo);
}
inline double shownDivision(float measure) {
    return divisionsOfBeat(measure);
}
// One less than the divisions the delay uses.
inline double shownDelay(float delay) {
    return delayUnits(delay) - 1;
}
inline double shownPercent(float value) {
    return scaled(100.0, value);
}
// Left of the centre negative, right of it positive.
inline double shownPan(float pan) {
    return scaled(100.0, pan) - 50;
}

inline constexpr params::Display kTempoDisplay = params::wholeNumber("%d", shownTempo);
inline constexpr params::Display kDivisionDisplay = params::wholeNumber("1/%d", shownDivision);
inline constexpr params::Display kDelayDisplay = params::wholeNumber("%d", shownDelay);
inline constexpr params::Display kPercentDisplay = params::wholeNumber("%d%%", shownPercent);
inline constexpr params::Display kPanDisplay = params::wholeNumber("%d", shownPan);

// The display buffer: 8 characters and the terminator.
inline constexpr std::size_t kDisplaySize = 9;

} // namespace tempo_echo
