#include "zo_multi_effect.h"

#include "normalized.h"
#include "zo_swung_delays.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace trio {

namespace {

constexpr std::int32_t kUniqueId = ('T' << 24) | ('r' << 16) | ('n' << 8) | '1';
constexpr double kLongestEchoMs = 1000.0;
constexpr double kLongestChorusMs = 60.0;
constexpr std::size_t kTextSize = 12; // the longest text, "    On/Off ", and the terminator

// What a value brought into 0..1 sets, for processing and display alike.
float bipolarFor(float v) {
    return static_cast<float>(2.0 * v - 1.0);
}
float rateHzFor(float v) {
    const double r = v;
    return static_cast<float>(10.0 * r * r);
}
float echoMsFor(float v) {
    return static_cast<float>(kLongestEchoMs * v);
}
float echoCutoffHzFor(float v) {
    const double c = v;
    return static_cast<float>(9500.0 * c * c + 500.0);
}
float chorusMsFor(float v) {
    return static_cast<float>(kLongestChorusMs * v);
}

[[gnu::format(printf, 2, 3)]] void showText(char* text, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, kTextSize, format, args);
    va_end(args);
}

void showPercent(double value, char* text) {
    showText(text, "   %d%%", static_cast<int>(100.0 * value));
}

// The displays, from a value brought into 0..1.
void showSwitch(float v, char* text) {
    showText(text, v > 0.0f ? "   On  " : "  Off  ");
}
void showAmount(float v, char* text) {
    showPercent(v, text);
}
void showBipolar(float v, char* text) {
    showPercent(bipolarFor(v), text);
}
void showRate(float v, char* text) {
    showText(text, "  %.2f", double(rateHzFor(v)));
}
void showEcho(float v, char* text) {
    showText(text, "  %.2f", double(echoMsFor(v)));
}
void showEchoCutoff(float v, char* text) {
    const float hertz = echoCutoffHzFor(v);
    if (zo::ZoLowPass::bypassesAt(hertz))
        showText(text, "    Off  ");
    else
        showText(text, "  %5d", static_cast<int>(std::floor(hertz)));
}
void showChorusDelay(float v, char* text) {
    showText(text, "  %.2f", double(chorusMsFor(v)));
}

} // namespace

// A parameter's display: "Off" while its section is, else `show` of the value brought
// into 0..1. (A switch's value is in 0..1 exactly when it turns its section on.)
template <ZoMultiEffect::Parameter p, void (*show)(float v, char* text)>
void ZoMultiEffect::display(AudioEffect& e, float value, char* text) {
    const auto& effect = static_cast<ZoMultiEffect&>(e);
    if (isOn(kGuards[p], effect.storedValue(kPhaser), effect.storedValue(kChorus)))
        show(unitRange(value), text);
    else
        showText(text, "  Off  ");
}

// One row per parameter: its texts, the value every program starts with, and how it is
// shown while its section is on.
const params::Row ZoMultiEffect::kParameters[kNumParams] = {
    {"  Phaser ", "  On/Off ", 1.0f, display<kPhaser, showSwitch>},
    {"Phs Dep ", "    Amt ", 0.4f, display<kPhaserDepth, showAmount>},
    {"Phs FdBk ", "    Amt ", 0.6f, display<kPhaserFeedback, showBipolar>},
    {"Phs Rate ", "    Hz ", 0.2f, display<kPhaserRate, showRate>},
    {"   Delay ", "    mSec ", 0.25f, display<kDelay, showEcho>},
    {"Dly FdBk ", "    Amt ", 0.25f, display<kDelayFeedback, showAmount>},
    {"Dly Cutoff", "    Hz ", 0.5f, display<kDelayCutoff, showEchoCutoff>},
    {" Dly Level ", "    Amt ", 0.8f, display<kDelayLevel, showAmount>},
    {"Chorus ", "    On/Off ", 1.0f, display<kChorus, showSwitch>},
    {"Cho Dly ", "    mSec ", 0.2f, display<kChorusDelay, showChorusDelay>},
    {"Cho Depth ", "    % ", 0.4f, display<kChorusDepth, showAmount>},
    {"Cho Rate", "    Hz ", 0.3f, display<kChorusRate, showRate>},
    {"Cho Fdbk ", "    Amt ", 0.5f, display<kChorusFeedback, showBipolar>},
};

// The order a program's values are applied in: each switch before the parameters it
// guards, and the echo's delay once more at the end.
const std::int32_t ZoMultiEffect::kReplayOrder[kNumParams + 1] = {
    kPhaser,        kPhaserDepth,    kPhaserFeedback, kPhaserRate, kDelay,
    kDelayFeedback, kDelayCutoff,    kDelayLevel,     kChorus,     kChorusDelay,
    kChorusRate,    kChorusFeedback, kChorusDepth,    kDelay};

// The switch that guards each parameter.
const ZoMultiEffect::Switch ZoMultiEffect::kGuards[kNumParams] = {
    Switch::None,   Switch::Phaser, Switch::Phaser, Switch::Phaser, Switch::None,
    Switch::None,   Switch::None,   Switch::None,   Switch::None,   Switch::Chorus,
    Switch::Chorus, Switch::Chorus, Switch::Chorus};

// What a change recomputes, from the accepted values (so also after an ignored value).
void (ZoMultiEffect::*const ZoMultiEffect::kApply[kNumParams])() = {
    &ZoMultiEffect::applyNothing,        &ZoMultiEffect::applyNothing,
    &ZoMultiEffect::applyPhaserFeedback, &ZoMultiEffect::applyNothing,
    &ZoMultiEffect::applyDelay,          &ZoMultiEffect::applyNothing,
    &ZoMultiEffect::applyDelayCutoff,    &ZoMultiEffect::applyNothing,
    &ZoMultiEffect::applyNothing,        &ZoMultiEffect::applyChorusDelay,
    &ZoMultiEffect::applyChorusDepth,    &ZoMultiEffect::applyChorusRate,
    &ZoMultiEffect::applyChorusFeedback};

ZoMultiEffect::ZoMultiEffect(HostCallback host) : ZoEffect(host, kNumPrograms, kNumParams) {
    setParameterTable(kParameters, kReplayOrder, ignoreWhileOff);
    for (ZoMultiEffectProgram& program : programs)
        params::storeName(program.name, "Trinity");
    changeProgram(0);
    setNumInputs(1);
    setNumOutputs(2);
    canMono(true);
    hasVu(true);
    hasClip(true);
    setUniqueID(kUniqueId);
    sampleRateChanged();
    suspend();
}

bool ZoMultiEffect::isComplete() const {
    return chorusLine.isAllocated() && echoLine.isAllocated();
}

bool ZoMultiEffect::isOn(Switch guard, float phaserSwitch, float chorusSwitch) {
    switch (guard) {
    case Switch::Phaser:
        return phaserSwitch > 0.0f;
    case Switch::Chorus:
        return chorusSwitch > 0.0f;
    case Switch::None:
        break;
    }
    return true;
}

// A guarded value that arrives while its section is off is ignored, as processing
// ignores it: the host reads back the value accepted last, and the program keeps it.
std::optional<float> ZoMultiEffect::ignoreWhileOff(AudioEffect& e, std::int32_t index,
                                                   float value) {
    const auto& effect = static_cast<ZoMultiEffect&>(e);
    if (!isOn(kGuards[index], effect.storedValue(kPhaser), effect.storedValue(kChorus)))
        return std::nullopt;
    return value;
}

// A stored value brought into 0..1.
float ZoMultiEffect::stored(Parameter p) const {
    return unitRange(values[p]);
}

void ZoMultiEffect::setParameter(std::int32_t index, float value) {
    if (isOn(kGuards[index], values[kPhaser], values[kChorus])) values[index] = value;
    (this->*kApply[index])();
    // Whatever the parameter, the sweep takes the values afresh and heads upward again.
    sweepOutdated = true;
}

void ZoMultiEffect::setProgramName(char* name) {
    params::storeName(programs[getProgram()].name, name);
}

void ZoMultiEffect::getProgramName(char* name) {
    std::strcpy(name, programs[getProgram()].name);
}

std::int32_t ZoMultiEffect::delaySamplesFor(double ms) const {
    const std::int32_t samples = zo::wholeSamples(double(sampleRate) * ms * 0.001);
    return samples > 0 ? samples : 1;
}

void ZoMultiEffect::applyPhaserFeedback() {
    phaser.setFeedback(bipolarFor(stored(kPhaserFeedback)));
}

void ZoMultiEffect::applyDelay() {
    echoLine.setDelayInRing(delaySamplesFor(echoMsFor(stored(kDelay))));
}

void ZoMultiEffect::applyDelayCutoff() {
    echoLowPass.setCutoff(echoCutoffHzFor(stored(kDelayCutoff)));
}

void ZoMultiEffect::applyChorusDelay() {
    chorusSamples = std::min(delaySamplesFor(chorusMsFor(stored(kChorusDelay))),
                             chorusLine.longestSwungDelay());
    chorusLine.setFractionalDelay(static_cast<float>(chorusSamples));
    chorusMod = static_cast<float>(double(stored(kChorusDepth)) * chorusSamples);
}

void ZoMultiEffect::applyChorusDepth() {
    chorusMod = static_cast<float>(double(stored(kChorusDepth)) * chorusSamples);
}

void ZoMultiEffect::applyChorusRate() {
    lfo.setRate(rateHzFor(stored(kChorusRate)));
}

void ZoMultiEffect::applyChorusFeedback() {
    chorusFeedback = bipolarFor(stored(kChorusFeedback));
}

void ZoMultiEffect::suspend() {
    echoLine.reset();
    chorusLine.reset();
    echoLowPass.reset();
    echoOut = 0.0f;
    chorusOut = 0.0f;
    // The sweep starts again from its lowest frequency, heading upward, with the next block.
    phaser.reset();
    sweepOutdated = true;
}

// Every block back as construction left it (rings silent with their positions at slot 0,
// the filter's memory at zero, the LFO at phase 0), the phaser's stages and outputs
// silent and its sweep unset, to start from its lowest frequency with the next block;
// then the parameters set again what they set in the host's set-up: the echo's delay,
// which puts its positions where a new instance has them, and the chorus's delay.
void ZoMultiEffect::clearProcessingState() {
    lfo.restart();
    chorusLine.restart();
    echoLine.restart();
    echoLowPass.restart();
    phaser.restart();
    sweepOutdated = true;
    echoOut = 0.0f;
    chorusOut = 0.0f;
    replayParameters();
}

void ZoMultiEffect::sampleRateChanged() {
    const float rate = sampleRate;
    chorusLine.setSamplingRate(rate);
    echoLine.setSamplingRate(rate);
    echoLowPass.setSamplingRate(rate);
    lfo.setSamplingRate(rate);
    // Rings for the longest delays any parameter value asks at this rate: the chorus
    // swings up to twice its delay and reads one sample beyond that. Where the rings
    // cannot grow, the delays are held to what they hold (applyDelay, applyChorusDelay).
    if (mayAllocate()) {
        echoLine.allocate(std::max<std::int32_t>(57600, delaySamplesFor(kLongestEchoMs)));
        chorusLine.allocate(
            std::max<std::int32_t>(4800, 2 * delaySamplesFor(kLongestChorusMs) + 1));
    }
    lfo.setRate(1.0f);
    lfo.setShape(zo::ZoWavetable::kTriangle);
    echoLine.setDelayInRing(50);
}

void ZoMultiEffect::process(float** inputs, float** outputs, std::int32_t sampleFrames) {
    if (sweepOutdated) {
        phaser.setSweep(sampleRate, stored(kPhaserDepth), stored(kPhaserRate));
        sweepOutdated = false;
    }

    const float* input = inputs[0];
    float* outLeft = outputs[0];
    float* outRight = outputs[1];

    const bool phaserIsOn = phaserOn();
    const bool chorusIsOn = chorusOn();
    const double echoFb = stored(kDelayFeedback);
    const double echoLevel = stored(kDelayLevel);
    const double chorusFb = chorusFeedback;
    if (!phaserIsOn) phaser.silence();

    Phaser::Stages stages = phaser.stages();
    auto echoFilter = echoLowPass.kernel();
    auto echo = echoLine.cursor();
    auto chorus = chorusLine.modCursor();
    auto oscillator = lfo.reader();
    float echoed = echoOut;
    float chorused = chorusOut;

    // Values that no field keeps stay in double precision from step to step; only what is
    // stored (the phaser's memories, the outputs, the rings) is rounded to single precision.
    // The block goes in stretches, each first working out what depends on nothing but
    // itself: the phaser's coefficients from its sweep (which moves only while the phaser
    // is on) and the chorus's delays from the LFO (which moves only while the chorus is on).
    // The switches and the filter's bypass hold for the whole block; the build has the
    // compiler take their tests out of the sample loop (CMakeLists.txt).
    constexpr std::int32_t kStretch = 256;
    Phaser::Coefficient coefficients[kStretch];
    zo::ZoModDelayLine::ModCursor::Delay delays[kStretch];
    for (std::int32_t done = 0; done < sampleFrames; done += kStretch) {
        const std::int32_t frames = std::min(kStretch, sampleFrames - done);
        if (phaserIsOn) phaser.sweepAhead(coefficients, frames);
        // The chorus swings by no more than its delay (the depth is 0 to 1).
        if (chorusIsOn) zo::swungDelays(oscillator, chorusSamples, chorusMod, delays, frames);

        for (std::int32_t k = 0; k < frames; ++k) {
            const std::int32_t frame = done + k;
            const double x = input[frame];

            // Phaser: a complementary pair of halves, which add up to x.
            double left = x;
            double right = x;
            if (phaserIsOn) {
                const float phased = stages.step(x, coefficients[k]);
                left = (x + phased) * 0.5;
                right = (x - phased) * 0.5;
            }

            // Delay, its low-pass in the feedback loop: the echo in phase on the left, in
            // opposite phase on the right.
            echoed = echo.tick(echoFilter.twoStage(static_cast<float>(left + echoFb * echoed)));
            const double e = echoLevel * echoed;
            const double left2 = (left + e) * 0.5;
            const double right2 = (right - e) * 0.5;

            // Chorus, fed by the left half alone; it forms both outputs. A feed that has
            // died away stops it, which keeps subnormals out of its loop.
            if (chorusIsOn) {
                const double c = left2 + chorusFb * chorused;
                if (std::fabs(c) <= 1e-8f) [[unlikely]]
                    chorused = 0.0f;
                else
                    chorused = chorus.tickInterpolated(static_cast<float>(c), delays[k]);
                outLeft[frame] = static_cast<float>(outLeft[frame] + chorused + c);
                outRight[frame] = static_cast<float>(outRight[frame] + chorused - c);
            } else {
                chorused = 0.0f;
                outLeft[frame] = static_cast<float>(outLeft[frame] + left2);
                outRight[frame] = static_cast<float>(outRight[frame] + right2);
            }
        }
        // The chorus delay as the last sample set it.
        if (chorusIsOn && frames > 0) chorus.setDelay(delays[frames - 1]);
    }

    phaser.keep(stages);
    echoLowPass.keep(echoFilter);
    echoLine.keep(echo);
    chorusLine.keep(chorus);
    lfo.keep(oscillator);
    echoOut = echoed;
    chorusOut = chorused;
}

} // namespace trio
