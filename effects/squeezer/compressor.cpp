#include "compressor.h"

#include "aeffeditor.h"
#include "module_options.h"
#include "normalized.h"

#include <cfloat>
#include <cmath>

namespace squeezer {

namespace {

// The meter is refreshed every 20 ms at the rate the effect is built with.
constexpr float kMeterSeconds = 0.02f;
// The bypass holds while POWER is exactly this value; 0.0 is on.
constexpr float kPowerOff = 1.0f;

// The level detector follows at most the largest finite level, so that an infinite
// sample cannot lock it at infinity (and the gain at zero) for good.
constexpr float kLargestLevel = FLT_MAX;

} // namespace

float Compressor::thresholdLaw(float v) {
    return static_cast<float>(std::pow(10.0, 2.0 * v - 2.0));
}

float Compressor::attackLaw(float v) {
    return static_cast<float>(std::pow(10.0, -double(0.01f) - 2.0 * v));
}

float Compressor::releaseLaw(float v) {
    return static_cast<float>(std::pow(10.0, -2.0 - 3.0 * v));
}

float Compressor::makeupLaw(float v) {
    return static_cast<float>(std::pow(10.0, 2.0 * v - 1.0));
}

namespace {

// The time a detector coefficient takes to cover 63 % of a step, in samples: the
// follower moves by `coefficient` of the remaining distance per sample.
float timeConstantSamples(float coefficient) {
    return static_cast<float>(-1.0 / std::log1p(-double(coefficient)));
}

// What the displays show, from the stored value as the engine brings it into range.
const char* const kPowerTexts[] = {"ON", "OFF"};
double powerPosition(float value) {
    return value == kPowerOff ? 1 : 0;
}
double ratioPercent(float value) {
    return 100.0f * unitRange(value);
}
double thresholdLevel(float value) {
    return Compressor::thresholdLaw(unitRange(value));
}
double attackSamples(float value) {
    return timeConstantSamples(Compressor::attackLaw(unitRange(value)));
}
double releaseSamples(float value) {
    return timeConstantSamples(Compressor::releaseLaw(unitRange(value)));
}
double makeupLevel(float value) {
    return Compressor::makeupLaw(unitRange(value));
}

} // namespace

// Where hosts show parameters in their own controls, the editor's captions with the
// parameter laws: the threshold and make-up as levels in decibels, attack and release as
// the detector's time constants at the host's rate, the ratio as a share of full
// compression (100 % holds a steady level at the threshold). POWER is on at every value
// but exactly 1.
const params::Parameter Compressor::kParameters[kNumParams] = {
    {.symbol = "power",
     .name = "POWER",
     .label = "",
     .initial = 0.0f,
     .display = params::choices(kPowerTexts, powerPosition),
     .kind = params::Kind::Toggle,
     .apply = params::apply<&Compressor::applyPower>},
    {.symbol = "ratio",
     .name = "RATIO",
     .label = "%",
     .initial = 0.5f,
     .display = params::floatText(ratioPercent),
     .unit = params::Unit::Percent,
     .apply = params::apply<&Compressor::applyRatio>},
    {.symbol = "threshold",
     .name = "THRESHOLD",
     .label = "dB",
     .initial = 0.6f,
     .display = params::decibels(thresholdLevel),
     .unit = params::Unit::Decibels,
     .apply = params::apply<&Compressor::applyThreshold>},
    {.symbol = "attack",
     .name = "ATTACK",
     .label = "ms",
     .initial = 0.18f,
     .display = params::milliseconds(attackSamples),
     .unit = params::Unit::Milliseconds,
     .logarithmic = true,
     .apply = params::apply<&Compressor::applyAttack>},
    {.symbol = "release",
     .name = "RELEASE",
     .label = "ms",
     .initial = 0.55f,
     .display = params::milliseconds(releaseSamples),
     .unit = params::Unit::Milliseconds,
     .logarithmic = true,
     .apply = params::apply<&Compressor::applyRelease>},
    {.symbol = "makeup",
     .name = "MAKE-UP GAIN",
     .label = "dB",
     .initial = 0.6f,
     .display = params::decibels(makeupLevel),
     .unit = params::Unit::Decibels,
     .apply = params::apply<&Compressor::applyMakeup>},
};

const params::PluginFacts Compressor::kFacts = {
    .category = params::PluginFacts::Category::Compressor,
    .comment = "Linked stereo compressor with its own bitmap editor window"};

const params::FactoryProgram Compressor::kFactory[] = {{"Full Reset (default)"}};

// Hosts of 64-bit builds list the parameters in their own controls and automation lanes
// and need texts there; the original hosts get none.
params::Programs Compressor::bankDescription() {
    return {.count = kNumPrograms,
            .keepValues = false,
            .factory = kFactory,
            .nameSize = kProgramNameSize,
            .longNameKeeps = kProgramNameSize - 1,
            .answersTexts = moduleOptions().hostCompatibility};
}

Compressor::Compressor()
    : AudioEffect(kNumPrograms, kNumParams), bypassed(false), ratio(0.0f), threshold(1.0f),
      makeup(1.0f), detector(), gainComputer(), meterInterval(0), meterCount(0) {
    describeParameters(kParameters, bankDescription());
    describePlugin(kFacts);
    setNumInputs(2);
    setNumOutputs(2);
    canMono(true);
    canProcessReplacing(true);
    // The gain reduction reaches the host's meter.
    setLevelReported(true);
    // Fixed at the rate the effect is built with (the base's default): a later rate
    // change does not move it.
    meterInterval = static_cast<int>(double(sampleRate) * double(kMeterSeconds));
    replayParameters();
}

Compressor::~Compressor() = default;

void Compressor::applyPower(float value) {
    bypassed = value == kPowerOff;
}
void Compressor::applyRatio(float value) {
    ratio = unitRange(value);
    gainComputer.set(threshold, ratio);
}
void Compressor::applyThreshold(float value) {
    threshold = thresholdLaw(unitRange(value));
    gainComputer.set(threshold, ratio);
}
void Compressor::applyAttack(float value) {
    detector.setAttack(attackLaw(unitRange(value)));
}
void Compressor::applyRelease(float value) {
    detector.setRelease(releaseLaw(unitRange(value)));
}
void Compressor::applyMakeup(float value) {
    makeup = makeupLaw(unitRange(value));
}

float Compressor::getVu() {
    return reportedVu();
}

void Compressor::process(float** inputs, float** outputs, std::int32_t sampleFrames) {
    run<true>(inputs, outputs, sampleFrames);
}

void Compressor::processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) {
    run<false>(inputs, outputs, sampleFrames);
}

void Compressor::clearProcessingState() {
    detector.reset();
    meterCount = 0;
    reportVu(0.0f);
}

template <bool accumulate>
void Compressor::run(float** inputs, float** outputs, std::int32_t sampleFrames) {
    if (sampleFrames <= 0) return;
    const float* inLeft = inputs[0];
    const float* inRight = inputs[1];
    float* outLeft = outputs[0];
    float* outRight = outputs[1];

    LevelDetector level = detector;
    const GainComputer computer = gainComputer;
    const double gain = makeup;
    double lastGain = 1.0;
    int count = meterCount;
    AEffEditor* const editorShown = meterEditor();

    std::int32_t done = 0;
    while (done < sampleFrames) {
        // Samples up to and including the one that completes the meter interval.
        const int untilRefresh = count < meterInterval ? meterInterval - count + 1 : 1;
        const std::int32_t left = sampleFrames - done;
        const std::int32_t stretch = untilRefresh < left ? untilRefresh : left;
        const std::int32_t end = done + stretch;
        if (bypassed) {
            for (std::int32_t n = done; n < end; ++n) {
                const float l = inLeft[n];
                const float r = inRight[n];
                if constexpr (accumulate) {
                    outLeft[n] += l;
                    outRight[n] += r;
                } else {
                    outLeft[n] = l;
                    outRight[n] = r;
                }
            }
            level.reset();
            lastGain = 1.0;
        } else {
            for (std::int32_t n = done; n < end; ++n) {
                const float l = inLeft[n];
                const float r = inRight[n];
                const float al = std::fabs(l);
                const float ar = std::fabs(r);
                const float peak = al > ar ? al : ar;
                const float envelope = level.step(peak < kLargestLevel ? peak : kLargestLevel);
                const double g = computer.gain(envelope);
                const double scale = gain * g;
                if constexpr (accumulate) {
                    outLeft[n] = static_cast<float>(outLeft[n] + l * scale);
                    outRight[n] = static_cast<float>(outRight[n] + r * scale);
                } else {
                    outLeft[n] = static_cast<float>(l * scale);
                    outRight[n] = static_cast<float>(r * scale);
                }
                lastGain = g;
            }
        }
        // The meter reads the reduction of the latest sample.
        const double e = level.envelope;
        reportVu(lastGain >= 1.0 ? 0.0f : static_cast<float>(e - e * lastGain));
        done = end;
        if (stretch == untilRefresh) {
            count = 0;
            if (editorShown) editorShown->refreshLevels();
        } else {
            count += stretch;
        }
    }
    detector = level;
    meterCount = count;
}

} // namespace squeezer
