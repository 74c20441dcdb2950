#include "zo_flanger.h"

#include "flanging_voices.h"
#include "module_options.h"
#include "normalized.h"
#include "zo_pair.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace jetstream {

namespace {

constexpr std::int32_t kUniqueId = ('J' << 24) | ('s' << 16) | ('t' << 8) | '4';
constexpr double kLongestDelayMs = 20.0;
constexpr double kLongestPreDelayMs = 500.0;
constexpr std::size_t kTextSize = 11; // the longest display, "     359\xB0 ", and the terminator

// What a value brought into 0..1 sets, for processing and display alike.
float delayMsFor(float v) {
    return static_cast<float>(kLongestDelayMs * v * v);
}
float rateHzFor(float v) {
    return static_cast<float>(10.0 * v * v);
}
float feedbackFor(float v) {
    return static_cast<float>(2.0 * v - 1.0);
}
float cutoffHzFor(float v) {
    return static_cast<float>(9500.0 * v * v + 500.0);
}
float lowCutHzFor(float v) {
    return static_cast<float>(2000.0 * v);
}
std::int32_t lfoShapeFor(float v) {
    // 1.0 would select a fifth shape; it selects the last.
    const float below = v >= 1.0f ? 0.999f : v;
    return static_cast<std::int32_t>(std::floor(4.0 * below));
}
std::int32_t preDelayMsFor(float v) {
    return static_cast<std::int32_t>(kLongestPreDelayMs * v * v * v);
}
float gainFor(float v) {
    return 2.0f * v;
}

// The rings for the longest delays any parameter value asks at `rate`: a voice swings up
// to twice its delay and reads one sample beyond that.
struct RingSizes {
    std::int32_t voice;
    std::int32_t preDelay;
};
RingSizes ringSizesAt(float rate) {
    return {2 * zo::delaySamplesAt(rate, kLongestDelayMs) + 1,
            zo::delaySamplesAt(rate, kLongestPreDelayMs)};
}

// The number a display shows, from the stored value brought into 0..1.
double delayMsLaw(float value) {
    return double(delayMsFor(unitRange(value)));
}
double rateHzLaw(float value) {
    return double(rateHzFor(unitRange(value)));
}
double percentLaw(float value) {
    return 100.0 * double(unitRange(value));
}
double phaseDegreesLaw(float value) {
    return 359.0 * double(unitRange(value));
}
double feedbackPercentLaw(float value) {
    return 100.0 * double(feedbackFor(unitRange(value)));
}
double cutoffHzLaw(float value) {
    return double(cutoffHzFor(unitRange(value)));
}
double lowCutHzLaw(float value) {
    return double(lowCutHzFor(unitRange(value)));
}
double lfoShapeLaw(float value) {
    return lfoShapeFor(unitRange(value));
}
double preDelayMsLaw(float value) {
    return preDelayMsFor(unitRange(value));
}
double gainPercentLaw(float value) {
    return 100.0 * double(gainFor(unitRange(value)));
}
// How far towards a side a pan stands, -100 (left) to 100 (right).
double panLaw(float value) {
    return static_cast<int>(200.0 * unitRange(value) - 100.0);
}
// The wet share in percent.
double wetPercentLaw(float value) {
    return static_cast<int>(100.0 * unitRange(value));
}

const char* const kLfoShapes[] = {"  SINE ", "   TRI ", "  EXP1 ", "  EXP2 "};

// Both voices panned onto both sides and the dry input on its own, all under Master, added
// to what the outputs hold. Each output gets gain x voice from both voices: the voices as
// they are on the gains for the same side, swapped on the gains for the other one (gain B
// x voice B + gain A x voice A on each side, in either order the same sum).
struct VoiceMix {
    zo::Pair master;
    zo::Pair dry;
    zo::Pair fromSame;
    zo::Pair fromOther;

    zo::Pair mixed(zo::Pair voices, zo::Pair in) const {
        const zo::Pair swapped = __builtin_shufflevector(voices, voices, 1, 0);
        return master * (fromSame * voices + fromOther * swapped + dry * in);
    }
    void addInto(float& left, float& right, zo::Pair voices, zo::Pair in) const {
        zo::asFloats(zo::pairOfFloats(left, right) + mixed(voices, in), left, right);
    }
    // Into outputs that held silence: the sum with zero that adding into cleared outputs
    // makes (it turns a negative zero positive), without reading them.
    void replace(float& left, float& right, zo::Pair voices, zo::Pair in) const {
        zo::asFloats(zo::both(0.0) + mixed(voices, in), left, right);
    }
};

// The displays that are this effect's own, from the stored value.

// A filter's cutoff, or "Off" where the filter lets everything through.
void showCutoff(float hertz, bool bypassed, char* text) {
    if (bypassed)
        params::showText(text, kTextSize, "    Off  ");
    else
        params::showText(text, kTextSize, "  %5d", static_cast<int>(std::floor(hertz)));
}
void showLoopCutoff(AudioEffect&, float value, char* text) {
    const float hertz = cutoffHzFor(unitRange(value));
    showCutoff(hertz, zo::ZoLowPass::bypassesAt(hertz), text);
}
void showLowCut(AudioEffect&, float value, char* text) {
    const float hertz = lowCutHzFor(unitRange(value));
    showCutoff(hertz, zo::ZoHighPass::bypassesAt(hertz), text);
}
// "  <C>  " in the centre, else the side and how far towards it.
void showPan(AudioEffect&, float value, char* text) {
    const int p = static_cast<int>(panLaw(value));
    if (p == 0)
        params::showText(text, kTextSize, "  <C>  ");
    else if (p < 0)
        params::showText(text, kTextSize, "  <%d", -p);
    else
        params::showText(text, kTextSize, "  %d>", p);
}
// The dry and wet shares in percent.
void showDryWet(AudioEffect&, float value, char* text) {
    const float v = unitRange(value);
    params::showText(text, kTextSize, "   %d:%d ", static_cast<int>(100.0 * (1.0 - v)),
                     static_cast<int>(100.0 * v));
}

} // namespace

// The delays, the rates, the phase and the filters' cutoffs are counted at the effect's
// rate, so their units hold at any rate. The squared and cubed laws (delays, rate,
// cutoff, pre-delay) start at or near zero and are no logarithmic laws.
const params::Parameter ZoFlanger::kParameters[kNumParams] = {
    {.symbol = "delay_a",
     .name = " Delay  A",
     .label = "   mSec ",
     .initial = 0.3f,
     .display = params::number("  %.2f", delayMsLaw),
     .unit = params::Unit::Milliseconds,
     .apply = params::apply<&ZoFlanger::applyDelayA>},
    {.symbol = "depth_a",
     .name = " Depth A",
     .label = " Depth ",
     .initial = 0.9f,
     .display = params::wholeNumber("   %d%%", percentLaw),
     .unit = params::Unit::Percent,
     .apply = params::apply<&ZoFlanger::applyDepthA>},
    {.symbol = "delay_b",
     .name = " Delay  B",
     .label = "   mSec ",
     .initial = 0.3f,
     .display = params::number("  %.2f", delayMsLaw),
     .unit = params::Unit::Milliseconds,
     .apply = params::apply<&ZoFlanger::applyDelayB>},
    {.symbol = "depth_b",
     .name = " Depth B",
     .label = " Depth ",
     .initial = 0.9f,
     .display = params::wholeNumber("   %d%%", percentLaw),
     .unit = params::Unit::Percent,
     .apply = params::apply<&ZoFlanger::applyDepthB>},
    {.symbol = "rate",
     .name = "   Rate ",
     .label = "  Rate ",
     .initial = 0.3f,
     .display = params::number("  %.2f", rateHzLaw),
     .unit = params::Unit::Hertz,
     .apply = params::apply<&ZoFlanger::applyRate>},
    {.symbol = "phase_sep",
     .name = " Phase Sep",
     .label = "  Degrees",
     .initial = 0.75f,
     .display = params::wholeNumber("     %d\xB0 ", phaseDegreesLaw),
     .unit = params::Unit::Degrees,
     .apply = params::apply<&ZoFlanger::applyPhaseSep>,
     .comment = "How far apart the two voices' sweeps run on that oscillator"},
    {.symbol = "feedback",
     .name = "FeedBack",
     .label = "    Amt ",
     .initial = 0.9f,
     .display = params::wholeNumber("   %d%%", feedbackPercentLaw),
     .unit = params::Unit::Percent,
     .apply = params::apply<&ZoFlanger::applyFeedback>},
    {.symbol = "cutoff",
     .name = " Cutoff",
     .label = "    Hz ",
     .initial = 0.75f,
     .display = params::custom(showLoopCutoff, cutoffHzLaw),
     .unit = params::Unit::Hertz,
     .apply = params::apply<&ZoFlanger::applyCutoff>},
    {.symbol = "lo_cut",
     .name = " Lo Cut",
     .label = "    Hz ",
     .initial = 0.0f,
     .display = params::custom(showLowCut, lowCutHzLaw),
     .unit = params::Unit::Hertz,
     .apply = params::apply<&ZoFlanger::applyLoCut>},
    {.symbol = "lfo",
     .name = "  LFO",
     .label = "  Type",
     .initial = 0.33f,
     .display = params::choices(kLfoShapes, lfoShapeLaw),
     .kind = params::Kind::Choices,
     .apply = params::apply<&ZoFlanger::applyLfoType>,
     .comment = "Shape of the one oscillator that sweeps both voices"},
    {.symbol = "pre_delay",
     .name = " PreDelay",
     .label = "   mSec ",
     .initial = 0.0f,
     .display = params::number("  %.2f", preDelayMsLaw),
     .kind = params::Kind::Integer,
     .unit = params::Unit::Milliseconds,
     .apply = params::apply<&ZoFlanger::applyPreDelay>},
    {.symbol = "out_a",
     .name = " Out A",
     .label = "     % ",
     .initial = 0.5f,
     .display = params::wholeNumber("   %d%%", gainPercentLaw),
     .unit = params::Unit::Percent,
     .apply = params::apply<&ZoFlanger::applyOutA>},
    {.symbol = "pan_a",
     .name = " Pan A",
     .label = "   Pan ",
     .initial = 0.0f,
     .display = params::custom(showPan, panLaw),
     .apply = params::apply<&ZoFlanger::applyPanA>},
    {.symbol = "out_b",
     .name = " Out B",
     .label = "     % ",
     .initial = 0.5f,
     .display = params::wholeNumber("   %d%%", gainPercentLaw),
     .unit = params::Unit::Percent,
     .apply = params::apply<&ZoFlanger::applyOutB>},
    {.symbol = "pan_b",
     .name = " Pan B",
     .label = "   Pan ",
     .initial = 1.0f,
     .display = params::custom(showPan, panLaw),
     .apply = params::apply<&ZoFlanger::applyPanB>},
    {.symbol = "dry_wet",
     .name = " Dry:Wet ",
     .label = "   Ratio",
     .initial = 1.0f,
     .display = params::custom(showDryWet, wetPercentLaw),
     .apply = params::apply<&ZoFlanger::applyDryWet>},
    {.symbol = "master",
     .name = "  Master ",
     .label = "     % ",
     .initial = 0.5f,
     .display = params::wholeNumber("   %d%%", gainPercentLaw),
     .unit = params::Unit::Percent,
     .apply = params::apply<&ZoFlanger::applyMaster>},
};

// The order a program's values are applied in.
const std::int32_t ZoFlanger::kReplayOrder[kNumParams] = {
    kRate,  kDepthA,   kDelayA, kDepthB, kDelayB, kPhaseSep, kFeedback, kCutoff, kLfoType,
    kLoCut, kPreDelay, kDryWet, kMaster, kPanA,   kPanB,     kOutA,     kOutB};

const params::PluginFacts ZoFlanger::kFacts = {
    .category = params::PluginFacts::Category::Flanger,
    .comment = "Stereo flanger: per channel a pre-delay, a low cut and a flanging voice with "
               "feedback, on one LFO with a phase separation"};

// Every program starts as "Default Flanger" with the initial values.
const params::FactoryProgram ZoFlanger::kFactory[] = {{"Default Flanger"}};
const params::Programs ZoFlanger::kPrograms = {.count = kNumPrograms,
                                               .keepValues = true,
                                               .factory = kFactory,
                                               .nameSize = kNameSize,
                                               .longNameKeeps = kNameSize - 1,
                                               .replayOrder = kReplayOrder,
                                               .displaySize = kTextSize};

ZoFlanger::ZoFlanger() : ZoEffect(kNumPrograms, kNumParams) {
    describeParameters(kParameters, kPrograms);
    describePlugin(kFacts);
    replayParameters();
    setNumInputs(2);
    setNumOutputs(2);
    canMono(true);
    hasVu(true);
    hasClip(true);
    setUniqueID(kUniqueId);
    sampleRateChanged();
    suspend();
    if (!ringsAllocated()) ranOutOfMemory();
}

bool ZoFlanger::ringsAllocated() const {
    return preDelay.isAllocated() && voiceA.isAllocated() && voiceB.isAllocated();
}

// The descriptions' names, and "Unknown" for the two indices just past them.
void ZoFlanger::getParameterName(std::int32_t index, char* text) {
    if (index == kNumParams || index == kNumParams + 1)
        std::strcpy(text, "Unknown");
    else
        AudioEffect::getParameterName(index, text);
}

std::int32_t ZoFlanger::delaySamplesFor(double ms) const {
    return zo::delaySamplesAt(sampleRate, ms);
}

void ZoFlanger::applyDelayA(float value) {
    delayA = std::min(delaySamplesFor(delayMsFor(unitRange(value))), voiceA.longestSwungDelay());
    computeModulation();
}

void ZoFlanger::applyDepthA(float value) {
    depthA = unitRange(value);
    computeModulation();
}

void ZoFlanger::applyDelayB(float value) {
    delayB = std::min(delaySamplesFor(delayMsFor(unitRange(value))), voiceB.longestSwungDelay());
    computeModulation();
}

void ZoFlanger::applyDepthB(float value) {
    depthB = unitRange(value);
    computeModulation();
}

void ZoFlanger::computeModulation() {
    modA = static_cast<float>(double(depthA) * delayA);
    modB = static_cast<float>(double(depthB) * delayB);
}

void ZoFlanger::applyRate(float value) {
    lfo.setRate(rateHzFor(unitRange(value)));
}

void ZoFlanger::applyPhaseSep(float value) {
    lfo.phaseDegrees = static_cast<float>(359.0 * unitRange(value));
    lfo.recalc();
}

void ZoFlanger::applyFeedback(float value) {
    feedback = feedbackFor(unitRange(value));
}

void ZoFlanger::applyCutoff(float value) {
    const float hertz = cutoffHzFor(unitRange(value));
    lowPassL.setCutoff(hertz);
    lowPassR.setCutoff(hertz);
}

void ZoFlanger::applyLoCut(float value) {
    const float hertz = lowCutHzFor(unitRange(value));
    highPassL.setCutoff(hertz);
    highPassR.setCutoff(hertz);
}

void ZoFlanger::applyLfoType(float value) {
    lfo.setShape(lfoShapeFor(unitRange(value)));
}

void ZoFlanger::applyPreDelay(float value) {
    const std::int32_t samples = delaySamplesFor(preDelayMsFor(unitRange(value)));
    preDelay.setDelayInRing(samples);
}

void ZoFlanger::applyOutA(float value) {
    outGainA = gainFor(unitRange(value));
    computeMixGains();
}

void ZoFlanger::applyPanA(float value) {
    panA = unitRange(value);
    computeMixGains();
}

void ZoFlanger::applyOutB(float value) {
    outGainB = gainFor(unitRange(value));
    computeMixGains();
}

void ZoFlanger::applyPanB(float value) {
    panB = unitRange(value);
    computeMixGains();
}

void ZoFlanger::applyDryWet(float value) {
    dryWet = unitRange(value);
    computeMixGains();
}

void ZoFlanger::applyMaster(float value) {
    masterGain = gainFor(unitRange(value));
    computeMixGains();
}

// Linear pan; Master scales the voices here and the whole sum again in process.
void ZoFlanger::computeMixGains() {
    gainDry = static_cast<float>(1.0 - dryWet);
    gainAL = static_cast<float>((1.0 - panA) * dryWet * outGainA * masterGain);
    gainAR = static_cast<float>(double(panA) * dryWet * outGainA * masterGain);
    gainBL = static_cast<float>((1.0 - panB) * dryWet * outGainB * masterGain);
    gainBR = static_cast<float>(double(panB) * dryWet * outGainB * masterGain);
}

void ZoFlanger::suspend() {
    voiceA.reset();
    voiceB.reset();
    lowPassL.reset();
    lowPassR.reset();
    highPassL.reset();
    highPassR.reset();
    voiceOutA = 0.0f;
    voiceOutB = 0.0f;
}

// Every block back as construction left it (rings silent with their positions at slot 0,
// filter memories at zero, the LFO at phase 0) and the voices' feedback silent; then the
// parameters set again what they set in the host's set-up, among it the pre-delays'
// delay, which puts their positions where a new instance has them.
void ZoFlanger::clearProcessingState() {
    preDelay.restart();
    voiceA.restart();
    voiceB.restart();
    lfo.restart();
    lowPassL.restart();
    lowPassR.restart();
    highPassL.restart();
    highPassR.restart();
    voiceOutA = 0.0f;
    voiceOutB = 0.0f;
    replayParameters();
}

void ZoFlanger::sampleRateChanged() {
    const float rate = sampleRate;
    lfo.setSamplingRate(rate);
    voiceA.setSamplingRate(rate);
    voiceB.setSamplingRate(rate);
    preDelay.setSamplingRate(rate);
    lowPassL.setSamplingRate(rate);
    lowPassR.setSamplingRate(rate);
    highPassL.setSamplingRate(rate);
    highPassR.setSamplingRate(rate);
    lfo.setRate(1.0f);

    // Where the rings cannot grow (a rate raised while the effect runs), the delays are
    // held to what they hold (applyDelayA, applyDelayB, applyPreDelay).
    if (mayAllocate()) {
        const RingSizes sizes = ringSizesAt(rate);
        voiceA.allocate(sizes.voice);
        voiceB.allocate(sizes.voice);
        preDelay.allocate(sizes.preDelay);
    } else {
        voiceA.takeGrownRing();
        voiceB.takeGrownRing();
        preDelay.takeGrownRing();
    }
}

void ZoFlanger::reserveRings(float rate) {
    const RingSizes sizes = ringSizesAt(rate);
    voiceA.offerRingFor(sizes.voice);
    voiceB.offerRingFor(sizes.voice);
    preDelay.offerRingFor(sizes.preDelay);
}

void ZoFlanger::process(float** inputs, float** outputs, std::int32_t sampleFrames) {
    run(inputs, outputs, sampleFrames, false);
}

// What adding into cleared outputs gives, without clearing them: each frame's inputs are
// read before its outputs are written, so outputs that share an input's buffer are safe.
void ZoFlanger::processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) {
    if (moduleOptions().hostCompatibility)
        run(inputs, outputs, sampleFrames, true);
    else
        ZoEffect::processReplacing(inputs, outputs, sampleFrames);
}

// Both chains run through each step together: lane 0 the left chain (voice A), lane 1 the
// right chain (voice B).
void ZoFlanger::run(float** inputs, float** outputs, std::int32_t sampleFrames, bool replacing) {
    const float* inLeft = inputs[0];
    const float* inRight = inputs[1];
    float* outLeft = outputs[0];
    float* outRight = outputs[1];

    auto delayedInput = preDelay.cursor();
    auto lowCut = zo::ZoBiquad::KernelPair::of(highPassL.kernel(), highPassR.kernel());
    FlangingVoices voices{
        zo::ZoModDelayLine::ModCursorPair::of(voiceA.modCursor(), voiceB.modCursor()),
        zo::ZoOnePole::KernelPair::of(lowPassL.kernel(), lowPassR.kernel()),
        zo::both(feedback),
        zo::pairOf(voiceOutA, voiceOutB),
    };
    auto osc = lfo.pairReader();
    const zo::Pair centre = zo::pairOf(delayA, delayB);
    const zo::Pair swing = zo::pairOf(modA, modB);
    const VoiceMix mix{zo::both(masterGain), zo::both(gainDry), zo::pairOf(gainAL, gainBR),
                       zo::pairOf(gainBL, gainAR)};

    // The block goes in stretches, each first working out its voices' delays; the signal
    // path then finds them ready instead of waiting on the table reads and roundings.
    constexpr std::int32_t kStretch = 256;
    zo::ZoModDelayLine::DelayPair delays[kStretch];
    for (std::int32_t done = 0; done < sampleFrames; done += kStretch) {
        const std::int32_t frames = std::min(kStretch, sampleFrames - done);
        // Voice A at the LFO's position, voice B shifted by the phase separation, each its
        // centre delay swung by its modulation.
        osc.sweepDelays(centre, swing, delays, frames);
        const zo::ZoModDelayLine::DelayPair* delay = delays;
        for (std::ptrdiff_t k = 0; k < frames; ++k, ++delay) {
            const std::ptrdiff_t frame = done + k;
            const float inL = inLeft[frame];
            const float inR = inRight[frame];
            const zo::Pair in = zo::pairOfFloats(inL, inR);
            const zo::Pair x = lowCut.step(delayedInput.tick(inL, inR));
            const zo::Pair voiced = voices.step(x, *delay);
            if (replacing)
                mix.replace(outLeft[frame], outRight[frame], voiced, in);
            else
                mix.addInto(outLeft[frame], outRight[frame], voiced, in);
        }
        // The fractional delays as the last sample set them.
        if (frames > 0) voices.lines.setDelays(delays[frames - 1]);
    }

    preDelay.keep(delayedInput);
    highPassL.keep(lowCut.lane(0));
    highPassR.keep(lowCut.lane(1));
    lowPassL.keep(voices.loopFilter.lane(0));
    lowPassR.keep(voices.loopFilter.lane(1));
    voiceA.keep(voices.lines.first.cursor());
    voiceB.keep(voices.lines.second.cursor());
    lfo.keep(osc);
    voiceOutA = static_cast<float>(voices.out[0]);
    voiceOutB = static_cast<float>(voices.out[1]);
}

} // namespace jetstream
