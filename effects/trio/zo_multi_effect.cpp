#include "zo_multi_effect.h"

#include "normalized.h"
#include "zo_swung_delays.h"

#include <algorithm>
#include <cmath>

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

// The rings for the longest delays any parameter value asks at `rate`, and never smaller
// than the sizes below: the chorus swings up to twice its delay and reads one sample
// beyond that.
struct RingSizes {
    std::int32_t echo;
    std::int32_t chorus;
};
RingSizes ringSizesAt(float rate) {
    return {std::max<std::int32_t>(57600, zo::delaySamplesAt(rate, kLongestEchoMs)),
            std::max<std::int32_t>(4800, 2 * zo::delaySamplesAt(rate, kLongestChorusMs) + 1)};
}

// The number a display shows, from the stored value brought into 0..1.
double switchLaw(float value) {
    return unitRange(value) > 0.0f ? 1 : 0;
}
double percentLaw(float value) {
    return 100.0 * double(unitRange(value));
}
double bipolarPercentLaw(float value) {
    return 100.0 * double(bipolarFor(unitRange(value)));
}
double rateHzLaw(float value) {
    return double(rateHzFor(unitRange(value)));
}
double echoMsLaw(float value) {
    return double(echoMsFor(unitRange(value)));
}
double echoCutoffHzLaw(float value) {
    return double(echoCutoffHzFor(unitRange(value)));
}
double chorusMsLaw(float value) {
    return double(chorusMsFor(unitRange(value)));
}

const char* const kSwitchTexts[] = {"  Off  ", "   On  "};

// The shared forms of the displays.
constexpr params::Display kSwitchDisplay = params::choices(kSwitchTexts, switchLaw);
constexpr params::Display kAmountDisplay = params::wholeNumber("   %d%%", percentLaw);
constexpr params::Display kBipolarDisplay = params::wholeNumber("   %d%%", bipolarPercentLaw);
constexpr params::Display kRateDisplay = params::number("  %.2f", rateHzLaw);
constexpr params::Display kChorusDelayDisplay = params::number("  %.2f", chorusMsLaw);

// The echo filter's cutoff, or "Off" where the filter lets everything through.
void showEchoCutoff(AudioEffect&, float value, char* text) {
    const float hertz = echoCutoffHzFor(unitRange(value));
    if (zo::ZoLowPass::bypassesAt(hertz))
        params::showText(text, kTextSize, "    Off  ");
    else
        params::showText(text, kTextSize, "  %5d", static_cast<int>(std::floor(hertz)));
}

// `form` while the section `sectionSwitch` turns on is on, else "Off". (A switch's value
// is in 0..1 exactly when it turns its section on.)
void showWhileOn(std::int32_t sectionSwitch, const params::Display& form, AudioEffect& effect,
                 float value, char* text) {
    if (effect.storedValue(sectionSwitch) > 0.0f)
        params::show(form, effect, value, text, kTextSize);
    else
        params::showText(text, kTextSize, "  Off  ");
}

// A value sent to a parameter the phaser or the chorus guards is stored only while that
// section is on; otherwise the program keeps the value it had.
params::Ruled whilePhaserOn(float sent, float tied, const params::ProgramValues& program) {
    return {program[ZoMultiEffect::kPhaser] > 0.0f, sent, tied};
}
params::Ruled whileChorusOn(float sent, float tied, const params::ProgramValues& program) {
    return {program[ZoMultiEffect::kChorus] > 0.0f, sent, tied};
}

} // namespace

void ZoMultiEffect::showPhaserDepth(AudioEffect& effect, float value, char* text) {
    showWhileOn(kPhaser, kAmountDisplay, effect, value, text);
}
void ZoMultiEffect::showPhaserFeedback(AudioEffect& effect, float value, char* text) {
    showWhileOn(kPhaser, kBipolarDisplay, effect, value, text);
}
void ZoMultiEffect::showPhaserRate(AudioEffect& effect, float value, char* text) {
    showWhileOn(kPhaser, kRateDisplay, effect, value, text);
}
void ZoMultiEffect::showChorusDelay(AudioEffect& effect, float value, char* text) {
    showWhileOn(kChorus, kChorusDelayDisplay, effect, value, text);
}
void ZoMultiEffect::showChorusDepth(AudioEffect& effect, float value, char* text) {
    showWhileOn(kChorus, kAmountDisplay, effect, value, text);
}
void ZoMultiEffect::showChorusRate(AudioEffect& effect, float value, char* text) {
    showWhileOn(kChorus, kRateDisplay, effect, value, text);
}
void ZoMultiEffect::showChorusFeedback(AudioEffect& effect, float value, char* text) {
    showWhileOn(kChorus, kBipolarDisplay, effect, value, text);
}

// The echo's and the chorus's delays, the echo filter's cutoff and the chorus rate are
// counted at the effect's rate, so their units hold at any rate; the phaser's rate shows
// hertz its sweep does not run at (the sweep takes the value itself), so it claims none.
// The squared rate and cutoff laws are no logarithmic laws.
const params::Parameter ZoMultiEffect::kParameters[kNumParams] = {
    {.symbol = "phaser",
     .name = "  Phaser ",
     .label = "  On/Off ",
     .initial = 1.0f,
     .display = kSwitchDisplay,
     .kind = params::Kind::Toggle,
     .apply = params::apply<&ZoMultiEffect::applyPhaser>},
    {.symbol = "phaser_depth",
     .name = "Phs Dep ",
     .label = "    Amt ",
     .initial = 0.4f,
     .display = params::custom(showPhaserDepth, percentLaw),
     .unit = params::Unit::Percent,
     .apply = params::apply<&ZoMultiEffect::applyPhaserDepth>,
     .storeRule = whilePhaserOn},
    {.symbol = "phaser_feedback",
     .name = "Phs FdBk ",
     .label = "    Amt ",
     .initial = 0.6f,
     .display = params::custom(showPhaserFeedback, bipolarPercentLaw),
     .unit = params::Unit::Percent,
     .apply = params::apply<&ZoMultiEffect::applyPhaserFeedback>,
     .storeRule = whilePhaserOn},
    {.symbol = "phaser_rate",
     .name = "Phs Rate ",
     .label = "    Hz ",
     .initial = 0.2f,
     .display = params::custom(showPhaserRate, rateHzLaw),
     .apply = params::apply<&ZoMultiEffect::applyPhaserRate>,
     .storeRule = whilePhaserOn},
    {.symbol = "delay",
     .name = "   Delay ",
     .label = "    mSec ",
     .initial = 0.25f,
     .display = params::number("  %.2f", echoMsLaw),
     .unit = params::Unit::Milliseconds,
     .apply = params::apply<&ZoMultiEffect::applyDelay>},
    {.symbol = "delay_feedback",
     .name = "Dly FdBk ",
     .label = "    Amt ",
     .initial = 0.25f,
     .display = kAmountDisplay,
     .unit = params::Unit::Percent,
     .apply = params::apply<&ZoMultiEffect::applyDelayFeedback>},
    {.symbol = "delay_cutoff",
     .name = "Dly Cutoff",
     .label = "    Hz ",
     .initial = 0.5f,
     .display = params::custom(showEchoCutoff, echoCutoffHzLaw),
     .unit = params::Unit::Hertz,
     .apply = params::apply<&ZoMultiEffect::applyDelayCutoff>},
    {.symbol = "delay_level",
     .name = " Dly Level ",
     .label = "    Amt ",
     .initial = 0.8f,
     .display = kAmountDisplay,
     .unit = params::Unit::Percent,
     .apply = params::apply<&ZoMultiEffect::applyDelayLevel>},
    {.symbol = "chorus",
     .name = "Chorus ",
     .label = "    On/Off ",
     .initial = 1.0f,
     .display = kSwitchDisplay,
     .kind = params::Kind::Toggle,
     .apply = params::apply<&ZoMultiEffect::applyChorus>},
    {.symbol = "chorus_delay",
     .name = "Cho Dly ",
     .label = "    mSec ",
     .initial = 0.2f,
     .display = params::custom(showChorusDelay, chorusMsLaw),
     .unit = params::Unit::Milliseconds,
     .apply = params::apply<&ZoMultiEffect::applyChorusDelay>,
     .storeRule = whileChorusOn},
    {.symbol = "chorus_depth",
     .name = "Cho Depth ",
     .label = "    % ",
     .initial = 0.4f,
     .display = params::custom(showChorusDepth, percentLaw),
     .unit = params::Unit::Percent,
     .apply = params::apply<&ZoMultiEffect::applyChorusDepth>,
     .storeRule = whileChorusOn},
    {.symbol = "chorus_rate",
     .name = "Cho Rate",
     .label = "    Hz ",
     .initial = 0.3f,
     .display = params::custom(showChorusRate, rateHzLaw),
     .unit = params::Unit::Hertz,
     .apply = params::apply<&ZoMultiEffect::applyChorusRate>,
     .storeRule = whileChorusOn},
    {.symbol = "chorus_feedback",
     .name = "Cho Fdbk ",
     .label = "    Amt ",
     .initial = 0.5f,
     .display = params::custom(showChorusFeedback, bipolarPercentLaw),
     .unit = params::Unit::Percent,
     .apply = params::apply<&ZoMultiEffect::applyChorusFeedback>,
     .storeRule = whileChorusOn},
};

// The order a program's values are applied in: each switch before the parameters it
// guards, and the echo's delay once more at the end.
const std::int32_t ZoMultiEffect::kReplayOrder[kNumParams + 1] = {
    kPhaser,        kPhaserDepth,    kPhaserFeedback, kPhaserRate, kDelay,
    kDelayFeedback, kDelayCutoff,    kDelayLevel,     kChorus,     kChorusDelay,
    kChorusRate,    kChorusFeedback, kChorusDepth,    kDelay};

const params::PluginFacts ZoMultiEffect::kFacts = {
    .category = params::PluginFacts::Category::Phaser,
    .comment = "Mono in, stereo out: a four-stage swept phaser, a feedback delay of up to a "
               "second, and a chorus"};

// Every program starts as "Trinity" with the initial values.
const params::FactoryProgram ZoMultiEffect::kFactory[] = {{"Trinity"}};
const params::Programs ZoMultiEffect::kPrograms = {.count = kNumPrograms,
                                                   .keepValues = true,
                                                   .factory = kFactory,
                                                   .nameSize = kNameSize,
                                                   .longNameKeeps = kNameSize - 1,
                                                   .replayOrder = kReplayOrder,
                                                   .displaySize = kTextSize};

ZoMultiEffect::ZoMultiEffect() : ZoEffect(kNumPrograms, kNumParams) {
    describeParameters(kParameters, kPrograms);
    describePlugin(kFacts);
    replayParameters();
    setNumInputs(1);
    setNumOutputs(2);
    canMono(true);
    hasVu(true);
    hasClip(true);
    setUniqueID(kUniqueId);
    sampleRateChanged();
    suspend();
    if (!ringsAllocated()) ranOutOfMemory();
}

bool ZoMultiEffect::ringsAllocated() const {
    return chorusLine.isAllocated() && echoLine.isAllocated();
}

// A kept value brought into 0..1.
float ZoMultiEffect::stored(Parameter p) const {
    return unitRange(values[p]);
}

std::int32_t ZoMultiEffect::delaySamplesFor(double ms) const {
    return zo::delaySamplesAt(sampleRate, ms);
}

void ZoMultiEffect::keep(Parameter p, float value) {
    values[p] = value;
    sweepOutdated = true;
}

// The switches, the phaser's depth and rate and the echo's feedback and level are read
// where they are used (the sweep, each block).
void ZoMultiEffect::applyPhaser(float value) {
    keep(kPhaser, value);
}
void ZoMultiEffect::applyPhaserDepth(float value) {
    keep(kPhaserDepth, value);
}
void ZoMultiEffect::applyPhaserRate(float value) {
    keep(kPhaserRate, value);
}
void ZoMultiEffect::applyDelayFeedback(float value) {
    keep(kDelayFeedback, value);
}
void ZoMultiEffect::applyDelayLevel(float value) {
    keep(kDelayLevel, value);
}
void ZoMultiEffect::applyChorus(float value) {
    keep(kChorus, value);
}

void ZoMultiEffect::applyPhaserFeedback(float value) {
    keep(kPhaserFeedback, value);
    phaser.setFeedback(bipolarFor(stored(kPhaserFeedback)));
}

void ZoMultiEffect::applyDelay(float value) {
    keep(kDelay, value);
    echoLine.setDelayInRing(delaySamplesFor(echoMsFor(stored(kDelay))));
}

void ZoMultiEffect::applyDelayCutoff(float value) {
    keep(kDelayCutoff, value);
    echoLowPass.setCutoff(echoCutoffHzFor(stored(kDelayCutoff)));
}

void ZoMultiEffect::applyChorusDelay(float value) {
    keep(kChorusDelay, value);
    chorusSamples = std::min(delaySamplesFor(chorusMsFor(stored(kChorusDelay))),
                             chorusLine.longestSwungDelay());
    chorusLine.setFractionalDelay(static_cast<float>(chorusSamples));
    chorusMod = static_cast<float>(double(stored(kChorusDepth)) * chorusSamples);
}

void ZoMultiEffect::applyChorusDepth(float value) {
    keep(kChorusDepth, value);
    chorusMod = static_cast<float>(double(stored(kChorusDepth)) * chorusSamples);
}

void ZoMultiEffect::applyChorusRate(float value) {
    keep(kChorusRate, value);
    lfo.setRate(rateHzFor(stored(kChorusRate)));
}

void ZoMultiEffect::applyChorusFeedback(float value) {
    keep(kChorusFeedback, value);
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
    // Where the rings cannot grow (a rate raised while the effect runs), the delays are
    // held to what they hold (applyDelay, applyChorusDelay).
    if (mayAllocate()) {
        const RingSizes sizes = ringSizesAt(rate);
        echoLine.allocate(sizes.echo);
        chorusLine.allocate(sizes.chorus);
    } else {
        echoLine.takeGrownRing();
        chorusLine.takeGrownRing();
    }
    lfo.setRate(1.0f);
    lfo.setShape(zo::ZoWavetable::kTriangle);
    echoLine.setDelayInRing(50);
}

void ZoMultiEffect::reserveRings(float rate) {
    const RingSizes sizes = ringSizesAt(rate);
    echoLine.offerRingFor(sizes.echo);
    chorusLine.offerRingFor(sizes.chorus);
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
