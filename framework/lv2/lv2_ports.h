// The LV2 form of an effect, shared by the adapter that runs it (lv2_adapter.cpp) and the
// program that writes its description at build time (lv2_ttl.cpp), so that the two agree
// on every port and number: the audio inputs, the audio outputs, one control input per
// parameter in parameter order, and where the effect reports a level, one control output
// for it.
//
// A control port carries the number the parameter's display shows at 44.1 kHz, whatever
// rate the host runs at: the description is written once, and a port's range cannot
// follow the host's rate. Those displays whose numbers count samples at the host's rate
// claim no unit (parameter_description.h), so no port claims a unit it does not keep.
#pragma once

#include "parameter_description.h"

#include <cstdint>

class AudioEffect;

namespace fxlv2 {

// An effect's user interface, where it has one, is named by the plug-in's URI with this
// suffix (urn:fxsuite:squeezer#ui): a macro, so that the UI binary's descriptor can hold
// the name as one string literal.
#define FXLV2_UI_URI_SUFFIX "#ui"

inline constexpr float kPortRate = 44100.0f;
// What a port carries where the display shows minus infinity decibels (a level of zero):
// below the smallest step of 24-bit audio. The port's value there is the level of zero.
inline constexpr float kSilentDecibels = -144.0f;

struct Layout {
    std::uint32_t audioInputs = 0;
    std::uint32_t audioOutputs = 0;
    std::uint32_t controls = 0;
    bool levelOutput = false;

    std::uint32_t firstControl() const { return audioInputs + audioOutputs; }
    std::uint32_t levelPort() const { return firstControl() + controls; }
    std::uint32_t portCount() const { return levelPort() + (levelOutput ? 1u : 0u); }
};

Layout layoutOf(const AudioEffect& effect);

// The number a control port carries for a stored value: the display's number at 44.1 kHz
// as a float, held finite (minus infinity is kSilentDecibels).
float portNumber(const params::Parameter& parameter, float value);

// The value whose number the port carries (params::valueOf at 44.1 kHz); a toggle is on
// above zero.
float portValue(const params::Parameter& parameter, float number);

// The value a port's number sets where the parameter starts at `fresh` in a new instance:
// the port's default, the number of `fresh`, stands for `fresh` itself, though a span of
// values may show that number (a whole number's display); any other number for the value
// above. A host that sets a port back to its default gets the factory sound, and reads
// it back as such.
float portValue(const params::Parameter& parameter, float number, float fresh);

// A port's range: from the number at 0 to the number at 1, in rising order (for choices
// the first and the last position); a toggle 0 or 1.
struct Range {
    float minimum;
    float maximum;
};
Range rangeOf(const params::Parameter& parameter);

} // namespace fxlv2
