/*
 * Maps waveform numbers to display names, and to and from the normalised values that select them.
 */
#include "modulator.h"

namespace pulsar {

const char* const kWaveNames[kNumWaves] = {"SINE", "SQUARE", "TRI", "SAW UP", "SAW DN"};

const char* waveName(int wave) {
    return wave >= 0 && wave < kNumWaves ? kWaveNames[wave] : "";
}

std::int8_t waveFromValue(float value) {
    if (!(value > 0.0f)) return kSine;
    if (value >= 1.0f) return kSawDown;
    // Truncation picks fifths: 0.5 gives 2.5, so kTriangle.
    return static_cast<std::int8_t>(double(value) * 5.0);
}

float valueFromWave(int wave) {
    return static_cast<float>(wave) * 0.2f;
}

} // namespace pulsar
