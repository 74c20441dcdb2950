#include "adelay.h"

#include "normalized.h"
#include "tempo_echo_rules.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace driftecho {

namespace {

constexpr int kUniqueId = 0x514A5832;
constexpr std::size_t kTextSize = 9; // 8 characters and the terminator

// A display text, never longer than the host's 8 characters.
[[gnu::format(printf, 2, 3)]] void showText(char* text, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, kTextSize, format, args);
    va_end(args);
}

using tempo_echo::scaled;

// A program's values are applied in this order.
constexpr std::int32_t kReplayOrder[ADelay::kNumParams] = {
    ADelay::kMeasure, ADelay::kDelay, ADelay::kFeedback, ADelay::kVolume,
    ADelay::kPan,     ADelay::kTempo, ADelay::kModSpeed, ADelay::kModWidth};

} // namespace

// Names of 10 characters, labels of 8; every program starts from these values.
const params::Row ADelay::kParameters[kNumParams] = {
    {"Tempo     ", "bpm     ", 30.0f / 73.0f,
     [](AudioEffect&, float v, char* t) { showText(t, "%d", tempo_echo::beatsPerMinute(v)); }},
    {"Measure   ", "beat    ", 0.8f,
     [](AudioEffect&, float v, char* t) { showText(t, "1/%d", tempo_echo::divisionsOfBeat(v)); }},
    {"Delay     ", "measures", 3.0f / 31.0f,
     [](AudioEffect&, float v, char* t) { showText(t, "%d", tempo_echo::delayUnits(v) - 1); }},
    {"Feedback  ", "amount  ", 0.3f,
     [](AudioEffect&, float v, char* t) { showText(t, "%d%%", scaled(100.0, v)); }},
    {"Pan       ", "L-R     ", 0.5f,
     [](AudioEffect&, float v, char* t) { showText(t, "%d", scaled(100.0, v) - 50); }},
    {"Mod Speed ", "Hz      ", 0.25f,
     [](AudioEffect&, float v, char* t) { showText(t, "%.2f", speedLaw(v)); }},
    {"Mod Width ", "amount  ", 0.8f,
     [](AudioEffect&, float v, char* t) { showText(t, "%d%%", scaled(100.0, v)); }},
    {"Volume    ", "level   ", 0.75f,
     [](AudioEffect&, float v, char* t) { showText(t, "%d%%", scaled(100.0, v)); }},
};

const params::Binding<ADelay> ADelay::kBindings[kNumParams] = {
    {&ADelay::tempo, &ADelay::setDelay},      {&ADelay::measure, &ADelay::setDelay},
    {&ADelay::delay, &ADelay::setDelay},      {&ADelay::feedback, &ADelay::applyNothing},
    {&ADelay::pan, &ADelay::setLevels},       {&ADelay::modSpeed, &ADelay::applySpeed},
    {&ADelay::modWidth, &ADelay::applyWidth}, {&ADelay::volume, &ADelay::setLevels},
};

ADelay::ADelay(HostCallback host)
    : AudioEffect(host, kNumPrograms, kNumParams), programs(), ring(), tempo(1.0f), delay(1.0f),
      measure(1.0f), feedback(1.0f), volume(1.0f), pan(1.0f), modSpeed(0.0f), modWidth(0.0f),
      gainLeft(0.0f), gainRight(0.0f), readIndex(0), writeIndex(0),
      modulator(getSampleRate(), 0.15f, 0.5f, 1.0f) {
    setParameterTable(kParameters, kReplayOrder);
    changeProgram(0);
    setNumInputs(1);
    setNumOutputs(2);
    hasVu(true);
    setUniqueID(kUniqueId);
    suspend();
}

double ADelay::speedLaw(float value) {
    const double v = unitRange(value);
    return v > 0.5 ? 38.0 * (v - 0.5) + 1.0 : 1.98 * v + 0.01;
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
    std::memset(ring, 0, sizeof ring);
}

// Silent rings, the read position back at 0 where a new instance starts, the write position
// still the delay ahead of it (the delay as last derived, which a new sample rate only
// changes at the next delay change), and the sine from its first entry.
void ADelay::clearProcessingState() {
    suspend();
    writeIndex = (writeIndex - readIndex + kRingLength) % kRingLength;
    readIndex = 0;
    modulator.reset();
}

void ADelay::setDelay() {
    const int delaySamples =
        tempo_echo::delaySamples(sampleRate, tempo, measure, delay, kRingLength);
    writeIndex = (readIndex + delaySamples) % kRingLength;
}

void ADelay::setLevels() {
    const tempo_echo::Gains gains = tempo_echo::panGains(pan, volume);
    gainLeft = gains.left;
    gainRight = gains.right;
}

void ADelay::applySpeed() {
    modulator.setSpeed(static_cast<float>(speedLaw(modSpeed)));
}

void ADelay::applyWidth() {
    modulator.setWidth(unitRange(modWidth));
}

void ADelay::process(float** inputs, float** outputs, std::int32_t sampleFrames) {
    const float* in = inputs[0];
    float* left = outputs[0];
    float* right = outputs[1];
    const double fb = unitRange(feedback);
    const double gl = gainLeft;
    const double gr = gainRight;
    int read = readIndex;
    int write = writeIndex;
    for (std::int32_t i = 0; i < sampleFrames; ++i) {
        const double x = in[i];
        const double e = ring[read];
        ring[write] = static_cast<float>(x + fb * e);
        if (++write == kRingLength) write = 0;
        modulator.tick();
        const double m = modulator.getValue();
        left[i] = static_cast<float>(left[i] + gl * (1.0 - m) * e);
        right[i] = static_cast<float>(right[i] + e * m * gr);
        // Heard once, then gone: nothing stale returns a ring's length later.
        ring[read] = 0.0f;
        if (++read == kRingLength) read = 0;
    }
    readIndex = read;
    writeIndex = write;
}

} // namespace driftecho
