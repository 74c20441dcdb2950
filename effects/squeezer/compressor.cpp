#include "compressor.h"

#include "aeffeditor.h"
#include "module_options.h"
#include "normalized.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace squeezer {

namespace {

constexpr char kDefaultProgramName[] = "Full Reset (default)";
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

} // namespace

// Where hosts show parameters in their own controls, the editor's captions with the
// parameter laws: the threshold and make-up as levels in decibels, attack and release as
// the detector's time constants at the host's rate, the ratio as a share of full
// compression (100 % holds a steady level at the threshold).
const params::Row Compressor::kParameters[kNumParams] = {
    {"POWER", "", 0.0f,
     [](AudioEffect&, float v, char* t) { std::strcpy(t, v == kPowerOff ? "OFF" : "ON"); }},
    {"RATIO", "%", 0.5f,
     [](AudioEffect& e, float v, char* t) { e.float2string(100.0f * unitRange(v), t); }},
    {"THRESHOLD", "dB", 0.6f,
     [](AudioEffect& e, float v, char* t) { e.dB2string(thresholdLaw(unitRange(v)), t); }},
    {"ATTACK", "ms", 0.18f,
     [](AudioEffect& e, float v, char* t) {
         e.ms2string(timeConstantSamples(attackLaw(unitRange(v))), t);
     }},
    {"RELEASE", "ms", 0.55f,
     [](AudioEffect& e, float v, char* t) {
         e.ms2string(timeConstantSamples(releaseLaw(unitRange(v))), t);
     }},
    {"MAKE-UP GAIN", "dB", 0.6f,
     [](AudioEffect& e, float v, char* t) { e.dB2string(makeupLaw(unitRange(v)), t); }},
};

// The same rows without texts, for hosts that get none: every text question leaves the
// host's buffer as it was.
std::span<const params::Row> Compressor::silentParameters() {
    static const auto rows = [] {
        std::array<params::Row, kNumParams> silent{};
        for (int i = 0; i < kNumParams; ++i)
            silent[i] = {nullptr, nullptr, kParameters[i].initial, nullptr};
        return silent;
    }();
    return rows;
}

Compressor::Compressor(HostCallback host)
    : AudioEffect(host, kNumPrograms, kNumParams), bypassed(false), ratio(0.0f), threshold(1.0f),
      makeup(1.0f), detector(), gainComputer(), meterInterval(0), meterCount(0), programName() {
    // Hosts of 64-bit builds list the parameters in their own controls and automation
    // lanes and need texts there; the original hosts get none.
    setParameterTable(moduleOptions().hostCompatibility ? std::span<const params::Row>(kParameters)
                                                        : silentParameters());
    setNumInputs(2);
    setNumOutputs(2);
    canMono(true);
    canProcessReplacing(true);
    // Fixed at the rate the effect is built with (the base's default): a later rate
    // change does not move it.
    meterInterval = static_cast<int>(double(sampleRate) * double(kMeterSeconds));
    changeProgram(0);
    std::memcpy(programName, kDefaultProgramName, sizeof kDefaultProgramName);
}

Compressor::~Compressor() = default;

void Compressor::setParameter(std::int32_t index, float value) {
    // Values outside 0..1 (or NaN) from a host are brought into range first, so that the
    // gain computer's divisor never reaches zero.
    switch (index) {
    case kPower:
        bypassed = value == kPowerOff;
        break;
    case kRatio:
        ratio = unitRange(value);
        gainComputer.set(threshold, ratio);
        break;
    case kThreshold:
        threshold = thresholdLaw(unitRange(value));
        gainComputer.set(threshold, ratio);
        break;
    case kAttack:
        detector.setAttack(attackLaw(unitRange(value)));
        break;
    case kRelease:
        detector.setRelease(releaseLaw(unitRange(value)));
        break;
    case kMakeup:
        makeup = makeupLaw(unitRange(value));
        break;
    default:
        break;
    }
}

void Compressor::setProgramName(char* name) {
    // A longer name is cut to what the field holds.
    std::strncpy(programName, name, kProgramNameSize - 1);
    programName[kProgramNameSize - 1] = 0;
}

void Compressor::getProgramName(char* name) {
    std::strcpy(name, programName);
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
    AEffEditor* const meterEditor = editor;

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
            if (meterEditor) meterEditor->refreshLevels();
        } else {
            count += stretch;
        }
    }
    detector = level;
    meterCount = count;
}

} // namespace squeezer
