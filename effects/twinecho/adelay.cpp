/*
 * A mono-in, stereo-out echo with two taps that share one read position over two rings. Tempo,
 * measure and each tap's delay are turned into a distance in samples by setDelay, which puts each
 * tap's write position that far ahead of the read position. Pan and volume become per-tap left and
 * right gains in setLevels. Each block, process reads both rings, writes the input plus feedback
 * at each write position, adds the taps into both outputs and clears the slot just read.
 */
#include "adelay.h"

#include "normalized.h"
#include "tempo_echo_rules.h"

#include <cstring>

namespace twinecho {

namespace {

constexpr int kUniqueId = 0x514A5831;

} // namespace

// Names of 10 characters, labels of 8; every program starts from these values.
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
    {.symbol = "delay_1",
     .name = "Delay 1   ",
     .label = "measures",
     .initial = 3.0f / 31.0f,
     .display = tempo_echo::kDelayDisplay,
     .kind = params::Kind::Integer,
     .apply = params::apply<&ADelay::applyDelay1>},
    {.symbol = "delay_2",
     .name = "Delay 2   ",
     .label = "measures",
     .initial = 5.0f / 31.0f,
     .display = tempo_echo::kDelayDisplay,
     .kind = params::Kind::Integer,
     .apply = params::apply<&ADelay::applyDelay2>},
    {.symbol = "feedback_1",
     .name = "Feedback 1",
     .label = "amount  ",
     .initial = 0.3f,
     .display = tempo_echo::kPercentDisplay,
     .unit = params::Unit::Percent,
     .apply = params::apply<&ADelay::applyFeedback1>},
    {.symbol = "feedback_2",
     .name = "Feedback 2",
     .label = "amount  ",
     .initial = 0.3f,
     .display = tempo_echo::kPercentDisplay,
     .unit = params::Unit::Percent,
     .apply = params::apply<&ADelay::applyFeedback2>},
    {.symbol = "pan_1",
     .name = "Pan 1     ",
     .label = "L-R     ",
     .initial = 15.0f / 99.0f,
     .display = tempo_echo::kPanDisplay,
     .apply = params::apply<&ADelay::applyPan1>},
    {.symbol = "pan_2",
     .name = "Pan 2     ",
     .label = "L-R     ",
     .initial = 85.0f / 99.0f,
     .display = tempo_echo::kPanDisplay,
     .apply = params::apply<&ADelay::applyPan2>},
    {.symbol = "volume_1",
     .name = "Volume 1  ",
     .label = "amount  ",
     .initial = 0.75f,
     .display = tempo_echo::kPercentDisplay,
     .unit = params::Unit::Percent,
     .apply = params::apply<&ADelay::applyVolume1>},
    {.symbol = "volume_2",
     .name = "Volume 2  ",
     .label = "amount  ",
     .initial = 0.75f,
     .display = tempo_echo::kPercentDisplay,
     .unit = params::Unit::Percent,
     .apply = params::apply<&ADelay::applyVolume2>},
};

// A program's values are applied in this order.
const std::int32_t ADelay::kReplayOrder[kNumParams] = {
    kMeasure, kDelay1, kDelay2, kFeedback1, kFeedback2, kVolume1, kVolume2, kPan1, kPan2, kTempo};

const params::PluginFacts ADelay::kFacts = {
    .category = params::PluginFacts::Category::Delay,
    .comment =
        "Two-tap tempo-synchronised echo, each tap with its own delay, feedback, pan and volume"};

const params::FactoryProgram ADelay::kFactory[] = {{"Default"}};
const params::Programs ADelay::kPrograms = {.count = kNumPrograms,
                                            .keepValues = true,
                                            .factory = kFactory,
                                            .nameSize = kNameSize,
                                            .longNameKeeps = kNameSize - 1,
                                            .replayOrder = kReplayOrder,
                                            .displaySize = tempo_echo::kDisplaySize};

ADelay::ADelay()
    : AudioEffect(kNumPrograms, kNumParams), ring1(), ring2(), tempo(1.0f), delay1(1.0f),
      delay2(1.0f), measure(1.0f), feedback1(1.0f), feedback2(1.0f), volume1(1.0f), volume2(1.0f),
      pan1(1.0f), pan2(1.0f), gainLeft1(0.0f), gainLeft2(0.0f), gainRight1(0.0f), gainRight2(0.0f),
      readIndex(0), writeIndex1(0), writeIndex2(0) {
    describeParameters(kParameters, kPrograms);
    describePlugin(kFacts);
    // Runs each apply in kReplayOrder, so it must come after describeParameters. The placeholder
    // 1.0f values from the initialiser list are all replaced before any block runs. Tempo comes
    // last, so the final setDelay sees every timing value; pan2 comes last among the level
    // parameters, so the final setLevels sees all four.
    replayParameters();
    setNumInputs(1);
    setNumOutputs(2);
    hasVu(true);
    setUniqueID(kUniqueId);
    // Zeroes both rings; the read and write positions set above stay as they are.
    suspend();
}

// Every timing parameter moves the write positions at once; feedback is read afresh at each block
// instead.
void ADelay::applyTempo(float value) {
    tempo = value;
    setDelay();
}
void ADelay::applyMeasure(float value) {
    measure = value;
    setDelay();
}
void ADelay::applyDelay1(float value) {
    delay1 = value;
    setDelay();
}
void ADelay::applyDelay2(float value) {
    delay2 = value;
    setDelay();
}
void ADelay::applyFeedback1(float value) {
    feedback1 = value;
}
void ADelay::applyFeedback2(float value) {
    feedback2 = value;
}
void ADelay::applyPan1(float value) {
    pan1 = value;
    setLevels();
}
void ADelay::applyPan2(float value) {
    pan2 = value;
    setLevels();
}
void ADelay::applyVolume1(float value) {
    volume1 = value;
    setLevels();
}
void ADelay::applyVolume2(float value) {
    volume2 = value;
    setLevels();
}

void ADelay::suspend() {
    // sizeof on the array members covers every slot of each ring. The positions are left alone, so
    // each tap keeps its distance ahead of the read position.
    std::memset(ring1, 0, sizeof ring1);
    std::memset(ring2, 0, sizeof ring2);
}

// Silent rings, the read position back at 0 where a new instance starts, and each write
// position still its tap's delay ahead of it (the delays as last derived, which a new
// sample rate only changes at the next delay change).
void ADelay::clearProcessingState() {
    suspend();
    // Rebases each write position so it stays the same distance ahead of a read position of 0. For
    // example, with read 900 and write 100, write becomes kRingLength − 800, which is still 800
    // slots short of a full turn past read. Adding kRingLength first keeps the left operand of %
    // from going negative. readIndex is zeroed only after both taps have been rebased.
    writeIndex1 = (writeIndex1 - readIndex + kRingLength) % kRingLength;
    writeIndex2 = (writeIndex2 - readIndex + kRingLength) % kRingLength;
    readIndex = 0;
}

void ADelay::setDelay() {
    const int delaySamples1 =
        tempo_echo::delaySamples(sampleRate, tempo, measure, delay1, kRingLength);
    const int delaySamples2 =
        tempo_echo::delaySamples(sampleRate, tempo, measure, delay2, kRingLength);
    // Only the write position moves, so samples already in the ring stay where they are. A sample
    // written now is read after delaySamples steps of the shared read position.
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
    // Feedback is clamped into 0..1 once per block; the gains are already derived by setLevels.
    const double fb1 = unitRange(feedback1);
    const double fb2 = unitRange(feedback2);
    const double gl1 = gainLeft1, gl2 = gainLeft2;
    const double gr1 = gainRight1, gr2 = gainRight2;
    // Positions are copied into locals for the loop and stored back at the end of the block.
    int read = readIndex;
    int write1 = writeIndex1;
    int write2 = writeIndex2;
    for (std::int32_t i = 0; i < sampleFrames; ++i) {
        const double x = in[i];
        // Both taps are read before either is written, so the feedback term uses what the ring
        // held at this step.
        const double e1 = ring1[read];
        const double e2 = ring2[read];
        ring1[write1] = static_cast<float>(x + fb1 * e1);
        ring2[write2] = static_cast<float>(x + fb2 * e2);
        if (++write1 == kRingLength) write1 = 0;
        if (++write2 == kRingLength) write2 = 0;
        // Adds into the outputs instead of overwriting them, so whatever the buffers already hold
        // is kept. Each tap reaches both sides through its own pair of gains.
        left[i] = static_cast<float>(left[i] + (gl1 * e1 + gl2 * e2));
        right[i] = static_cast<float>(right[i] + (gr1 * e1 + gr2 * e2));
        // Heard once, then gone: nothing stale returns a ring's length later.
        ring1[read] = 0.0f;
        ring2[read] = 0.0f;
        if (++read == kRingLength) read = 0;
    }
    // Stored positions let the next block continue exactly where this one stopped.
    readIndex = read;
    writeIndex1 = write1;
    writeIndex2 = write2;
}

} // namespace twinecho
