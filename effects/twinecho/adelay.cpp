#include "adelay.h"

#include "normalized.h"
#include "tempo_echo_rules.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace twinecho {

namespace {

constexpr int kUniqueId = 0x514A5831;
constexpr std::size_t kTextSize = 9; // 8 characters and the terminator

// A display text, never longer than the host's 8 characters.
[[gnu::format(printf, 2, 3)]] void showText(char* text, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, kTextSize, format, args);
    va_end(args);
}

using tempo_echo::scaled;

void showBpm(AudioEffect&, float v, char* t) {
    showText(t, "%d", tempo_echo::beatsPerMinute(v));
}
void showDivision(AudioEffect&, float v, char* t) {
    showText(t, "1/%d", tempo_echo::divisionsOfBeat(v));
}
// One less than the divisions the delay uses.
void showDelay(AudioEffect&, float v, char* t) {
    showText(t, "%d", tempo_echo::delayUnits(v) - 1);
}
void showPercent(AudioEffect&, float v, char* t) {
    showText(t, "%d%%", scaled(100.0, v));
}
void showPan(AudioEffect&, float v, char* t) {
    showText(t, "%d", scaled(100.0, v) - 50);
}

// A program's values are applied in this order.
constexpr std::int32_t kReplayOrder[ADelay::kNumParams] = {
    ADelay::kMeasure, ADelay::kDelay1,  ADelay::kDelay2, ADelay::kFeedback1, ADelay::kFeedback2,
    ADelay::kVolume1, ADelay::kVolume2, ADelay::kPan1,   ADelay::kPan2,      ADelay::kTempo};

} // namespace

// Names of 10 characters, labels of 8; every program starts from these values.
const params::Row ADelay::kParameters[kNumParams] = {
    {"Tempo     ", "bpm     ", 30.0f / 73.0f, showBpm},
    {"Measure   ", "beat    ", 0.8f, showDivision},
    {"Delay 1   ", "measures", 3.0f / 31.0f, showDelay},
    {"Delay 2   ", "measures", 5.0f / 31.0f, showDelay},
    {"Feedback 1", "amount  ", 0.3f, showPercent},
    {"Feedback 2", "amount  ", 0.3f, showPercent},
    {"Pan 1     ", "L-R     ", 15.0f / 99.0f, showPan},
    {"Pan 2     ", "L-R     ", 85.0f / 99.0f, showPan},
    {"Volume 1  ", "amount  ", 0.75f, showPercent},
    {"Volume 2  ", "amount  ", 0.75f, showPercent},
};

const params::Binding<ADelay> ADelay::kBindings[kNumParams] = {
    {&ADelay::tempo, &ADelay::setDelay},         {&ADelay::measure, &ADelay::setDelay},
    {&ADelay::delay1, &ADelay::setDelay},        {&ADelay::delay2, &ADelay::setDelay},
    {&ADelay::feedback1, &ADelay::applyNothing}, {&ADelay::feedback2, &ADelay::applyNothing},
    {&ADelay::pan1, &ADelay::setLevels},         {&ADelay::pan2, &ADelay::setLevels},
    {&ADelay::volume1, &ADelay::setLevels},      {&ADelay::volume2, &ADelay::setLevels},
};

ADelay::ADelay(HostCallback host)
    : AudioEffect(host, kNumPrograms, kNumParams), programs(), ring1(), ring2(), tempo(1.0f),
      delay1(1.0f), delay2(1.0f), measure(1.0f), feedback1(1.0f), feedback2(1.0f), volume1(1.0f),
      volume2(1.0f), pan1(1.0f), pan2(1.0f), gainLeft1(0.0f), gainLeft2(0.0f), gainRight1(0.0f),
      gainRight2(0.0f), readIndex(0), writeIndex1(0), writeIndex2(0) {
    setParameterTable(kParameters, kReplayOrder);
    changeProgram(0);
    setNumInputs(1);
    setNumOutputs(2);
    hasVu(true);
    setUniqueID(kUniqueId);
    suspend();
}

void ADelay::setParameter(std::int32_t index, float value) {
    params::keepAndApply(*this, kBindings, index, value);
}

void ADelay::setProgramName(char* name) {
    params::storeName(programs[getProgram()].name, name);
}

void ADelay::getProgramName(char* name) {
    std::strcpy(name, programs[getProgram()].name);
}

void ADelay::suspend() {
    std::memset(ring1, 0, sizeof ring1);
    std::memset(ring2, 0, sizeof ring2);
}

// Silent rings, the read position back at 0 where a new instance starts, and each write
// position still its tap's delay ahead of it (the delays as last derived, which a new
// sample rate only changes at the next delay change).
void ADelay::clearProcessingState() {
    suspend();
    writeIndex1 = (writeIndex1 - readIndex + kRingLength) % kRingLength;
    writeIndex2 = (writeIndex2 - readIndex + kRingLength) % kRingLength;
    readIndex = 0;
}

void ADelay::setDelay() {
    const int delaySamples1 =
        tempo_echo::delaySamples(sampleRate, tempo, measure, delay1, kRingLength);
    const int delaySamples2 =
        tempo_echo::delaySamples(sampleRate, tempo, measure, delay2, kRingLength);
    writeIndex1 = (readIndex + delaySamples1) % kRingLength;
    writeIndex2 = (readIndex + delaySamples2) % kRingLength;
}

void ADelay::setLevels() {
    const tempo_echo::Gains tap1 = tempo_echo::panGains(pan1, volume1);
    const tempo_echo::Gains tap2 = tempo_echo::panGains(pan2, volume2);
    gainLeft1 = tap1.left;
    gainRight1 = tap1.right;
    gainLeft2 = tap2.left;
    gainRight2 = tap2.right;
}

void ADelay::process(float** inputs, float** outputs, std::int32_t sampleFrames) {
    const float* in = inputs[0];
    float* left = outputs[0];
    float* right = outputs[1];
    const double fb1 = unitRange(feedback1);
    const double fb2 = unitRange(feedback2);
    const double gl1 = gainLeft1, gl2 = gainLeft2;
    const double gr1 = gainRight1, gr2 = gainRight2;
    int read = readIndex;
    int write1 = writeIndex1;
    int write2 = writeIndex2;
    for (std::int32_t i = 0; i < sampleFrames; ++i) {
        const double x = in[i];
        const double e1 = ring1[read];
        const double e2 = ring2[read];
        ring1[write1] = static_cast<float>(x + fb1 * e1);
        ring2[write2] = static_cast<float>(x + fb2 * e2);
        if (++write1 == kRingLength) write1 = 0;
        if (++write2 == kRingLength) write2 = 0;
        left[i] = static_cast<float>(left[i] + (gl1 * e1 + gl2 * e2));
        right[i] = static_cast<float>(right[i] + (gr1 * e1 + gr2 * e2));
        // Heard once, then gone: nothing stale returns a ring's length later.
        ring1[read] = 0.0f;
        ring2[read] = 0.0f;
        if (++read == kRingLength) read = 0;
    }
    readIndex = read;
    writeIndex1 = write1;
    writeIndex2 = write2;
}

} // namespace twinecho
