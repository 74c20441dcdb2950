#include "zivadov.h"

#include "normalized.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace pulsar {

namespace {

constexpr int kUniqueId = 0x514A5833;
constexpr std::size_t kTextSize = 9; // 8 characters and the terminator

// A display text, never longer than the host's 8 characters.
[[gnu::format(printf, 2, 3)]] void showText(char* text, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, kTextSize, format, args);
    va_end(args);
}

// The integer part of a product formed in double from the value brought into range.
int scaled(double factor, float value) {
    return static_cast<int>(factor * unitRange(value));
}

void showSpeed(AudioEffect&, float v, char* t) {
    showText(t, "%.2f", Zivadov::speedLaw(v));
}
void showAmount(AudioEffect&, float v, char* t) {
    showText(t, "%d%%", scaled(100.0, v));
}
void showWave(AudioEffect&, float v, char* t) {
    showText(t, "%s", waveName(waveFromValue(v)));
}

} // namespace

// Names of 10 characters, labels of 8; every program starts from these values.
const params::Row Zivadov::kParameters[kNumParams] = {
    {"Speed     ", "Hz      ", 0.65f, showSpeed},
    {"Depth     ", "amount  ", 0.75f, showAmount},
    {"Wave      ", "waveform", valueFromWave(kSine), showWave},
    {"Pan       ", "L-R     ", 0.5f,
     [](AudioEffect&, float v, char* t) { showText(t, "%d", scaled(100.0, v) - 50); }},
    {"Pan Speed ", "Hz      ", 0.15f, showSpeed},
    {"Pan Width ", "amount  ", 0.5f, showAmount},
    {"Pan Wave  ", "waveform", valueFromWave(kSquare), showWave},
    // Volume 0 is minus infinity decibels, shown as the formatter shows it: "-inf dB".
    {"Volume    ", "level   ", 1.0f,
     [](AudioEffect&, float v, char* t) {
         showText(t, "%+.1f dB", 20.0 * std::log10(2.0 * unitRange(v)));
     }},
};

const params::Binding<Zivadov> Zivadov::kBindings[kNumParams] = {
    {&Zivadov::speed, &Zivadov::applySpeed},       {&Zivadov::depth, &Zivadov::applyDepth},
    {&Zivadov::wave, &Zivadov::applyWave},         {&Zivadov::pan, &Zivadov::setLevels},
    {&Zivadov::panSpeed, &Zivadov::applyPanSpeed}, {&Zivadov::panWidth, &Zivadov::applyPanWidth},
    {&Zivadov::panWave, &Zivadov::applyPanWave},   {&Zivadov::volume, &Zivadov::setLevels},
};

// A program change replays its values in this order; the oscillators keep running where
// they are.
const std::int32_t Zivadov::kReplayOrder[kNumParams] = {kSpeed,    kDepth,    kVolume,  kPan,
                                                        kPanSpeed, kPanWidth, kPanWave, kWave};

Zivadov::Zivadov(HostCallback host)
    : AudioEffect(host, kNumPrograms, kNumParams), programs(), speed(0.0f), depth(0.5f),
      volume(0.75f), pan(0.5f), panSpeed(0.25f), panWidth(0.8f), gainLeft(0.0f), gainRight(0.0f),
      wave(0.0f), panWave(0.0f),
      // The oscillators take the sample rate once: their speeds hold for that rate.
      panModulator(kCentred, kSine, getSampleRate(), 0.15f, 1.0f),
      tremoloModulator(kHangingDown, kSine, getSampleRate(), 0.15f, 1.0f) {
    setParameterTable(kParameters, kReplayOrder);
    changeProgram(0);
    setNumInputs(1);
    setNumOutputs(2);
    // A meter is declared, but processing never reports a level: the host reads zero.
    hasVu(true);
    setUniqueID(kUniqueId);
}

double Zivadov::speedLaw(float value) {
    const double v = unitRange(value);
    return v > 0.5 ? 18.0 * (v - 0.5) + 1.0 : 1.98 * v + 0.01;
}

void Zivadov::setParameter(std::int32_t index, float value) {
    params::keepAndApply(*this, kBindings, index, value);
}

void Zivadov::setProgramName(char* name) {
    char* field = programs[getProgram()].name;
    const std::size_t length = strnlen(name, ZivadovProgram::kNameSize);
    // A name that fits is kept whole; a longer one keeps its first 34 characters.
    const std::size_t kept =
        length < ZivadovProgram::kNameSize ? length : ZivadovProgram::kNameSize - 2;
    std::memcpy(field, name, kept);
    field[kept] = 0;
}

void Zivadov::getProgramName(char* name) {
    std::strcpy(name, programs[getProgram()].name);
}

// Values a host should not send act as the nearest end of the range, so that the
// oscillators' tables and the gains stay within 0..1 and 0..2.

void Zivadov::setLevels() {
    const double p = unitRange(pan);
    const double v2 = 2.0 * unitRange(volume);
    if (p < 0.5) {
        gainLeft = static_cast<float>(v2);
        gainRight = static_cast<float>(2.0 * p * v2);
    } else {
        gainLeft = static_cast<float>((1.0 - 2.0 * (p - 0.5)) * v2);
        gainRight = static_cast<float>(v2);
    }
}

void Zivadov::applySpeed() {
    tremoloModulator.setSpeed(static_cast<float>(speedLaw(speed)));
}
void Zivadov::applyDepth() {
    tremoloModulator.setDepth(unitRange(depth));
}
void Zivadov::applyWave() {
    tremoloModulator.setWave(waveFromValue(wave));
}
void Zivadov::applyPanSpeed() {
    panModulator.setSpeed(static_cast<float>(speedLaw(panSpeed)));
}
void Zivadov::applyPanWidth() {
    panModulator.setDepth(unitRange(panWidth));
}
void Zivadov::applyPanWave() {
    panModulator.setWave(waveFromValue(panWave));
}

void Zivadov::process(float** inputs, float** outputs, std::int32_t sampleFrames) {
    const float* in = inputs[0];
    float* left = outputs[0];
    float* right = outputs[1];
    const double gl = gainLeft;
    const double gr = gainRight;
    // The cursors are walked in locals, which no output store can alias, and stored back
    // after the block.
    Oscillator::Cursor panAt = panModulator.cursor();
    Oscillator::Cursor tremoloAt = tremoloModulator.cursor();
    for (std::int32_t i = 0; i < sampleFrames; ++i) {
        const double x = in[i];
        panAt.tick();
        const double p = panModulator.valueAt(panAt);
        tremoloAt.tick();
        const double t = tremoloModulator.valueAt(tremoloAt);
        left[i] = static_cast<float>(left[i] + x * (1.0 - p) * gl * t);
        right[i] = static_cast<float>(right[i] + x * p * t * gr);
    }
    panModulator.setCursor(panAt);
    tremoloModulator.setCursor(tremoloAt);
}

// The gains and the oscillators' tables and steps follow from the parameters alone and
// stay; only where the oscillators stand comes from processing.
void Zivadov::clearProcessingState() {
    panModulator.reset();
    tremoloModulator.reset();
}

} // namespace pulsar
