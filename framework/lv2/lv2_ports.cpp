/*
 * Maps an effect onto its LV2 ports and converts between stored normalised values and the numbers
 * its control ports carry, always at kPortRate. portNumber keeps every number finite, portValue
 * inverts it with the two ends matched exactly, and rangeOf builds a port's bounds from those
 * ends.
 */
#include "lv2_ports.h"

#include "audioeffect.h"

#include <cmath>
#include <limits>

namespace fxlv2 {

Layout layoutOf(const AudioEffect& effect) {
    Layout layout;
    layout.audioInputs =
        effect.numInputs() > 0 ? static_cast<std::uint32_t>(effect.numInputs()) : 0;
    layout.audioOutputs =
        effect.numOutputs() > 0 ? static_cast<std::uint32_t>(effect.numOutputs()) : 0;
    layout.controls = static_cast<std::uint32_t>(effect.parameterDescriptions().size());
    layout.levelOutput = effect.reportsLevel();
    return layout;
}

float portNumber(const params::Parameter& parameter, float value) {
    const auto number = static_cast<float>(params::numberOf(parameter, value, kPortRate));
    if (std::isnan(number)) return 0.0f;
    // Minus infinity becomes kSilentDecibels and plus infinity the largest float, so a port never
    // carries a non-finite number.
    if (std::isinf(number)) return number < 0 ? kSilentDecibels : std::numeric_limits<float>::max();
    return number;
}

float portValue(const params::Parameter& parameter, float number) {
    // A toggle is on above zero.
    if (parameter.kind == params::Kind::Toggle) number = number > 0.0f ? 1.0f : 0.0f;
    // The ends first: a number held finite is no number the display shows.
    if (number == portNumber(parameter, 0.0f)) return 0.0f;
    if (number == portNumber(parameter, 1.0f)) return 1.0f;
    return params::valueOf(parameter, number, kPortRate);
}

float portValue(const params::Parameter& parameter, float number, float fresh) {
    // Toggles skip the default match, so their numbers always reduce to on above zero, otherwise
    // off.
    if (parameter.kind != params::Kind::Toggle && number == portNumber(parameter, fresh))
        return fresh;
    return portValue(parameter, number);
}

Range rangeOf(const params::Parameter& parameter) {
    if (parameter.kind == params::Kind::Toggle) return {0.0f, 1.0f};
    const float low = portNumber(parameter, 0.0f);
    const float high = portNumber(parameter, 1.0f);
    // A display that falls as the value rises is swapped, e.g. 10 at 0 and 1 at 1 gives {1, 10}.
    return low <= high ? Range{low, high} : Range{high, low};
}

} // namespace fxlv2
