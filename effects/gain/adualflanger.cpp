#include "adualflanger.h"

#include "normalized.h"

#include <cstring>

namespace gain {

namespace {

constexpr int kUniqueId = 0x516D5478;
constexpr float kLongestDelay = 512.0f; // samples at sweep position 1.0

// The delay in samples at a sweep position, truncated toward zero.
inline int delayAt(float position) {
    return static_cast<int>(position * kLongestDelay);
}

// Display arithmetic runs in extended precision on the value brought into 0..1, so that
// nothing a host sends can divide by zero; the result is shown as a float.
long double shownValue(float value) {
    return static_cast<long double>(unitRange(value));
}

// A sweep limit as the hosts show it, in hertz.
float limitInHertz(float limit) {
    return static_cast<float>(44100.0L / (1.0L + 256.0L * shownValue(limit)));
}

} // namespace

const params::Row ADualFlanger::kParameters[kNumParams] = {
    // The sweep frequency in hertz at 44.1 kHz.
    {"  Rate  ", "   Hz   ", 0.04f,
     [](AudioEffect& e, float v, char* t) {
         e.float2string(static_cast<float>(shownValue(v) * 44100.0L / 11025.0L), t);
     }},
    {"  Min   ", "   Hz   ", 0.03f,
     [](AudioEffect& e, float v, char* t) { e.float2string(limitInHertz(v), t); }},
    {"  Max   ", "   Hz   ", 0.22f,
     [](AudioEffect& e, float v, char* t) { e.float2string(limitInHertz(v), t); }},
    {"Swap chan", " L   R ", 0.0f,
     [](AudioEffect&, float v, char* t) { std::strcpy(t, v > 0.5f ? " R   L " : " L   R "); }},
    {"L/R Phase", "degrees", 0.0f,
     [](AudioEffect& e, float v, char* t) {
         e.float2string(static_cast<float>(shownValue(v) * 180.0L), t);
     }},
};

float ADualFlanger::*const ADualFlanger::kFields[kNumParams] = {
    &ADualFlanger::rate, &ADualFlanger::sweepMin, &ADualFlanger::sweepMax, &ADualFlanger::swap,
    &ADualFlanger::phase};

ADualFlanger::ADualFlanger(HostCallback host)
    : AudioEffect(host, kNumPrograms, kNumParams), rate(0.04f), sweepMax(0.22f), sweepMin(0.03f),
      swap(0.0f), phase(0.0f), programName("Default"), lines(), sweep(sweepMin) {
    setParameterTable(kParameters, {}, keepLimitsOrdered);
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(kUniqueId);
    canMono(true);
    canProcessReplacing(true);
}

// The limits stay ordered: a lower limit above the upper one stops there, and an upper
// limit below the lower one takes the lower one down with it. The host's read-back
// follows the rule as processing does.
std::optional<float> ADualFlanger::keepLimitsOrdered(AudioEffect& e, std::int32_t index,
                                                     float value) {
    auto& effect = static_cast<ADualFlanger&>(e);
    if (index == kMin && !(value <= effect.storedValue(kMax))) return effect.storedValue(kMax);
    if (index == kMax && effect.storedValue(kMin) > value) effect.storeForQuestions(kMin, value);
    return value;
}

void ADualFlanger::setParameter(std::int32_t index, float value) {
    this->*kFields[index] = value;
    if (index == kMin && !(value <= sweepMax)) sweepMin = sweepMax;
    if (index == kMax && sweepMin > value) sweepMin = value;
}

void ADualFlanger::setProgramName(char* name) {
    params::storeName(programName, name);
}

void ADualFlanger::getProgramName(char* name) {
    std::strcpy(name, programName);
}

void ADualFlanger::process(float** inputs, float** outputs, std::int32_t sampleFrames) {
    run<false>(inputs, outputs, sampleFrames);
}

void ADualFlanger::processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) {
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

} // namespace gain
