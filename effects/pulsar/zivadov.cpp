#include "zivadov.h"

#include "normalized.h"

#include <cmath>

namespace pulsar {

namespace {

constexpr int kUniqueId = 0x514A5833;

// The integer part of a product formed in double from the value brought into range.
int scaled(double factor, float value) {
    return static_cast<int>(factor * unitRange(value));
}

double percentOf(float value) {
    return scaled(100.0, value);
}

double waveNumber(float value) {
    return waveFromValue(value);
}

// Left of the centre negative, right of it positive.
double panPosition(float value) {
    return scaled(100.0, value) - 50;
}

// Twice the value as a level in decibels; volume 0 is minus infinity, which the text
// shows as "-inf dB".
double volumeInDecibels(float value) {
    return 20.0 * std::log10(2.0 * unitRange(value));
}

} // namespace

// Names of 10 characters, labels of 8; every program starts from these values. The
// oscillators take the sample rate only at construction, so their speeds hold in hertz at
// that rate alone: no unit is claimed for them.
const params::Parameter Zivadov::kParameters[kNumParams] = {
    {.symbol = "speed",
     .name = "Speed     ",
     .label = "Hz      ",
     .initial = 0.65f,
     .display = params::number("%.2f", speedLaw),
     .apply = params::apply<&Zivadov::applySpeed>},
    {.symbol = "depth",
     .name = "Depth     ",
     .label = "amount  ",
     .initial = 0.75f,
     .display = params::wholeNumber("%d%%", percentOf),
     .unit = params::Unit::Percent,
     .apply = params::apply<&Zivadov::applyDepth>},
    {.symbol = "wave",
     .name = "Wave      ",
     .label = "waveform",
     .initial = valueFromWave(kSine),
     .display = params::choices(kWaveNames, waveNumber),
     .kind = params::Kind::Choices,
     .apply = params::apply<&Zivadov::applyWave>},
    {.symbol = "pan",
     .name = "Pan       ",
     .label = "L-R     ",
     .initial = 0.5f,
     .display = params::wholeNumber("%d", panPosition),
     .apply = params::apply<&Zivadov::applyPan>},
    {.symbol = "pan_speed",
     .name = "Pan Speed ",
     .label = "Hz      ",
     .initial = 0.15f,
     .display = params::number("%.2f", speedLaw),
     .apply = params::apply<&Zivadov::applyPanSpeed>},
    {.symbol = "pan_width",
     .name = "Pan Width ",
     .label = "amount  ",
     .initial = 0.5f,
     .display = params::wholeNumber("%d%%", percentOf),
     .unit = params::Unit::Percent,
     .apply = params::apply<&Zivadov::applyPanWidth>},
    {.symbol = "pan_wave",
     .name = "Pan Wave  ",
     .label = "waveform",
     .initial = valueFromWave(kSquare),
     .display = params::choices(kWaveNames, waveNumber),
     .kind = params::Kind::Choices,
     .apply = params::apply<&Zivadov::applyPanWave>},
    {.symbol = "volume",
     .name = "Volume    ",
     .label = "level   ",
     .initial = 1.0f,
     .display = params::number("%+.1f dB", volumeInDecibels),
     .unit = params::Unit::Decibels,
     .apply = params::apply<&Zivadov::applyVolume>},
};

// A program change replays its values in this order; the oscillators keep running where
// they are.
const std::int32_t Zivadov::kReplayOrder[kNumParams] = {kSpeed,    kDepth,    kVolume,  kPan,
                                                        kPanSpeed, kPanWidth, kPanWave, kWave};

const params::PluginFacts Zivadov::kFacts = {.category = params::PluginFacts::Category::Modulator,
                                             .comment =
                                                 "Tremolo and auto-pan: one input to two outputs, "
                                                 "level and position each swung by an oscillator"};

// Every program starts as "Default"; a name that does not fit keeps its first 34
// characters.
const params::FactoryProgram Zivadov::kFactory[] = {{"Default"}};
const params::Programs Zivadov::kPrograms = {.count = kNumPrograms,
                                             .keepValues = true,
                                             .factory = kFactory,
                                             .nameSize = kNameSize,
                                             .longNameKeeps = kNameSize - 2,
                                             .replayOrder = kReplayOrder,
                                             .displaySize = 9};

Zivadov::Zivadov()
    : AudioEffect(kNumPrograms, kNumParams), speed(0.0f), depth(0.5f), volume(0.75f), pan(0.5f),
      panSpeed(0.25f), panWidth(0.8f), gainLeft(0.0f), gainRight(0.0f), wave(0.0f), panWave(0.0f),
      // The oscillators take the sample rate once: their speeds hold for that rate.
      panModulator(kCentred, kSine, getSampleRate(), 0.15f, 1.0f),
      tremoloModulator(kHangingDown, kSine, getSampleRate(), 0.15f, 1.0f) {
    describeParameters(kParameters, kPrograms);
    describePlugin(kFacts);
    replayParameters();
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

void Zivadov::applySpeed(float value) {
    speed = value;
    tremoloModulator.setSpeed(static_cast<float>(speedLaw(speed)));
}
void Zivadov::applyDepth(float value) {
    depth = value;
    tremoloModulator.setDepth(unitRange(depth));
}
void Zivadov::applyWave(float value) {
    wave = value;
    tremoloModulator.setWave(waveFromValue(wave));
}
void Zivadov::applyPan(float value) {
    pan = value;
    setLevels();
}
void Zivadov::applyPanSpeed(float value) {
    panSpeed = value;
    panModulator.setSpeed(static_cast<float>(speedLaw(panSpeed)));
}
void Zivadov::applyPanWidth(float value) {
    panWidth = value;
    panModulator.setDepth(unitRange(panWidth));
}
void Zivadov::applyPanWave(float value) {
    panWave = value;
    panModulator.setWave(waveFromValue(panWave));
}
void Zivadov::applyVolume(float value) {
    volume = value;
    setLevels();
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
