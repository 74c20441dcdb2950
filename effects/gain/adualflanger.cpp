#include "adualflanger.h"

#include "normalized.h"

namespace gain {

namespace {

constexpr int kUniqueId = 0x516D5478;
constexpr float kLongestDelay = 512.0f; // samples at sweep position 1.0

// The delay in samples at a sweep position, truncated toward zero.
inline int delayAt(float position) {
    return static_cast<int>(position * kLongestDelay);
}

// Display arithmetic runs in double precision on the value brought into 0..1, so that
// nothing a host sends can divide by zero; the result is shown as a float. Double is the
// same type on every processor, and for every float from 0 to 1 each display below
// gives the very float that 80-bit and 128-bit long double give: the products are exact,
// the rate's quotient is exactly four times the value, and the limit's quotient, rounded
// to double before it is rounded to float, never ends up on the other side of a halfway
// point between two floats (checked for every one of those inputs).
double shownValue(float value) {
    return static_cast<double>(unitRange(value));
}

// The sweep frequency in hertz at 44.1 kHz.
double rateInHertz(float rate) {
    return static_cast<float>(shownValue(rate) * 44100.0 / 11025.0);
}

// A sweep limit as the hosts show it, in hertz at 44.1 kHz.
double limitInHertz(float limit) {
    return static_cast<float>(44100.0 / (1.0 + 256.0 * shownValue(limit)));
}

double phaseInDegrees(float phase) {
    return static_cast<float>(shownValue(phase) * 180.0);
}

const char* const kChannelOrders[] = {" L   R ", " R   L "};
double channelOrder(float swap) {
    return swap > 0.5f ? 1 : 0;
}

// The limits stay ordered in every answer: a lower limit above the upper one stops
// there, and an upper limit below the lower one takes the lower one down with it.
params::Ruled lowerLimitRule(float sent, float upper, const params::ProgramValues&) {
    return {true, sent <= upper ? sent : upper, upper};
}
params::Ruled upperLimitRule(float sent, float lower, const params::ProgramValues&) {
    return {true, sent, lower > sent ? sent : lower};
}
// In a whole setting the lower limit plays at most the upper one: what either rule above
// stores when one move would pass the other limit.
float lowerLimitInSetting(float value, std::span<const float> setting) {
    const float upper = setting[ADualFlanger::kMax];
    return value <= upper ? value : upper;
}

} // namespace

// The hertz shown count samples at 44.1 kHz, whatever the host's rate: no unit is claimed.
const params::Parameter ADualFlanger::kParameters[kNumParams] = {
    {.symbol = "rate",
     .name = "  Rate  ",
     .label = "   Hz   ",
     .initial = 0.04f,
     .display = params::floatText(rateInHertz),
     .apply = params::apply<&ADualFlanger::applyRate>},
    {.symbol = "min",
     .name = "  Min   ",
     .label = "   Hz   ",
     .initial = 0.03f,
     .display = params::floatText(limitInHertz),
     .apply = params::apply<&ADualFlanger::applyLowerLimit>,
     .storeRule = lowerLimitRule,
     .tiedTo = kMax,
     .settingRule = lowerLimitInSetting,
     .comment = "Shortest delay of the sweep, shown as 44.1 kHz over its length in samples: the "
                "higher number of hertz; played at most Max"},
    {.symbol = "max",
     .name = "  Max   ",
     .label = "   Hz   ",
     .initial = 0.22f,
     .display = params::floatText(limitInHertz),
     .apply = params::apply<&ADualFlanger::applyUpperLimit>,
     .storeRule = upperLimitRule,
     .tiedTo = kMin,
     .comment = "Longest delay of the sweep, shown as 44.1 kHz over its length in samples"},
    {.symbol = "swap",
     .name = "Swap chan",
     .label = " L   R ",
     .initial = 0.0f,
     .display = params::choices(kChannelOrders, channelOrder),
     .kind = params::Kind::Choices,
     .apply = params::apply<&ADualFlanger::applySwap>,
     .comment = "Which dry input each output mixes with its swept delay: its own (L R) or the "
                "other (R L)"},
    {.symbol = "phase",
     .name = "L/R Phase",
     .label = "degrees",
     .initial = 0.0f,
     .display = params::floatText(phaseInDegrees),
     .unit = params::Unit::Degrees,
     .apply = params::apply<&ADualFlanger::applyPhase>,
     .comment = "How far the right delay's sweep runs ahead of the left's"},
};

const params::PluginFacts ADualFlanger::kFacts = {
    .category = params::PluginFacts::Category::Flanger,
    .comment =
        "Stereo flanger: two delay lines swept in a triangle, the right one ahead by a phase"};

// One program, which is only a number: making it current changes nothing.
const params::FactoryProgram ADualFlanger::kFactory[] = {{"Default"}};
const params::Programs ADualFlanger::kPrograms = {.count = kNumPrograms,
                                                  .keepValues = false,
                                                  .factory = kFactory,
                                                  .nameSize = kNameSize,
                                                  .longNameKeeps = kNameSize - 1};

ADualFlanger::ADualFlanger()
    : AudioEffect(kNumPrograms, kNumParams), rate(0.04f), sweepMax(0.22f), sweepMin(0.03f),
      swap(0.0f), phase(0.0f), lines(), sweep(sweepMin), wide(simd::wideChosen()) {
    describeParameters(kParameters, kPrograms);
    describePlugin(kFacts);
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(kUniqueId);
    canMono(true);
    canProcessReplacing(true);
}

// The stored values keep the limits ordered already.
void ADualFlanger::applyRate(float value) {
    rate = value;
}
void ADualFlanger::applyLowerLimit(float value) {
    sweepMin = value;
}
void ADualFlanger::applyUpperLimit(float value) {
    sweepMax = value;
}
void ADualFlanger::applySwap(float value) {
    swap = value;
}
void ADualFlanger::applyPhase(float value) {
    phase = value;
}

void ADualFlanger::process(float** inputs, float** outputs, std::int32_t sampleFrames) {
    if (wide)
        runWide<false>(inputs, outputs, sampleFrames);
    else
        run<false>(inputs, outputs, sampleFrames);
}

void ADualFlanger::processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) {
    if (wide)
        runWide<true>(inputs, outputs, sampleFrames);
    else
        run<true>(inputs, outputs, sampleFrames);
}

// The sweep starts where a new instance's does, at the initial lower limit, whatever the
// limits are now; the parameters themselves are plain values and stay.
void ADualFlanger::clearProcessingState() {
    lines.clear();
    sweep.reset();
}

template <bool replacing>
void ADualFlanger::run(float** inputs, float** outputs, std::int32_t sampleFrames) {
    if (sampleFrames <= 0) return;
    const float* inL = inputs[0];
    const float* inR = inputs[1];
    float* outL = outputs[0];
    float* outR = outputs[1];

    // Values a host should not send act as the nearest end of the range. The positions
    // then stay within about -1..2, and the lines fold every delay into their length, so
    // every read lands inside them whatever the sweep did.
    const float upper = unitRange(sweepMax);
    const float lower = unitRange(sweepMin) < upper ? unitRange(sweepMin) : upper;
    TriangleSweep moving = sweep;
    moving.setShape(lower, upper, unitRange(rate), unitRange(phase));
    const bool swapped = swap > 0.5f;

    for (std::int32_t i = 0; i < sampleFrames; ++i) {
        const DelayLinePair::Frame dry{inL[i], inR[i]};
        moving.advance();
        const DelayLinePair::Frame wet =
            lines.step(dry, delayAt(moving.leftPosition()), delayAt(moving.rightPosition()));
        if constexpr (replacing) {
            const float mixL = swapped ? dry.right : dry.left;
            const float mixR = swapped ? dry.left : dry.right;
            outL[i] = (wet.left + mixL) * 0.5f;
            outR[i] = (wet.right + mixR) * 0.5f;
        } else {
            outL[i] += wet.left;
            outR[i] += wet.right;
        }
    }
    sweep = moving;
}

template <bool replacing>
void ADualFlanger::runWide(float** inputs, float** outputs, std::int32_t sampleFrames) {
    run<replacing>(inputs, outputs, sampleFrames);
}

} // namespace gain
