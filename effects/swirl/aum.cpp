#include "aum.h"

#include "normalized.h"
#include "simd.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <type_traits>

namespace swirl {

namespace {

// 'SwrL' (0x5377724C), first character in the most significant byte. Not the next code
// of the QJX series the other effects use: QJX4 is the likeliest of all to be taken
// already by another plug-in in a user's folder. It differs from twinecho's QJX1, so
// that hosts, which tell plug-ins apart by this code, keep the two apart.
constexpr int kUniqueId = ('S' << 24) | ('w' << 16) | ('r' << 8) | 'L';
// The longest display is the PAN bar, 19 characters; no text is let past it.
constexpr std::size_t kTextSize = 20;
// Delay and Range are shown as 7.575757... times the position: 333 samples of delay
// per unit of position, read as milliseconds at 44100 Hz.
constexpr double kPositionToShown = 7.575757575757575;
constexpr double kSweepReadBackPerMode = 0.5263157894736842; // 1 / 1.9
constexpr int kPanBarLength = 19;

// What processing derives from each value as the host sent it. The displays and the
// read-backs use the same functions, so that they show what processing does: the Effect
// level and the SweepTime read back held at their floors, SWEEP as its mode.

// The bottom of the sweep, and where it rests when switched off.
float basePositionOf(float delay) {
    return std::clamp(static_cast<float>(0.2 * unitRange(delay)), 0.01f, 0.95f);
}

float effectLevelOf(float effect) {
    return std::max(unitRange(effect), 0.05f);
}

float sweepTimeOf(float sweepTime) {
    return std::max(unitRange(sweepTime), 0.015f);
}

// The sweep's width above its bottom, in positions.
float rangeOf(float range) {
    return static_cast<float>(0.2 * unitRange(range));
}

// The mode number of a SWEEP value: 2.9 x value, truncated. Values outside 0..1 give
// numbers outside 0..2 (held at the ends of int); NaN counts as 0 like everywhere else.
int sweepModeOf(float value) {
    const double mode = 2.9 * double(value);
    if (!(mode == mode)) return 0;
    if (mode >= double(INT_MAX)) return INT_MAX;
    if (mode <= double(INT_MIN)) return INT_MIN;
    return static_cast<int>(mode);
}

// The SWEEP value hosts read back: the mode number brought back to 0..1, at most 0.99.
float sweepReadBack(float value) {
    return static_cast<float>(std::min(sweepModeOf(value) * kSweepReadBackPerMode, 0.99));
}

// The laws of the displays: the numbers they show for a stored value.
double delayShown(float delay) {
    return kPositionToShown * basePositionOf(delay);
}
double effectPercent(float effect) {
    return 100.0 * effectLevelOf(effect);
}
double feedbackPercent(float feedback) {
    return 100.0 * unitRange(feedback);
}
double sweepTimeShown(float sweepTime) {
    return 20000.0 * sweepTimeOf(sweepTime);
}
double rangeShown(float range) {
    return kPositionToShown * rangeOf(range);
}
double sweepModeNumber(float value) {
    return sweepModeOf(value);
}

// The SWEEP modes by number; a number outside them is shown with the value that gave it.
const char* const kSweepModes[] = {"OFF      ", "Triangle ", "Sin      "};
void showSweep(AudioEffect&, float value, char* text) {
    const int mode = sweepModeOf(value);
    if (mode >= AUM::kSweepOff && mode <= AUM::kSweepCosine)
        params::showText(text, kTextSize, "%s", kSweepModes[mode]);
    else
        params::showText(text, kTextSize, "i=%d f=%f", mode, double(value));
}

// A bar of dashes with an "I" where the pan sits, left to right.
void showPan(AudioEffect&, float pan, char* text) {
    char bar[kPanBarLength + 1];
    std::memset(bar, '-', kPanBarLength);
    bar[kPanBarLength] = 0;
    bar[static_cast<int>(18.0 * unitRange(pan))] = 'I';
    params::showText(text, kTextSize, "%s", bar);
}

} // namespace

// Times and lengths count samples at 44100 Hz whatever the host's rate: no unit is
// claimed for them.
const params::Parameter AUM::kParameters[kNumParams] = {
    {.symbol = "delay",
     .name = "Delay",
     .label = " ms                ",
     .initial = 0.1f,
     .display = params::number(" %1.2f ", delayShown),
     .apply = params::apply<&AUM::applyDelay>},
    {.symbol = "effect",
     .name = "Effect      ",
     .label = "      ",
     .initial = 0.5f,
     .display = params::number("  %1.1f%%", effectPercent),
     .unit = params::Unit::Percent,
     .apply = params::apply<&AUM::applyEffect>,
     .readBack = effectLevelOf},
    {.symbol = "feedback",
     .name = "Feedback",
     .label = "      ",
     .initial = 0.25f,
     .display = params::number(" %1.1f %%", feedbackPercent),
     .unit = params::Unit::Percent,
     .apply = params::apply<&AUM::applyFeedback>},
    {.symbol = "sweep_time",
     .name = "SweepTime",
     .label = "ms                    ",
     .initial = 0.2f,
     .display = params::wholeNumber("%d", sweepTimeShown),
     .apply = params::apply<&AUM::applySweepTime>,
     .readBack = sweepTimeOf},
    {.symbol = "range",
     .name = "Range    ",
     .label = " ms                ",
     .initial = 0.2f,
     .display = params::number("%1.2f   ", rangeShown),
     .apply = params::apply<&AUM::applyRange>},
    {.symbol = "sweep",
     .name = "SWEEP",
     .label = "    ",
     .initial = 0.9f,
     .display = params::custom(showSweep, sweepModeNumber),
     .kind = params::Kind::Choices,
     .apply = params::apply<&AUM::applySweep>,
     .readBack = sweepReadBack},
    {.symbol = "pan",
     .name = "      PAN   ",
     .label = "l<------------>r",
     .initial = 0.5f,
     .display = params::custom(showPan),
     .apply = params::apply<&AUM::applyPan>},
};

// SweepTime before Range: the rates are consistent once the replay ends.
const std::int32_t AUM::kReplayOrder[kNumParams] = {kDelay,     kFeedback, kEffect, kPan,
                                                    kSweepTime, kRange,    kSweep};

const params::PluginFacts AUM::kFacts = {.category = params::PluginFacts::Category::Flanger,
                                         .comment =
                                             "Swept short-delay effect of the flanger kind: a "
                                             "triangle or raised-cosine sweep, feedback, pan"};

const params::FactoryProgram AUM::kFactory[] = {{"Vortex Engine"}};
const params::Programs AUM::kPrograms = {.count = kNumPrograms,
                                         .keepValues = true,
                                         .factory = kFactory,
                                         .nameSize = kNameSize,
                                         .longNameKeeps = kNameSize - 1,
                                         .replayOrder = kReplayOrder,
                                         .displaySize = kTextSize};

AUM::AUM()
    : AudioEffect(kNumPrograms, kNumParams), sweep(), restPosition(0.0f), ring(), writeIndex(0),
      feedback(0.25f), effectLevel(0.5f), pan(0.5f), range(0.2f), sweepTime(0.2f),
      basePosition(0.02f), sweepMode(kSweepCosine), cosTable(CosTable::shared()) {
    describeParameters(kParameters, kPrograms);
    describePlugin(kFacts);
    canProcessReplacing(true);
    replayParameters();
    setNumInputs(1);
    setNumOutputs(2);
    hasVu(true);
    setUniqueID(kUniqueId);
    // After program 0 has set the sweep's bounds and rates.
    sweep.restart();
    suspend();
}

// As the constructor leaves it: the parameters set the sweep's bounds, rates and resting
// place (applying the Delay parks the sweep at its bottom), the sweep starts from there,
// and the ring is silent with writing at its start.
void AUM::clearProcessingState() {
    replayParameters();
    sweep.restart();
    ring.clear();
    writeIndex = 0;
}

void AUM::suspend() {
    ring.clear();
}

void AUM::parkSweep(float position, float phase) {
    sweep.position = position;
    sweep.sinePhase = phase;
}

// Restarts the sweep at its new bottom.
void AUM::applyDelay(float value) {
    basePosition = basePositionOf(value);
    restPosition = basePosition;
    sweep.minPosition = basePosition;
    sweep.maxPosition = std::min(static_cast<float>(double(range) + basePosition), 0.995f);
    sweep.setRates(sweepTime);
    parkSweep(basePosition, basePosition);
}

// Stored at or above its floor already.
void AUM::applyEffect(float value) {
    effectLevel = effectLevelOf(value);
}

void AUM::applyFeedback(float value) {
    feedback = value;
}

void AUM::applySweepTime(float value) {
    sweepTime = sweepTimeOf(value);
    sweep.setRates(sweepTime);
}

// New bounds; the position stays where it is and finds them as the sweep goes on.
void AUM::applyRange(float value) {
    range = rangeOf(value);
    sweep.minPosition = basePosition;
    sweep.maxPosition = std::min(static_cast<float>(double(range) + basePosition), 0.95f);
    sweep.setRates(sweepTime);
}

void AUM::applySweep(float value) {
    sweepMode = sweepModeOf(value);
    if (sweepMode == kSweepOff) parkSweep(restPosition, 0.0f);
}

void AUM::applyPan(float value) {
    pan = value;
}

void AUM::process(float** inputs, float** outputs, std::int32_t sampleFrames) {
    run<false>(inputs, outputs, sampleFrames);
}

void AUM::processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) {
    run<true>(inputs, outputs, sampleFrames);
}

// A stretch at a time: the sweep's taps for a stretch are worked out before its audio.
template <bool kReplacing> void AUM::run(float** inputs, float** outputs, std::int32_t frames) {
    const float* in = inputs[0];
    float* left = outputs[0];
    float* right = outputs[1];
    for (std::int32_t done = 0; done < frames; done += kStretch) {
        const std::int32_t count = std::min(kStretch, frames - done);
        switch (sweepMode) {
        case kSweepTriangle:
            render<kReplacing, kSweepTriangle>(in + done, left + done, right + done, count);
            break;
        case kSweepCosine:
            render<kReplacing, kSweepCosine>(in + done, left + done, right + done, count);
            break;
        default:
            render<kReplacing, kSweepOff>(in + done, left + done, right + done, count);
            break;
        }
    }
}

namespace {

// The sample loop's loads, stores and roundings, for one sample in doubles or for two
// neighbouring ones that read the ring at the same delay in pairs of doubles: the same
// arithmetic on either, lane by lane.
struct OneSample {
    static constexpr int kCount = 1;
    using Value = double;
    static Value load(const float* at) { return *at; }
    static void store(float* at, Value v) { *at = static_cast<float>(v); }
    template <class Tap> static Value read(const DelayRing& ring, int at, Tap tap) {
        return ring.read(at, tap);
    }
    static void write(DelayRing& ring, int at, Value v) { ring.write(at, static_cast<float>(v)); }
};

template <DelayRing::Reach kReach> struct TwoSamples {
    static constexpr int kCount = 2;
    using Value = simd::Double2;
    static Value load(const float* at) { return simd::widened(simd::loadFloats(at)); }
    static void store(float* at, Value v) { simd::storeFloats(at, simd::narrowed(v)); }
    static Value read(const DelayRing& ring, int at, DelayRing::Tap tap) {
        return ring.readTwo<kReach>(at, tap);
    }
    static void write(DelayRing& ring, int at, Value v) { ring.writeTwo(at, simd::narrowed(v)); }
};

} // namespace

template <bool kReplacing, int kMode>
void AUM::render(const float* in, float* left, float* right, std::int32_t frames) {
    // The sweep, ahead of the audio: where each sample reads the ring. `process` reads
    // between slots and walks the cosine table between entries, `processReplacing` takes
    // whole ones. Switched off, the sweep rests where the Delay put it; outside 0..2 (a
    // SWEEP value outside 0..1) it holds wherever it was; one tap serves every sample.
    using Taps = std::conditional_t<kReplacing, DelayRing::WholeTaps<kStretch>,
                                    DelayRing::PairedTaps<kStretch>>;
    using Tap = typename Taps::Entry;
    constexpr bool kHeld = kMode == kSweepOff;
    std::conditional_t<kHeld, Tap, Taps> taps;
    if constexpr (kMode == kSweepTriangle) {
        sweep.tapsAhead<Sweep::Shape::kTriangle>(taps, frames, cosTable);
    } else if constexpr (kMode == kSweepCosine) {
        constexpr auto kShape =
            kReplacing ? Sweep::Shape::kCosineWhole : Sweep::Shape::kCosineInterpolated;
        sweep.tapsAhead<kShape>(taps, frames, cosTable);
    } else {
        const float held = sweepMode == kSweepOff ? restPosition : sweep.position;
        taps = Tap::at(Sweep::delayAt(held));
    }

    // Then the audio: ring read, ring write with feedback, mix, pan. The per-sample sums
    // are formed in double precision and rounded once, into a ring slot or an output.
    const double fb = unitRange(feedback);
    const double level = effectLevel;
    const double p = unitRange(pan);
    const double gainLeft = std::min(2.0 * (1.0 - p), 1.0);
    const double gainRight = std::min(2.0 * p, 1.0);
    int write = writeIndex;
    // One sample, or two that read at the same delay, from sample n on.
    const auto frame = [&]<class Lanes>(Lanes, std::int32_t n, Tap tap) {
        const typename Lanes::Value x = Lanes::load(in + n);
        write = DelayRing::next(write);
        const typename Lanes::Value delayed = Lanes::read(ring, write, tap);
        Lanes::write(ring, write, x + fb * delayed);
        const typename Lanes::Value mixed = x + level * delayed;
        if constexpr (kReplacing) {
            Lanes::store(left + n, mixed);
            Lanes::store(right + n, mixed);
        } else {
            Lanes::store(left + n, Lanes::load(left + n) + gainLeft * mixed);
            Lanes::store(right + n, Lanes::load(right + n) + gainRight * mixed);
        }
        write += Lanes::kCount - 1; // the last sample's slot
    };

    if constexpr (kReplacing) {
        for (std::int32_t n = 0; n < frames; ++n) {
            if constexpr (kHeld)
                frame(OneSample{}, n, taps);
            else
                frame(OneSample{}, n, taps[n]);
        }
    } else {
        // A pair of samples that share a tap at a time, in one step where the ring takes
        // the two together. Where every tap of the stretch reaches back far, the steps
        // need not look at each one.
        std::int32_t n = 0;
        int pair = 0;
        const auto pairTap = [&](int k) {
            if constexpr (kHeld)
                return taps;
            else
                return taps.pair(k);
        };
        const auto pairs = [&](auto reach) {
            constexpr DelayRing::Reach kReach = decltype(reach)::value;
            for (; n + 2 <= frames; n += 2, ++pair) {
                const Tap tap = pairTap(pair);
                if (DelayRing::takesTwoAfter<kReach>(write, tap)) [[likely]] {
                    frame(TwoSamples<kReach>{}, n, tap);
                } else {
                    frame(OneSample{}, n, tap);
                    frame(OneSample{}, n + 1, tap);
                }
            }
        };
        int shortest;
        if constexpr (kHeld) {
            shortest = taps.whole;
        } else {
            shortest = taps.shortest();
            if (taps.startsAlone()) frame(OneSample{}, n++, pairTap(pair++));
        }
        using Reach = DelayRing::Reach;
        if (shortest >= DelayRing::kWrittenLongBefore)
            pairs(std::integral_constant<Reach, Reach::kLongBefore>{});
        else
            pairs(std::integral_constant<Reach, Reach::kAny>{});
        if (n < frames) frame(OneSample{}, n, pairTap(pair));
    }
    writeIndex = write;
}

} // namespace swirl
