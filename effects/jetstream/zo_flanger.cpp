#include "zo_flanger.h"

#include "flanging_voices.h"
#include "normalized.h"
#include "zo_instruction_set.h"
#include "zo_pair.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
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

[[gnu::format(printf, 2, 3)]] void showText(char* text, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, kTextSize, format, args);
    va_end(args);
}

// "   %d%%" of trunc(100 x value).
void showPercent(double value, char* text) {
    showText(text, "   %d%%", static_cast<int>(100.0 * value));
}

// "  <C>  " in the centre, else the side and how far towards it.
void showPan(float v, char* text) {
    const int p = static_cast<int>(200.0 * v - 100.0);
    if (p == 0)
        showText(text, "  <C>  ");
    else if (p < 0)
        showText(text, "  <%d", -p);
    else
        showText(text, "  %d>", p);
}

void showCutoff(float hertz, bool bypassed, char* text) {
    if (bypassed)
        showText(text, "    Off  ");
    else
        showText(text, "  %5d", static_cast<int>(std::floor(hertz)));
}

// Both voices panned onto both sides and the dry input on its own, all under Master, added
// to what the outputs hold. Each output gets gain x voice from both voices: the voices as
// they are on the gains for the same side, swapped on the gains for the other one (gain B
// x voice B + gain A x voice A on each side, in either order the same sum).
struct VoiceMix {
    zo::Pair master;
    zo::Pair dry;
    zo::Pair fromSame;
    zo::Pair fromOther;

    void addInto(float& left, float& right, zo::Pair voices, zo::Pair in) const {
        const zo::Pair swapped = __builtin_shufflevector(voices, voices, 1, 0);
        const zo::Pair mixed = zo::pairOfFloats(left, right) +
                               master * (fromSame * voices + fromOther * swapped + dry * in);
        zo::asFloats(mixed, left, right);
    }
};

// The displays, from a value brought into 0..1.
void showDelay(float v, char* text) {
    showText(text, "  %.2f", double(delayMsFor(v)));
}
void showDepth(float v, char* text) {
    showPercent(v, text);
}
void showRate(float v, char* text) {
    showText(text, "  %.2f", double(rateHzFor(v)));
}
void showPhaseSep(float v, char* text) {
    showText(text, "     %d\xB0 ", static_cast<int>(359.0 * v));
}
void showFeedback(float v, char* text) {
    showPercent(feedbackFor(v), text);
}
void showLoopCutoff(float v, char* text) {
    const float hertz = cutoffHzFor(v);
    showCutoff(hertz, zo::ZoLowPass::bypassesAt(hertz), text);
}
void showLowCut(float v, char* text) {
    const float hertz = lowCutHzFor(v);
    showCutoff(hertz, zo::ZoHighPass::bypassesAt(hertz), text);
}
void showLfoType(float v, char* text) {
    static const char* const kShapes[] = {"  SINE ", "   TRI ", "  EXP1 ", "  EXP2 "};
    showText(text, "%s", kShapes[lfoShapeFor(v) & 3]);
}
void showPreDelay(float v, char* text) {
    showText(text, "  %.2f", double(preDelayMsFor(v)));
}
void showGain(float v, char* text) {
    showPercent(gainFor(v), text);
}
void showDryWet(float v, char* text) {
    showText(text, "   %d:%d ", static_cast<int>(100.0 * (1.0 - v)), static_cast<int>(100.0 * v));
}

// A row's display: `show` of the stored value brought into 0..1.
template <void (*show)(float v, char* text)> void display(AudioEffect&, float value, char* text) {
    show(unitRange(value), text);
}

} // namespace

// One row per parameter: its texts, the value every program starts with, and how it is
// shown.
const params::Row ZoFlanger::kParameters[kNumParams] = {
    {" Delay  A", "   mSec ", 0.3f, display<showDelay>},
    {" Depth A", " Depth ", 0.9f, display<showDepth>},
    {" Delay  B", "   mSec ", 0.3f, display<showDelay>},
    {" Depth B", " Depth ", 0.9f, display<showDepth>},
    {"   Rate ", "  Rate ", 0.3f, display<showRate>},
    {" Phase Sep", "  Degrees", 0.75f, display<showPhaseSep>},
    {"FeedBack", "    Amt ", 0.9f, display<showFeedback>},
    {" Cutoff", "    Hz ", 0.75f, display<showLoopCutoff>},
    {" Lo Cut", "    Hz ", 0.0f, display<showLowCut>},
    {"  LFO", "  Type", 0.33f, display<showLfoType>},
    {" PreDelay", "   mSec ", 0.0f, display<showPreDelay>},
    {" Out A", "     % ", 0.5f, display<showGain>},
    {" Pan A", "   Pan ", 0.0f, display<showPan>},
    {" Out B", "     % ", 0.5f, display<showGain>},
    {" Pan B", "   Pan ", 1.0f, display<showPan>},
    {" Dry:Wet ", "   Ratio", 1.0f, display<showDryWet>},
    {"  Master ", "     % ", 0.5f, display<showGain>},
};

// The order a program's values are applied in.
const std::int32_t ZoFlanger::kReplayOrder[kNumParams] = {
    kRate,  kDepthA,   kDelayA, kDepthB, kDelayB, kPhaseSep, kFeedback, kCutoff, kLfoType,
    kLoCut, kPreDelay, kDryWet, kMaster, kPanA,   kPanB,     kOutA,     kOutB};

// How each parameter's value, brought into 0..1, is applied.
void (ZoFlanger::*const ZoFlanger::kApply[kNumParams])(float v) = {
    &ZoFlanger::applyDelayA,   &ZoFlanger::applyDepthA,   &ZoFlanger::applyDelayB,
    &ZoFlanger::applyDepthB,   &ZoFlanger::applyRate,     &ZoFlanger::applyPhaseSep,
    &ZoFlanger::applyFeedback, &ZoFlanger::applyCutoff,   &ZoFlanger::applyLoCut,
    &ZoFlanger::applyLfoType,  &ZoFlanger::applyPreDelay, &ZoFlanger::applyOutA,
    &ZoFlanger::applyPanA,     &ZoFlanger::applyOutB,     &ZoFlanger::applyPanB,
    &ZoFlanger::applyDryWet,   &ZoFlanger::applyMaster};

ZoFlanger::ZoFlanger(HostCallback host) : ZoEffect(host, kNumPrograms, kNumParams) {
    setParameterTable(kParameters, kReplayOrder);
    for (ZoFlangerProgram& program : programs)
        params::storeName(program.name, "Default Flanger");
    changeProgram(0);
    setNumInputs(2);
    setNumOutputs(2);
    canMono(true);
    hasVu(true);
    hasClip(true);
    setUniqueID(kUniqueId);
    sampleRateChanged();
    suspend();
}

bool ZoFlanger::isComplete() const {
    return preDelay.isAllocated() && voiceA.isAllocated() && voiceB.isAllocated();
}

void ZoFlanger::setParameter(std::int32_t index, float value) {
    (this->*kApply[index])(unitRange(value));
}

void ZoFlanger::setProgramName(char* name) {
    params::storeName(programs[getProgram()].name, name);
}

void ZoFlanger::getProgramName(char* name) {
    std::strcpy(name, programs[getProgram()].name);
}

void ZoFlanger::getParameterName(std::int32_t index, char* text) {
    // The two indices just past the table answer "Unknown".
    if (index == kNumParams || index == kNumParams + 1)
        std::strcpy(text, "Unknown");
    else
        AudioEffect::getParameterName(index, text);
}

// A delay in milliseconds as whole samples at the effect's rate, at least 1.
std::int32_t ZoFlanger::delaySamplesFor(double ms) const {
    const std::int32_t samples = zo::wholeSamples(double(sampleRate) * ms * 0.001);
    return samples > 0 ? samples : 1;
}

void ZoFlanger::applyDelayA(float v) {
    delayA = std::min(delaySamplesFor(delayMsFor(v)), voiceA.longestSwungDelay());
    computeModulation();
}

void ZoFlanger::applyDepthA(float v) {
    depthA = v;
    computeModulation();
}

void ZoFlanger::applyDelayB(float v) {
    delayB = std::min(delaySamplesFor(delayMsFor(v)), voiceB.longestSwungDelay());
    computeModulation();
}

void ZoFlanger::applyDepthB(float v) {
    depthB = v;
    computeModulation();
}

void ZoFlanger::computeModulation() {
    modA = static_cast<float>(double(depthA) * delayA);
    modB = static_cast<float>(double(depthB) * delayB);
}

void ZoFlanger::applyRate(float v) {
    lfo.setRate(rateHzFor(v));
}

void ZoFlanger::applyPhaseSep(float v) {
    lfo.phaseDegrees = static_cast<float>(359.0 * v);
    lfo.recalc();
}

void ZoFlanger::applyFeedback(float v) {
    feedback = feedbackFor(v);
}

void ZoFlanger::applyCutoff(float v) {
    const float hertz = cutoffHzFor(v);
    lowPassL.setCutoff(hertz);
    lowPassR.setCutoff(hertz);
}

void ZoFlanger::applyLoCut(float v) {
    const float hertz = lowCutHzFor(v);
    highPassL.setCutoff(hertz);
    highPassR.setCutoff(hertz);
}

void ZoFlanger::applyLfoType(float v) {
    lfo.setShape(lfoShapeFor(v));
}

void ZoFlanger::applyPreDelay(float v) {
    const std::int32_t samples = delaySamplesFor(preDelayMsFor(v));
    preDelay.setDelayInRing(samples);
}

void ZoFlanger::applyOutA(float v) {
    outGainA = gainFor(v);
    computeMixGains();
}

void ZoFlanger::applyPanA(float v) {
    panA = v;
    computeMixGains();
}

void ZoFlanger::applyOutB(float v) {
    outGainB = gainFor(v);
    computeMixGains();
}

void ZoFlanger::applyPanB(float v) {
    panB = v;
    computeMixGains();
}

void ZoFlanger::applyDryWet(float v) {
    dryWet = v;
    computeMixGains();
}

void ZoFlanger::applyMaster(float v) {
    masterGain = gainFor(v);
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

    // Rings for the longest delays any parameter value asks at this rate: a voice swings
    // up to twice its delay and reads one sample beyond that. Where the rings cannot grow,
    // the delays are held to what they hold (applyDelayA, applyDelayB, applyPreDelay).
    if (!mayAllocate()) return;
    const std::int32_t longestVoice = 2 * delaySamplesFor(kLongestDelayMs) + 1;
    voiceA.allocate(longestVoice);
    voiceB.allocate(longestVoice);
    preDelay.allocate(delaySamplesFor(kLongestPreDelayMs));
}

// The sample loop below, compiled for AVX2 where the processor runs it (asked once, when
// the effect's LFO was built), else as the baseline; the results are the same.
void ZoFlanger::process(float** inputs, float** outputs, std::int32_t sampleFrames) {
#if ZO_HAS_AVX2_LOOPS
    if (zo::runsAvx2()) {
        processFramesAvx2(inputs, outputs, sampleFrames);
        return;
    }
#endif
    processFrames(inputs, outputs, sampleFrames);
}

#if ZO_HAS_AVX2_LOOPS
ZO_AVX2_WHOLE_LOOP void ZoFlanger::processFramesAvx2(float** inputs, float** outputs,
                                                     std::int32_t sampleFrames) {
    processFrames(inputs, outputs, sampleFrames);
}
#endif

// Both chains run through each step together: lane 0 the left chain (voice A), lane 1 the
// right chain (voice B).
[[gnu::always_inline]] inline void ZoFlanger::processFrames(float** inputs, float** outputs,
                                                            std::int32_t sampleFrames) {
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
