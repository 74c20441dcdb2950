/*
 * A one-input, two-output echo over a ring of kRingLength samples: writing runs a delay ahead of
 * reading, each written sample is the input plus the echo read at that moment times the feedback,
 * and the echo is added to the left output weighted by 1 - m and to the right by m, m being the
 * modulator's value. The apply methods store each parameter and re-derive what depends on it:
 * tempo, measure and delay move the write position, pan and volume the gains, speed and width the
 * modulator. process carries both positions from block to block.
 */
#include "adelay.h"

#include "normalized.h"
#include "tempo_echo_rules.h"

#include <cstring>

namespace driftecho {

namespace {

constexpr int kUniqueId = 0x514A5832;

} // namespace

// Names of 10 characters, labels of 8; every program starts from these values. The
// modulator takes the sample rate only at construction, so its speed holds in hertz at
// that rate alone: no unit is claimed for it.
const params::Parameter ADelay::kParameters[kNumParams] = {
    {.symbol = "tempo",
     .name = "Tempo     ",
     .label = "bpm     ",
     .initial = 30.0f / 73.0f,
     .display = tempo_echo::kTempoDisplay,
     .kind = params::Kind::Integer,
     .unit = params::Unit::BeatsPerMinute,
     .apply = params::apply<&ADelay::applyTempo>},
    {.symbol = "measure",
     .name = "Measure   ",
     .label = "beat    ",
     .initial = 0.8f,
     .display = tempo_echo::kDivisionDisplay,
     .kind = params::Kind::Integer,
     .apply = params::apply<&ADelay::applyMeasure>},
    {.symbol = "delay",
     .name = "Delay     ",
     .label = "measures",
     .initial = 3.0f / 31.0f,
     .display = tempo_echo::kDelayDisplay,
     .kind = params::Kind::Integer,
     .apply = params::apply<&ADelay::applyDelay>},
    {.symbol = "feedback",
     .name = "Feedback  ",
     .label = "amount  ",
     .initial = 0.3f,
     .display = tempo_echo::kPercentDisplay,
     .unit = params::Unit::Percent,
     .apply = params::apply<&ADelay::applyFeedback>},
    {.symbol = "pan",
     .name = "Pan       ",
     .label = "L-R     ",
     .initial = 0.5f,
     .display = tempo_echo::kPanDisplay,
     .apply = params::apply<&ADelay::applyPan>},
    {.symbol = "mod_speed",
     .name = "Mod Speed ",
     .label = "Hz      ",
     .initial = 0.25f,
     .display = params::number("%.2f", speedLaw),
     .apply = params::apply<&ADelay::applyModSpeed>},
    {.symbol = "mod_width",
     .name = "Mod Width ",
     .label = "amount  ",
     .initial = 0.8f,
     .display = tempo_echo::kPercentDisplay,
     .unit = params::Unit::Percent,
     .apply = params::apply<&ADelay::applyModWidth>},
    {.symbol = "volume",
     .name = "Volume    ",
     .label = "level   ",
     .initial = 0.75f,
     .display = tempo_echo::kPercentDisplay,
     .unit = params::Unit::Percent,
     .apply = params::apply<&ADelay::applyVolume>},
};

// A program's values are applied in this order.
const std::int32_t ADelay::kReplayOrder[kNumParams] = {kMeasure, kDelay, kFeedback, kVolume,
                                                       kPan,     kTempo, kModSpeed, kModWidth};

const params::PluginFacts ADelay::kFacts = {
    .category = params::PluginFacts::Category::Delay,
    .comment = "Tempo-synchronised echo whose repeats drift between the outputs"};

const params::FactoryProgram ADelay::kFactory[] = {{"Default"}};
const params::Programs ADelay::kPrograms = {.count = kNumPrograms,
                                            .keepValues = true,
                                            .factory = kFactory,
                                            .nameSize = kNameSize,
                                            .longNameKeeps = kNameSize - 1,
                                            .replayOrder = kReplayOrder,
                                            .displaySize = tempo_echo::kDisplaySize};

// Every field starts set because setDelay reads tempo, measure and delay together and setLevels
// reads pan and volume, whichever apply method runs first.
ADelay::ADelay()
    : AudioEffect(kNumPrograms, kNumParams), ring(), tempo(1.0f), delay(1.0f), measure(1.0f),
      feedback(1.0f), volume(1.0f), pan(1.0f), modSpeed(0.0f), modWidth(0.0f), gainLeft(0.0f),
      gainRight(0.0f), readIndex(0), writeIndex(0), modulator(getSampleRate(), 0.15f, 0.5f, 1.0f) {
    describeParameters(kParameters, kPrograms);
    describePlugin(kFacts);
    replayParameters();
    setNumInputs(1);
    setNumOutputs(2);
    hasVu(true);
    setUniqueID(kUniqueId);
    suspend();
}

// Piecewise linear and continuous at the midpoint: 0 to 0.5 maps to 0.01 to 1.0, and 0.5 to 1 maps
// to 1.0 to 20.0. The initial 0.25 gives 1.98 * 0.25 + 0.01 = 0.505.
double ADelay::speedLaw(float value) {
    const double v = unitRange(value);
    return v > 0.5 ? 38.0 * (v - 0.5) + 1.0 : 1.98 * v + 0.01;
}

// Clears the ring only; the positions stay, so the distance between them, the delay, survives a
// suspend.
void ADelay::suspend() {
    std::memset(ring, 0, sizeof ring);
}

// Silent rings, the read position back at 0 where a new instance starts, the write position
// still the delay ahead of it (the delay as last derived, which a new sample rate only
// changes at the next delay change), and the sine from its first entry.
void ADelay::clearProcessingState() {
    suspend();
    // Keeps the write position's distance ahead of reading; adding kRingLength keeps the operand
    // non-negative when writing has wrapped, so read 100 and write 40 become read 0 and write
    // kRingLength - 60.
    writeIndex = (writeIndex - readIndex + kRingLength) % kRingLength;
    readIndex = 0;
    modulator.reset();
}

void ADelay::applyTempo(float value) {
    tempo = value;
    setDelay();
}
void ADelay::applyMeasure(float value) {
    measure = value;
    setDelay();
}
void ADelay::applyDelay(float value) {
    delay = value;
    setDelay();
}
void ADelay::applyFeedback(float value) {
    // Stored only: process reads it at the start of each block.
    feedback = value;
}
void ADelay::applyPan(float value) {
    pan = value;
    setLevels();
}
void ADelay::applyModSpeed(float value) {
    modSpeed = value;
    modulator.setSpeed(static_cast<float>(speedLaw(modSpeed)));
}
void ADelay::applyModWidth(float value) {
    modWidth = value;
    modulator.setWidth(unitRange(modWidth));
}
void ADelay::applyVolume(float value) {
    volume = value;
    setLevels();
}

// Moves only the write position, relative to where reading stands now, at the current sampleRate;
// the modulo wraps a sum past the ring's end, so read kRingLength - 10 with 30 samples of delay
// writes at 20.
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

// Adds to the outputs rather than replacing them. The positions are copied to locals and stored
// back after the loop, so the next block continues where this one stopped.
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
        // Read before this sample's write, so the feedback term uses the sample written a delay
        // ago.
        const double e = ring[read];
        // With feedback 0.3, a click of 0.75 returns a delay later at 0.75, then at 0.225, then at
        // 0.0675, each repeat feeding the next.
        ring[write] = static_cast<float>(x + fb * e);
        if (++write == kRingLength) write = 0;
        modulator.tick();
        const double m = modulator.getValue();
        // The weights 1 - m and m add up to 1 before the gains, so as m changes the echo moves
        // between the outputs.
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
