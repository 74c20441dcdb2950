// The toolkit's blocks on their own: ring sizing, whole-sample and interpolated delays,
// the prime rounding, restarting a line, the wavetable's shapes and reading, the filters'
// bypass thresholds and settled responses, and the two-channel forms, each against two of
// its one-channel forms.

#include "console_memory.h"
#include "zo_delay_line.h"
#include "zo_filters.h"
#include "zo_lfo.h"
#include "zo_stereo_delay_line.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <set>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace zo;

// Each wish maps to the smallest power of two strictly above it, with 128 as the floor and 262144
// as the ceiling. So a ring always exceeds the delay it was sized for: 127 gets 128, but 128 gets
// 256. For example, 4800 lies between 4096 and 8192 and gets 8192, while 300000 and INT32_MAX are
// both held to 262144.
TEST(ZoDelayLine, RingSizeIsTheNextPowerOfTwoWithinLimits) {
    const struct {
        std::int32_t wish, size;
    } cases[] = {{-5, 128},        {0, 128},         {100, 128},       {127, 128},
                 {128, 256},       {255, 256},       {4800, 8192},     {28800, 32768},
                 {32767, 32768},   {32768, 65536},   {57600, 65536},   {65536, 131072},
                 {131071, 131072}, {131072, 262144}, {300000, 262144}, {INT32_MAX, 262144}};
    for (const auto& c : cases)
        EXPECT_EQ(ringSizeFor(c.wish), c.size) << "wish " << c.wish;
}

// A fresh line starts with a 32768-slot ring. A wish it already covers leaves the ring and its
// samples alone. A larger wish regrows the ring to the next power of two, and every slot of the
// grown ring reads zero.
TEST(ZoDelayLine, AllocateOnlyGrowsAndClearsWhatIsNew) {
    ZoDelayLine line;
    EXPECT_EQ(line.size(), 32768);
    line.setDelaySamples(1);
    line.tick(1.0f);
    line.allocate(100); // smaller wish: nothing changes, contents stay
    EXPECT_EQ(line.size(), 32768);
    // With a one-sample delay, the 1.0 written before allocate comes out on this tick, which shows
    // the small wish kept the contents.
    EXPECT_EQ(line.tick(0.0f), 1.0f);

    // This writes a non-zero sample just before growing, so the all-zero scan below also shows
    // that old contents are not carried into the grown ring.
    line.tick(5.0f);
    line.allocate(32768);
    EXPECT_EQ(line.size(), 65536);
    for (int i = 0; i < line.size(); ++i)
        ASSERT_EQ(line.ring()[i], 0.0f) << i;
    // A wish past the largest ring is held to kLargestRing, as in the sizing table above.
    line.allocate(300000);
    EXPECT_EQ(line.size(), ZoDelayLine::kLargestRing);
}

// Ticks 1, 2, 3, ... through the line and returns what comes out.
std::vector<float> rampThrough(ZoDelayLine& line, int count) {
    // The ramp starts at 1, so a 0.0 in the output can only be the silence of an unwritten slot.
    // Output i (from 0) is i + 1 - delay once i reaches the delay.
    std::vector<float> out;
    for (int i = 1; i <= count; ++i)
        out.push_back(line.tick(static_cast<float>(i)));
    return out;
}

// A delay of 0 hands each input straight back on the same tick. A delay of 5 gives four zeros,
// then 0 at index 4, then 1 at index 5.
TEST(ZoDelayLine, WholeSampleDelays) {
    for (int delay : {0, 1, 5, 127, 1000}) {
        ZoDelayLine line;
        line.setDelaySamples(delay);
        const auto out = rampThrough(line, delay + 10);
        for (int i = 0; i < delay + 10; ++i)
            ASSERT_EQ(out[i], i < delay ? 0.0f : static_cast<float>(i + 1 - delay))
                << "delay " << delay << " sample " << i;
    }
}

// Samples are milliseconds times rate over 1000, truncated: 44100 × 1 / 1000 = 44.1 becomes 44.
// The millisecond value is stored as given. A NaN delay yields 0 samples.
TEST(ZoDelayLine, DelayInMillisecondsTruncatesToSamples) {
    ZoDelayLine line;
    line.setSamplingRate(44100.0f);
    line.setDelayMs(1.0f); // 44.1 samples
    EXPECT_EQ(line.delayInSamples, 44);
    EXPECT_EQ(line.delayInMilliSecs, 1.0f);
    line.setDelayMs(0.0f);
    EXPECT_EQ(line.delayInSamples, 0);
    line.setDelayMs(std::nanf(""));
    EXPECT_EQ(line.delayInSamples, 0);
}

// The ramp 1..10 is fed at a 3-sample delay, so the ring holds non-zero samples before the delay
// grows past it.
TEST(ZoDelayLine, ALongerDelayThanTheRingGrowsItClearedAndDelaysExactly) {
    ZoDelayLine line;
    line.setDelaySamples(3);
    rampThrough(line, 10);
    // 40000 samples do not fit the 32768-slot ring, so the line grows to 65536 (the next power of
    // two above 40000).
    line.setDelaySamples(40000);
    EXPECT_EQ(line.size(), 65536);
    const auto out = rampThrough(line, 40002);
    // The earlier ramp never comes out: the grown ring was cleared, so the first non-zero output
    // is the new ramp's 1 at exactly index 40000.
    EXPECT_EQ(out[39999], 0.0f);
    EXPECT_EQ(out[40000], 1.0f);
    EXPECT_EQ(out[40001], 2.0f);
}

TEST(ZoDelayLine, DelaysSetInTheRingNeverGrowIt) {
    // A ring too short for the delay (it missed a growth) holds the longest delay it can;
    // past the largest ring the delay wraps around it, as setDelaySamples lets it.
    const struct {
        std::int32_t ring, delay, heard;
    } cases[] = {{32768, 0, 0},          {32768, 100, 100},
                 {32768, 32767, 32767},  {32768, 32768, 32767},
                 {32768, 100000, 32767}, {262144, 262143, 262143},
                 {262144, 262144, 0},    {262144, 300000, 300000 - 262144}};
    for (const auto& c : cases) {
        ZoDelayLine line;
        // Asking for one less than the target gives exactly that ring, since ringSizeFor(32767) is
        // 32768 and ringSizeFor(262143) is 262144.
        line.allocate(c.ring - 1);
        ASSERT_EQ(line.size(), c.ring);
        line.setDelayInRing(c.delay);
        EXPECT_EQ(line.size(), c.ring) << c.delay;
        // Two samples past the heard delay are enough to check both that the first input arrives
        // at index heard and that the next follows it.
        const auto out = rampThrough(line, c.heard + 2);
        EXPECT_EQ(out[c.heard], 1.0f) << "ring " << c.ring << " delay " << c.delay;
        EXPECT_EQ(out[c.heard + 1], 2.0f) << "ring " << c.ring << " delay " << c.delay;
    }
}

TEST(ZoModDelayLine, TheLongestSwungDelayKeepsTheWholeSwingInsideTheRing) {
    // A line swung by up to its centre delay either way reads up to twice the centre and
    // one sample beyond. At the longest centre the ring holds, that still reads the input
    // of so many samples earlier, not a slot written since.
    for (std::int32_t centre : {882, 16383, 20000, 40000}) {
        ZoModDelayLine line;
        line.allocate(2 * centre + 1); // as the effects size their rings
        // The longest centre this ring allows must cover at least the centre the ring was sized
        // for.
        const std::int32_t longest = line.longestSwungDelay();
        EXPECT_GE(longest, centre);
        // A half-sample fraction on twice the longest centre reads the slots 2 × longest and 2 ×
        // longest + 1 behind the write position, the far edge of the swing.
        const float delay = 2.0f * static_cast<float>(longest) + 0.5f;
        line.setFractionalDelay(delay);
        // Running past the ring's size wraps the write position, so each slot has been overwritten
        // at least once before the last read.
        const int count = line.size() + 10;
        float y = 0.0f;
        for (int i = 1; i <= count; ++i)
            y = line.tickInterpolated(static_cast<float>(i));
        // The last input is count, so a ramp read delay samples back gives count - delay exactly.
        // The check fails if either slot read was already overwritten by a newer input.
        EXPECT_EQ(y, static_cast<float>(count) - delay) << centre;
    }
}

TEST(ZoDelayLine, PositionsStayInsideTheRingForAnyDelay) {
    // Negative values, values at and past the largest ring, and both int32 extremes must all leave
    // the read and write positions inside [0, size) after ticking.
    for (std::int32_t delay : {-1, -70000, 262144, 262145, INT32_MAX, INT32_MIN}) {
        ZoDelayLine line;
        line.setDelaySamples(delay);
        for (int i = 0; i < 3; ++i)
            line.tick(1.0f);
        EXPECT_GE(line.delayLinePos, 0) << delay;
        EXPECT_LT(line.delayLinePos, line.size()) << delay;
        EXPECT_GE(line.currentSamplePos, 0) << delay;
        EXPECT_LT(line.currentSamplePos, line.size()) << delay;
    }
}

TEST(ZoDelayLine, PrimeRoundingUpAndItsTable) {
    const auto& primes = primeTable();
    // The table starts at 3, so 2 is never chosen. It ends at 65537, the first prime above 65536,
    // with 65521 just before it.
    EXPECT_EQ(primes.size(), 6542u);
    EXPECT_EQ(primes.front(), 3);
    EXPECT_EQ(primes[1], 5);
    EXPECT_EQ(primes[primes.size() - 2], 65521);
    EXPECT_EQ(primes.back(), 65537);

    const struct {
        std::int32_t delay, prime;
    } cases[] = {{0, 3},         {2, 3},         {3, 3},        {4, 5},
                 {12, 13},       {13, 13},       {100, 101},    {32768, 32771},
                 {65522, 65537}, {65537, 65537}, {70000, 70000}}; // beyond the table: unchanged
    for (const auto& c : cases) {
        ZoDelayLine line;
        line.setDelaySamples(c.delay);
        line.applyPrimeDelay();
        EXPECT_EQ(line.delayInSamples, c.prime) << c.delay;
        // The ring must strictly exceed the rounded delay, or the oldest slot read would already
        // be overwritten.
        EXPECT_GT(line.size(), c.prime) << "the ring holds the rounded delay";
        const auto out = rampThrough(line, c.prime + 1);
        // The first ramp input comes out exactly at the prime index.
        EXPECT_EQ(out[c.prime], 1.0f) << c.delay;
    }
}

TEST(ZoModDelayLine, InterpolatesBetweenNeighbouringWholeDelays) {
    // A ramp delayed by d reads back i + 1 - d, exactly, once the ramp has filled the line.
    for (float d : {0.0f, 0.25f, 1.0f, 2.5f, 7.75f, 300.125f}) {
        ZoModDelayLine line;
        line.setFractionalDelay(d);
        for (int i = 0; i < 400; ++i) {
            const float y = line.tickInterpolated(static_cast<float>(i + 1));
            // The largest delay tested is 300.125, so from i = 302 both slots the interpolation
            // reads hold ramp inputs rather than startup zeros.
            if (i >= 302) {
                ASSERT_FLOAT_EQ(y, static_cast<float>(i + 1) - d) << "delay " << d;
            }
        }
        // The whole part is floor(d); delayTotal keeps d itself.
        EXPECT_EQ(line.delayWhole, std::floor(d));
        EXPECT_EQ(line.delayTotal, d);
    }
}

TEST(ZoModDelayLine, FreshLineReadsSilenceAndHalfwayIsTheMean) {
    ZoModDelayLine line;
    line.setFractionalDelay(2.5f);
    // With inputs 3, 5, 9 and 0 at a 2.5-sample delay, each output blends the inputs two and three
    // ticks back equally. The first two ticks see only empty slots and give 0. The third gives
    // half of 3 plus half of the empty slot, which is 1.5. The fourth gives the mean of 3 and 5,
    // which is 4.
    EXPECT_EQ(line.tickInterpolated(3.0f), 0.0f);
    EXPECT_EQ(line.tickInterpolated(5.0f), 0.0f);
    EXPECT_EQ(line.tickInterpolated(9.0f), 1.5f); // half of the first input
    EXPECT_EQ(line.tickInterpolated(0.0f), 4.0f); // mean of 3 and 5
}

// What a line's steps move on, and what sets its delay.
template <class Line> void expectSameLineState(const Line& a, const Line& b, const char* what) {
    EXPECT_EQ(a.size(), b.size()) << what;
    EXPECT_EQ(a.delayInMilliSecs, b.delayInMilliSecs) << what;
    EXPECT_EQ(a.delayInSamples, b.delayInSamples) << what;
    EXPECT_EQ(a.delayLinePos, b.delayLinePos) << what;
    EXPECT_EQ(a.currentSamplePos, b.currentSamplePos) << what;
    // Only the interpolated line carries the whole and total delay, so the check compiles in just
    // for that type.
    if constexpr (std::is_same_v<Line, ZoModDelayLine>) {
        EXPECT_EQ(a.delayWhole, b.delayWhole) << what;
        EXPECT_EQ(a.delayTotal, b.delayTotal) << what;
    }
}

// reset silences the ring and keeps the delay and positions (a suspended effect keeps its
// delays); restart makes the line as construction left it, in the ring it has grown to,
// so that the same set-up then gives the same line, sample for sample.
template <class Line>
void checkRestart(const char* what, void (*setUp)(Line&), float (*step)(Line&, float)) {
    Line used;
    // 40000 samples grow the ring to 65536, so the restart check below can see that the grown size
    // survives.
    used.allocate(40000);
    setUp(used);
    for (int i = 1; i <= 1000; ++i)
        step(used, static_cast<float>(i));
    // The delay and write position are captured before reset, to show that reset keeps them while
    // it silences the ring.
    const std::int32_t delay = used.delayInSamples;
    const std::int32_t write = used.currentSamplePos;
    used.reset();
    EXPECT_EQ(used.delayInSamples, delay) << what;
    EXPECT_EQ(used.currentSamplePos, write) << what;

    for (int i = 1; i <= 1000; ++i)
        step(used, static_cast<float>(i));
    used.restart();
    // The fresh line is grown with the same wish, so its size and positions are comparable field
    // for field with the restarted one.
    Line fresh;
    fresh.allocate(40000);
    EXPECT_EQ(used.size(), 65536) << what << ": the ring keeps its size";
    expectSameLineState(used, fresh, what);
    for (int i = 0; i < used.size(); ++i)
        ASSERT_EQ(used.ring()[i], 0.0f) << what << " slot " << i;

    // After identical set-up, identical inputs must give identical outputs on both lines; any
    // position or sample left over by restart would show as a mismatch.
    setUp(used);
    setUp(fresh);
    for (int i = 1; i <= 1000; ++i) {
        const float x = static_cast<float>(i);
        ASSERT_EQ(step(used, x), step(fresh, x)) << what << " sample " << i;
    }
    expectSameLineState(used, fresh, what);
}

TEST(ZoDelayLine, RestartMakesTheLineAsNewInTheRingItHas) {
    checkRestart<ZoDelayLine>(
        "whole samples", [](ZoDelayLine& line) { line.setDelayMs(0.5f); },
        [](ZoDelayLine& line, float x) { return line.tick(x); });
    checkRestart<ZoModDelayLine>(
        "interpolated", [](ZoModDelayLine& line) { line.setFractionalDelay(17.25f); },
        [](ZoModDelayLine& line, float x) { return line.tickInterpolated(x); });
}

TEST(ZoLFO, RateIsClampedAndSetsTheIncrement) {
    ZoLFO lfo;
    lfo.setSamplingRate(44100.0f);
    lfo.setRate(0.0f);
    // Zero and NaN rates are both held to the 0.001 Hz floor.
    EXPECT_EQ(lfo.getRate(), 0.001f);
    lfo.setRate(std::nanf(""));
    EXPECT_EQ(lfo.getRate(), 0.001f);
    lfo.setRate(10.0f);
    // The increment is table positions per sample: 32768 × 10 / 44100 is about 7.43 at 10 Hz.
    EXPECT_NEAR(lfo.increment, 32768.0 * 10.0 / 44100.0, 1e-6);
    lfo.setSamplingRate(22050.0f); // a new rate recomputes at once
    EXPECT_NEAR(lfo.increment, 32768.0 * 10.0 / 22050.0, 1e-6);
    lfo.phaseDegrees = 359.0f;
    lfo.recalc();
    // recalc turns phaseDegrees into a table offset: 359 degrees lands about 32676 positions in,
    // just short of the 32768-entry cycle.
    EXPECT_NEAR(lfo.phaseOffset, 359.0 * 32768.0 * 0.0027777, 0.01);
}

TEST(ZoLFO, ShapesAtTheirQuarterPoints) {
    const struct {
        int shape;
        double position;
        float value;
        float tolerance;
    } cases[] = {
        {ZoWavetable::kSine, 0.0, 0.0f, 1e-6f},
        {ZoWavetable::kSine, 8192.0, 1.0f, 0.0f},
        {ZoWavetable::kSine, 16384.0, 0.0f, 1e-6f},
        {ZoWavetable::kSine, 24576.0, -1.0f, 0.0f},
        {ZoWavetable::kTriangle, 0.0, 0.0f, 0.0f},
        {ZoWavetable::kTriangle, 8192.0, 1.0f, 0.0f},
        {ZoWavetable::kTriangle, 16384.0, 0.0f, 0.0f},
        {ZoWavetable::kTriangle, 24576.0, -1.0f, 0.0f},
        {ZoWavetable::kTriangle, 4096.0, 0.5f, 0.0f},
        {ZoWavetable::kExp1, 0.0, -1.0f, 1e-6f},
        {ZoWavetable::kExp1, 16384.0, 1.0f, 0.0f},
        {ZoWavetable::kExp1, 32767.0, -0.99909f, 1e-5f},
        {ZoWavetable::kExp2, 0.0, 1.0f, 1e-6f},
        {ZoWavetable::kExp2, 16384.0, -1.0f, 0.0f},
        // Reading wraps every 32768 entries.
        {ZoWavetable::kSine, 32768.0 + 8192.0, 1.0f, 0.0f},
        {ZoWavetable::kTriangle, 3 * 32768.0 + 8192.0, 1.0f, 0.0f},
    };
    // One oscillator is reused for every case, so each setShape must fully switch the table it
    // reads.
    ZoLFO lfo;
    for (const auto& c : cases) {
        lfo.setShape(c.shape);
        EXPECT_NEAR(lfo.valueAt(c.position), c.value, c.tolerance)
            << "shape " << c.shape << " at " << c.position;
    }
}

TEST(ZoLFO, GuardEntriesAndInterpolation) {
    const auto& table = ZoWavetable::instance().entries;
    const int section = ZoWavetable::kSection;
    // Each shape's section holds one guard entry at index 32768, just past the cycle. It is 0 for
    // the first two shapes and two floats inside ±1 for the last two.
    EXPECT_EQ(table[0 * section + 32768], 0.0f);
    EXPECT_EQ(table[1 * section + 32768], 0.0f);
    EXPECT_EQ(table[2 * section + 32768], -0.99999988f);
    EXPECT_EQ(table[3 * section + 32768], 0.99999988f);
    // This confirms that -0.99999988 is exactly the float two steps from -1 towards zero.
    EXPECT_EQ(std::nextafter(std::nextafter(-1.0f, 0.0f), 0.0f), -0.99999988f);

    ZoLFO lfo;
    for (int shape = 0; shape < 4; ++shape) {
        lfo.setShape(shape);
        const float* entries = &table[static_cast<std::size_t>(shape * section)];
        // Reads between entries blend linearly: position 0.5 is the mean of entries 0 and 1.
        EXPECT_FLOAT_EQ(lfo.valueAt(0.5), 0.5f * (entries[0] + entries[1])) << shape;
        // A read at 32768 wraps to 0 and must give exactly the same value.
        EXPECT_EQ(lfo.valueAt(32768.0), lfo.valueAt(0.0)) << shape;
        // At 32767.25 the blend takes three quarters of the last entry and one quarter of the
        // guard. The interpolation can therefore use index + 1 without wrapping it.
        EXPECT_FLOAT_EQ(lfo.valueAt(32767.25), 0.75f * entries[32767] + 0.25f * entries[32768])
            << shape;
    }
}

TEST(ZoLFO, ShapeStaysWithinTheFourShapes) {
    ZoLFO lfo;
    // Wishes below 0, past 3, and far past 3 must all land on one of the four shapes, with the
    // table pointer at that shape's section.
    for (int wish : {-3, 0, 3, 4, 1000}) {
        lfo.setShape(wish);
        EXPECT_GE(lfo.shape, 0);
        EXPECT_LE(lfo.shape, 3);
        EXPECT_EQ(lfo.table,
                  ZoWavetable::instance().entries.data() + lfo.shape * ZoWavetable::kSection);
    }
}

TEST(ZoLFO, ReducedPhaseReadsAsTheEverGrowingOne) {
    ZoLFO lfo;
    lfo.setSamplingRate(44100.0f);
    lfo.setRate(7.3f);
    lfo.setShape(ZoWavetable::kSine);
    double unreduced = 0.0;
    for (int i = 0; i < 200000; ++i) {
        // advance keeps the phase in [0, 32768) while the running sum below grows without bound.
        lfo.advance();
        unreduced += lfo.increment;
        ASSERT_GE(lfo.phase, 0.0);
        ASSERT_LT(lfo.phase, 32768.0);
    }
    // One cycle per 1 / rate seconds: the same position within the table.
    EXPECT_NEAR(lfo.phase, std::fmod(unreduced, 32768.0), 1e-4);
    // Reading the sine shape there must match a true sine of the same cycle position.
    EXPECT_NEAR(lfo.valueAt(lfo.phase),
                std::sin(2.0 * M_PI * std::fmod(unreduced, 32768.0) / 32768.0), 1e-6);
}

TEST(ZoLFO, OneWavetablePerModuleBuiltOnceAcrossThreads) {
    std::vector<const float*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&seen, t] {
            ZoLFO lfo;
            seen[t] = lfo.table;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(std::set<const float*>(seen.begin(), seen.end()).size(), 1u);
}

TEST(ZoLowPass, BypassAboveNineThousandNineHundredNinetyNineHertz) {
    const struct {
        float cutoff;
        bool bypassed;
    } cases[] = {{500.0f, false}, {9999.0f, false}, {9999.5f, true}, {10000.0f, true}};
    for (const auto& c : cases) {
        ZoLowPass lowPass;
        lowPass.setSamplingRate(44100.0f);
        lowPass.setCutoff(c.cutoff);
        EXPECT_EQ(lowPass.bypassed(), c.bypassed) << c.cutoff;
        EXPECT_EQ(lowPass.cutoff, c.cutoff);
        // The pole is exp(-2π × cutoff / rate); at 500 Hz that is about 0.931, so a is about
        // 0.069. Both coefficients are set even when the filter is bypassed.
        const double p = std::exp(c.cutoff / 44100.0 * -6.28318530718);
        EXPECT_FLOAT_EQ(lowPass.b, static_cast<float>(p)) << "computed even when bypassed";
        EXPECT_FLOAT_EQ(lowPass.a, static_cast<float>(1.0 - p));
    }
}

TEST(ZoLowPass, StagesSettleOnAConstantAndPassItWhenBypassed) {
    ZoLowPass lowPass;
    lowPass.setSamplingRate(44100.0f);
    lowPass.setCutoff(1000.0f);
    float one = 0.0f, two = 0.0f;
    ZoLowPass second;
    second.setSamplingRate(44100.0f);
    second.setCutoff(1000.0f);
    for (int i = 0; i < 5000; ++i) {
        one = lowPass.oneStage(0.5f);
        two = second.twoStage(0.5f);
    }
    // After 5000 samples at 1000 Hz, both the one-stage and the two-stage form have settled on the
    // 0.5 input.
    EXPECT_NEAR(one, 0.5f, 1e-5f);
    EXPECT_NEAR(two, 0.5f, 1e-5f);

    // The one-stage form flushes a decayed state to zero; the two-stage form does not.
    for (int i = 0; i < 5000; ++i) {
        one = lowPass.oneStage(0.0f);
        two = second.twoStage(0.0f);
    }
    EXPECT_EQ(one, 0.0f);
    EXPECT_EQ(lowPass.secondState, 0.0f);

    // reset zeroes both states of the two-stage form.
    second.reset();
    EXPECT_EQ(second.firstState, 0.0f);
    EXPECT_EQ(second.secondState, 0.0f);

    // At 10000 Hz the filter is bypassed. The seeded state shows that both forms pass input
    // through without reading or writing it.
    lowPass.setCutoff(10000.0f);
    lowPass.secondState = 0.25f;
    EXPECT_EQ(lowPass.oneStage(0.75f), 0.75f);
    EXPECT_EQ(lowPass.twoStage(-0.5f), -0.5f);
    EXPECT_EQ(lowPass.secondState, 0.25f) << "bypassed: the state does not change";
}

TEST(ZoHighPass, BypassBelowSixtyHertz) {
    const struct {
        float cutoff;
        bool bypassed;
    } cases[] = {{0.0f, true}, {59.9f, true}, {60.0f, false}, {2000.0f, false}};
    for (const auto& c : cases) {
        ZoHighPass highPass;
        highPass.setSamplingRate(44100.0f);
        highPass.setCutoff(c.cutoff);
        EXPECT_EQ(highPass.bypassed(), c.bypassed) << c.cutoff;
    }
    // Without a sampling rate set, 10 Hz is still below the bypass threshold. The input passes
    // through and x1 stays 0, so bypass skips the state update.
    ZoHighPass bypassed;
    bypassed.setCutoff(10.0f);
    EXPECT_EQ(bypassed.step(0.3f), 0.3f);
    EXPECT_EQ(bypassed.x1, 0.0f);
}

TEST(ZoHighPass, StopsAConstantAndPassesTheHighestFrequency) {
    ZoHighPass highPass;
    highPass.setSamplingRate(44100.0f);
    highPass.setCutoff(1000.0f);
    // Coefficients summing to zero give zero gain at DC, which is why a constant input dies away
    // below.
    EXPECT_NEAR(double(highPass.a0) + highPass.a1 + highPass.a2, 0.0, 1e-7);
    // The design uses tan(π × cutoff / rate), which is about 0.0714 at 1000 Hz.
    EXPECT_FLOAT_EQ(highPass.tangent, static_cast<float>(std::tan(1000.0 / 44100.0 * M_PI)));
    float y = 1.0f;
    for (int i = 0; i < 20000; ++i)
        y = highPass.step(1.0f);
    EXPECT_NEAR(y, 0.0f, 1e-6f);

    // The Nyquist frequency, +1 -1 +1 ..., comes out at (almost) full level.
    highPass.reset();
    for (int i = 0; i < 20000; ++i)
        y = highPass.step(i % 2 ? -1.0f : 1.0f);
    // A signal alternating ±1 is the highest frequency the rate allows, and it must come out
    // within 0.001 of full level.
    EXPECT_NEAR(std::fabs(y), 1.0f, 1e-3f);
}

// Two-channel forms against two one-channel forms, bit for bit: the same sums on the same
// values, so not even a rounding may differ.

// Signal-like values of every size: mostly moderate, some tiny (at and around the 1e-8 at
// which voices stop and filters flush), some exact zeros of either sign.
class TestSignal {
public:
    // This is a 32-bit xorshift generator. A zero seed would stay zero forever, so every seed used
    // here is non-zero.
    explicit TestSignal(std::uint32_t seed) : state(seed) {}

    float next() {
        const std::uint32_t r = bits();
        // The top 24 bits scaled by 2^-24 give a value in [0, 1), which maps to [-1, 1).
        const float unit = static_cast<float>(r >> 8) / 16777216.0f * 2.0f - 1.0f;
        // The low four bits pick the class. One in sixteen each gives +0, -0, a value up to 1e-8,
        // or a value up to 3e-8; the other twelve give the moderate value.
        switch (r & 15) {
        case 0:
            return 0.0f;
        case 1:
            return -0.0f;
        case 2:
            return unit * 1e-8f;
        case 3:
            return unit * 3e-8f;
        default:
            return unit;
        }
    }
    // Uniform in 0..limit, in single precision.
    float upTo(float limit) { return static_cast<float>(bits() >> 8) / 16777216.0f * limit; }
    // This is true roughly once in n calls, whenever the next output is a multiple of n.
    bool oneIn(std::uint32_t n) { return bits() % n == 0; }

private:
    // Shifts of 13, 17 and 5, in this order, make up the standard 32-bit xorshift step; changing
    // them changes every sequence the tests draw.
    std::uint32_t bits() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    std::uint32_t state;
};

// Comparing bit patterns tells -0 from +0 and treats identical NaNs as equal, which == does not.
// Bit-for-bit agreement is what these checks need.
std::uint32_t bitsOf(float v) {
    return std::bit_cast<std::uint32_t>(v);
}
std::uint64_t bitsOf(double v) {
    return std::bit_cast<std::uint64_t>(v);
}

TEST(ZoStereoDelayLine, EachChannelIsAWholeSampleLineWithTheSameDelay) {
    // The largest delay is beyond the ring: both forms hold it to the ring.
    for (std::int32_t delay : {1, 2, 127, 4000, 40000}) {
        ZoStereoDelayLine stereo;
        ZoDelayLine left, right;
        TestSignal signal(0x1234u + static_cast<std::uint32_t>(delay));
        for (int round = 0; round < 3; ++round) {
            // The delay set anew restarts the positions over what the ring holds.
            const std::int32_t n = delay + round;
            stereo.setDelayInRing(n);
            left.setDelayInRing(n);
            right.setDelayInRing(n);
            // The cursor ticks both channels. keep then hands its positions back to the line, so
            // the line's fields are compared only after keep.
            auto both = stereo.cursor();
            for (int i = 0; i < 6000; ++i) {
                const float l = signal.next();
                const float r = signal.next();
                const Pair y = both.tick(l, r);
                // Each channel's output is compared with a one-channel line's output widened to
                // double, bit for bit.
                ASSERT_EQ(bitsOf(y[0]), bitsOf(double(left.tick(l)))) << delay << " at " << i;
                ASSERT_EQ(bitsOf(y[1]), bitsOf(double(right.tick(r)))) << delay << " at " << i;
            }
            stereo.keep(both);
            EXPECT_EQ(stereo.delayInSamples, left.delayInSamples);
            EXPECT_EQ(stereo.currentSamplePos, left.currentSamplePos);
            EXPECT_EQ(stereo.delayLinePos, left.delayLinePos);
        }
        stereo.restart();
        left.restart();
        // restart drops the delay to 0 and puts the positions where a restarted one-channel line
        // puts them.
        EXPECT_EQ(stereo.delayInSamples, 0);
        EXPECT_EQ(stereo.currentSamplePos, left.currentSamplePos);
        EXPECT_EQ(stereo.delayLinePos, left.delayLinePos);
        stereo.setDelayInRing(100);
        auto silent = stereo.cursor();
        // After restart, a 100-sample delay ticked through a whole ring of silence must read only
        // zeros, which shows that no earlier sample survived.
        for (int i = 0; i < stereo.size(); ++i) {
            const Pair y = silent.tick(0.0f, 0.0f);
            ASSERT_TRUE(y[0] == 0.0 && y[1] == 0.0) << "restart clears the ring, at " << i;
        }
    }
}

TEST(ZoModDelayLine, PairTicksEachLaneAsItsOwnLine) {
    // Lanes that stop now and then (alone or together) are not ticked and answer 0; the
    // pair hands its state back to the lines every so often, as an effect does per block.
    for (float longest : {1.0f, 8.0f, 250.0f}) {
        ZoModDelayLine pairFirst, pairSecond, first, second;
        TestSignal signal(0xBEEFu + static_cast<std::uint32_t>(longest));
        auto lines =
            ZoModDelayLine::ModCursorPair::of(pairFirst.modCursor(), pairSecond.modCursor());
        ZoModDelayLine::DelayPair delay{};
        for (int i = 0; i < 20000; ++i) {
            const Pair x = pairOf(signal.next(), signal.next());
            // A fresh delay is drawn for every sample, anywhere in [0, longest), so the fractional
            // part changes from tick to tick.
            delay =
                ZoModDelayLine::DelayPair::of(pairOf(signal.upTo(longest), signal.upTo(longest)));
            // The first lane ticks about four samples in five and the second about three in four,
            // so each lane is sometimes held alone and sometimes both are.
            const bool tickFirst = !signal.oneIn(5);
            const bool tickSecond = !signal.oneIn(4);
            Pair y;
            if (tickFirst && tickSecond) {
                // Every other sample the input comes held both ways, as a filter hands it on.
                y = i % 2 == 0 ? lines.tickInterpolated(x, delay)
                               : lines.tickInterpolated(rounded(x), delay);
            } else {
                // A mask lane of -1 ticks and 0 holds. A held lane answers 0 and must not move its
                // line.
                const PairMask ticking = {tickFirst ? -1 : 0, tickSecond ? -1 : 0};
                y = lines.tickInterpolatedWhere(ticking, x, delay);
            }
            // total() rebuilds each lane's delay from its whole and fractional split, and that
            // delay sets the one-channel reference line.
            const Pair total = delay.total();
            first.setFractionalDelay(static_cast<float>(total[0]));
            second.setFractionalDelay(static_cast<float>(total[1]));
            const float expectFirst =
                tickFirst ? first.tickInterpolated(static_cast<float>(x[0])) : 0.0f;
            const float expectSecond =
                tickSecond ? second.tickInterpolated(static_cast<float>(x[1])) : 0.0f;
            ASSERT_EQ(bitsOf(y[0]), bitsOf(double(expectFirst))) << longest << " at " << i;
            ASSERT_EQ(bitsOf(y[1]), bitsOf(double(expectSecond))) << longest << " at " << i;
            // Every 700 samples the pair's delays and positions go back into the lines and new
            // cursors are taken from them. A state lost on the round trip would show in the later
            // samples.
            if (i % 700 == 0) {
                lines.setDelays(delay);
                pairFirst.keep(lines.first.cursor());
                pairSecond.keep(lines.second.cursor());
                lines = ZoModDelayLine::ModCursorPair::of(pairFirst.modCursor(),
                                                          pairSecond.modCursor());
            }
        }
        // The last hand-back precedes the final comparison of fields and of every ring slot.
        lines.setDelays(delay);
        pairFirst.keep(lines.first.cursor());
        pairSecond.keep(lines.second.cursor());
        expectSameLineState(pairFirst, first, "first lane");
        expectSameLineState(pairSecond, second, "second lane");
        for (int i = 0; i < first.size(); ++i) {
            ASSERT_EQ(bitsOf(pairFirst.ring()[i]), bitsOf(first.ring()[i])) << i;
            ASSERT_EQ(bitsOf(pairSecond.ring()[i]), bitsOf(second.ring()[i])) << i;
        }
    }
}

TEST(ZoModDelayLine, DelayPairSplitsEachDelayExactly) {
    TestSignal signal(0x5EEDu);
    for (int i = 0; i < 10000; ++i) {
        // Every hundredth second lane is exactly 17.0, so a whole delay with a zero fraction is
        // covered alongside fractions below 0.9.
        const float a = signal.upTo(600.0f), b = i % 100 == 0 ? 17.0f : signal.upTo(0.9f);
        const auto d = ZoModDelayLine::DelayPair::of(pairOf(a, b));
        const float delays[] = {a, b};
        for (int lane = 0; lane < 2; ++lane) {
            ZoModDelayLine line;
            line.setFractionalDelay(delays[lane]);
            // The whole part equals the line's delayInSamples. The fraction equals delayTotal
            // minus delayWhole computed in double. The rebuilt total rounds back to the very float
            // given.
            ASSERT_EQ(d.whole[lane], line.delayInSamples) << delays[lane];
            ASSERT_EQ(d.fraction[lane], double(line.delayTotal) - double(line.delayWhole));
            ASSERT_EQ(static_cast<float>(d.total()[lane]), delays[lane]);
        }
        // Delays in double precision, rounded to floats by the split itself.
        const Pair unrounded = pairOf(double(a) * 1.0000001, double(b) + 1e-9);
        const auto fromFloats = ZoModDelayLine::DelayPair::of(storedAsFloat(unrounded));
        // ofRounded must split exactly as if each delay had first been stored as a float and then
        // split.
        const auto rounded = ZoModDelayLine::DelayPair::ofRounded(unrounded);
        for (int lane = 0; lane < 2; ++lane) {
            ASSERT_EQ(rounded.whole[lane], fromFloats.whole[lane]) << unrounded[lane];
            ASSERT_EQ(bitsOf(rounded.fraction[lane]), bitsOf(fromFloats.fraction[lane]))
                << unrounded[lane];
        }
    }
}

TEST(ZoLFO, PairReaderReadsBothReadersAndMovesAsOne) {
    // Rates up to one that wraps the table every few samples, offsets up to 359 degrees.
    for (int shape = 0; shape < ZoWavetable::kShapes; ++shape) {
        // At 12345 Hz the increment is about 9173 positions per sample, so the phase wraps the
        // 32768-entry table about every 3.6 samples.
        for (float hertz : {0.001f, 0.9f, 10.0f, 12345.0f}) {
            for (float degrees : {0.0f, 90.0f, 269.1f, 359.0f}) {
                ZoLFO lfo;
                lfo.setSamplingRate(44100.0f);
                lfo.setShape(shape);
                lfo.setRate(hertz);
                lfo.phaseDegrees = degrees;
                lfo.recalc();
                ZoLFO single;
                // This oscillator serves only as a table reader at given positions; its own rate
                // and phase play no part.
                single.setShape(shape);
                auto pair = lfo.pairReader();
                double phase = lfo.phase;
                for (int i = 0; i < 30000; ++i) {
                    const Pair values = pair.values();
                    // The first value is the table at the phase; the second is the table at the
                    // phase plus the offset. Both must match single reads bit for bit.
                    ASSERT_EQ(bitsOf(values[0]), bitsOf(double(single.valueAt(phase))))
                        << shape << " " << hertz << " " << degrees << " at " << i;
                    ASSERT_EQ(bitsOf(values[1]),
                              bitsOf(double(single.valueAt(phase + double(lfo.phaseOffset)))))
                        << shape << " " << hertz << " " << degrees << " at " << i;
                    pair.advance();
                    // nextPhase is the step that advance must take, so the reference phase follows
                    // the reader exactly.
                    phase = ZoLFO::nextPhase(phase, lfo.increment);
                }
                // keep writes the reader's phase back into the oscillator, where it must equal the
                // stepped reference.
                lfo.keep(pair);
                EXPECT_EQ(bitsOf(lfo.phase), bitsOf(phase));
            }
        }
    }
}

// The delays swept ahead, in stretches of every length parity, at rates that reach the
// table's end every few thousand samples or every few samples, as the reader worked out
// sample by sample.
TEST(ZoLFO, SweptDelaysAreThoseOfEachSampleInTurn) {
    // The stretches have odd and even lengths from 1 to 256; 256 is the most the delays array
    // holds.
    const std::int32_t stretches[] = {1, 2, 3, 256, 255, 7, 64, 1, 256, 5};
    for (int shape = 0; shape < ZoWavetable::kShapes; ++shape) {
        for (float hertz : {0.001f, 3.7f, 10.0f, 12345.0f}) {
            for (float degrees : {0.0f, 269.1f, 359.0f}) {
                ZoLFO lfo;
                lfo.setSamplingRate(44100.0f);
                lfo.setShape(shape);
                lfo.setRate(hertz);
                lfo.phaseDegrees = degrees;
                lfo.recalc();
                const Pair centre = pairOf(441.0, 13.0);
                // The swings stay below their centres, at 0.9 and 0.37 of them, so every swept
                // delay is positive: 441 ± 396.9 and 13 ± 4.81.
                const Pair swing = pairOf(float(0.9 * 441.0), float(0.37 * 13.0));
                auto swept = lfo.pairReader();
                auto stepped = lfo.pairReader();
                ZoModDelayLine::DelayPair delays[256];
                int sample = 0;
                for (int round = 0; round < 40; ++round) {
                    for (std::int32_t frames : stretches) {
                        // sweepDelays fills the first frames entries and advances the reader by as
                        // many samples. The stepping reader rebuilds each entry one sample at a
                        // time.
                        swept.sweepDelays(centre, swing, delays, frames);
                        for (std::int32_t k = 0; k < frames; ++k, ++sample) {
                            const auto expected = ZoModDelayLine::DelayPair::ofRounded(
                                centre + stepped.values() * swing);
                            stepped.advance();
                            for (int lane = 0; lane < 2; ++lane) {
                                ASSERT_EQ(delays[k].whole[lane], expected.whole[lane])
                                    << shape << " " << hertz << " " << degrees << " at " << sample;
                                ASSERT_EQ(bitsOf(delays[k].fraction[lane]),
                                          bitsOf(expected.fraction[lane]))
                                    << shape << " " << hertz << " " << degrees << " at " << sample;
                            }
                        }
                        // After each stretch both readers' phases must agree, so a sweep leaves
                        // the reader exactly where single steps would.
                        ASSERT_EQ(bitsOf(swept.phases[0]), bitsOf(stepped.phases[0]));
                        ASSERT_EQ(bitsOf(swept.phases[1]), bitsOf(stepped.phases[1]));
                    }
                }
            }
        }
    }
}

// Two filters set alike (as a stereo effect sets them), stepped both ways.
template <class Filter> std::pair<Filter, Filter> filtersAt(float hertz) {
    std::pair<Filter, Filter> filters;
    // Both filters get the same rate and cutoff; a stereo effect sets its two filters this way.
    for (Filter* f : {&filters.first, &filters.second}) {
        f->setSamplingRate(44100.0f);
        f->setCutoff(hertz);
    }
    return filters;
}

TEST(ZoHighPass, PairStepsEachLaneAsItsOwnFilter) {
    // These cutoffs cover 10 Hz (bypassed), 60 Hz (the first that filters) and two filtering ones.
    for (float hertz : {10.0f, 60.0f, 2000.0f, 15000.0f}) {
        auto [pairFirst, pairSecond] = filtersAt<ZoHighPass>(hertz);
        auto [first, second] = filtersAt<ZoHighPass>(hertz);
        TestSignal signal(0xC0FFEEu);
        auto pair = ZoBiquad::KernelPair::of(pairFirst.kernel(), pairSecond.kernel());
        for (int i = 0; i < 20000; ++i) {
            const float a = signal.next(), b = signal.next();
            const Pair y = pair.step(pairOf(a, b));
            ASSERT_EQ(bitsOf(y[0]), bitsOf(double(first.step(a)))) << hertz << " at " << i;
            ASSERT_EQ(bitsOf(y[1]), bitsOf(double(second.step(b)))) << hertz << " at " << i;
        }
        // Each lane's state goes back into its filter. The spot-checked histories must equal those
        // of the filters stepped on their own.
        pairFirst.keep(pair.lane(0));
        pairSecond.keep(pair.lane(1));
        EXPECT_EQ(pairFirst.y1, first.y1);
        EXPECT_EQ(pairFirst.x2, first.x2);
        EXPECT_EQ(pairSecond.y2, second.y2);
        EXPECT_EQ(pairSecond.x1, second.x1);
    }
}

TEST(ZoLowPass, PairStepsEachLaneAsItsOwnFilterAndFlushesAlike) {
    // Bursts of signal and long silences, so that the states decay through the 1e-8 at
    // which they are flushed; lanes held now and then keep their states.
    for (float hertz : {500.0f, 5843.0f, 10000.0f}) {
        auto [pairFirst, pairSecond] = filtersAt<ZoLowPass>(hertz);
        auto [first, second] = filtersAt<ZoLowPass>(hertz);
        TestSignal signal(0xF1A5u);
        auto pair = ZoOnePole::KernelPair::of(pairFirst.kernel(), pairSecond.kernel());
        int flushes = 0;
        for (int i = 0; i < 40000; ++i) {
            // Blocks of 3000 samples alternate between signal and silence, so each silence gives
            // the states time to decay through the flush.
            const bool silent = (i / 3000) % 2 == 1;
            const float a = silent ? 0.0f : signal.next();
            const float b = silent ? 0.0f : signal.next();
            const bool stepFirst = !signal.oneIn(6), stepSecond = !signal.oneIn(7);
            // The reference state is captured before stepping, so a flush is counted only when a
            // non-zero state becomes zero on this sample.
            const bool wasSounding = first.secondState != 0.0f;
            Pair y;
            // Even samples with both lanes stepping use plain input. Odd ones use input already
            // held both ways, and the rest use the masked step.
            if (stepFirst && stepSecond && i % 2 == 0) {
                y = pair.oneStage(pairOf(a, b));
            } else if (stepFirst && stepSecond) {
                // Held both ways: the floats are the rounded, flushed output itself.
                const RoundedPair held = pair.oneStage(rounded(pairOf(a, b)));
                float firstOut, secondOut;
                held.asFloats(firstOut, secondOut);
                // The wide outputs of a held input are exactly representable as floats, so
                // converting them loses nothing.
                ASSERT_EQ(bitsOf(double(firstOut)), bitsOf(held.wide[0])) << hertz << " at " << i;
                ASSERT_EQ(bitsOf(double(secondOut)), bitsOf(held.wide[1])) << hertz << " at " << i;
                y = held.wide;
            } else {
                const PairMask stepping = {stepFirst ? -1 : 0, stepSecond ? -1 : 0};
                y = pair.oneStageWhere(stepping, pairOf(a, b));
            }
            // A held lane's output is its unchanged state, which is why the reference reads
            // secondState without stepping.
            const float expectFirst = stepFirst ? first.oneStage(a) : first.secondState;
            const float expectSecond = stepSecond ? second.oneStage(b) : second.secondState;
            if (hertz <= 9999.0f) {
                ASSERT_EQ(bitsOf(y[0]), bitsOf(double(expectFirst))) << hertz << " at " << i;
                ASSERT_EQ(bitsOf(y[1]), bitsOf(double(expectSecond))) << hertz << " at " << i;
            } else {
                ASSERT_EQ(bitsOf(y[0]), bitsOf(double(a))) << "bypassed, at " << i;
                ASSERT_EQ(bitsOf(y[1]), bitsOf(double(b))) << "bypassed, at " << i;
            }
            flushes += wasSounding && first.secondState == 0.0f ? 1 : 0;
        }
        if (hertz <= 9999.0f) {
            // More than three flushes show that the silences really reached the flush point.
            EXPECT_GT(flushes, 3) << "the silences reach the flush";
        }
        pairFirst.keep(pair.lane(0));
        pairSecond.keep(pair.lane(1));
        // The states handed back must match the reference states bit for bit, including any exact
        // zero left by a flush.
        EXPECT_EQ(bitsOf(pairFirst.secondState), bitsOf(first.secondState));
        EXPECT_EQ(bitsOf(pairSecond.secondState), bitsOf(second.secondState));
    }
}

// The flush decided on the unrounded value against the one it gives after rounding, at
// the doubles around each floor's rounding boundary (the midpoint to the float below it,
// a tie there, and its neighbours), of both signs, for floors whose last bit is odd (1e-8)
// and even, and at zero, NaN and infinity.
TEST(ZoPair, FlushDecidedBeforeRoundingIsTheFlushAfterIt) {
    // Adding steps to a double's bit pattern moves it that many representable values, away from
    // zero for positive steps on a positive value.
    const auto nextDouble = [](double v, int steps) {
        return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) + std::int64_t{steps});
    };
    for (float floor :
         {1e-8f, std::bit_cast<float>(std::bit_cast<std::uint32_t>(1e-8f) + 1), 0.5f, 1.0f}) {
        // This is the float just below the floor, widened. The midpoint between it and the floor
        // is where rounding to float switches between the two.
        const double below = std::bit_cast<float>(std::bit_cast<std::uint32_t>(floor) - 1);
        const double midpoint = (double(floor) + below) / 2.0;
        std::vector<double> values = {0.0, -0.0, NAN, INFINITY, -INFINITY, double(floor), below};
        for (int steps = -3; steps <= 3; ++steps)
            values.push_back(nextDouble(midpoint, steps));
        for (double v : values) {
            for (double sign : {1.0, -1.0}) {
                // Each value appears with both signs, and in opposite signs in the two lanes, so
                // each lane sees both.
                const Pair in = pairOf(sign * v, -sign * v);
                const RoundedPair after = roundedFlushedBelow(in, floor);
                // Both forms must give the same wide doubles and the same floats, bit for bit, for
                // every value tried.
                const RoundedPair beside = roundedFlushedBelowBeside(in, floor);
                float afterFirst, afterSecond, besideFirst, besideSecond;
                after.asFloats(afterFirst, afterSecond);
                beside.asFloats(besideFirst, besideSecond);
                for (int lane = 0; lane < 2; ++lane)
                    ASSERT_EQ(bitsOf(beside.wide[lane]), bitsOf(after.wide[lane]))
                        << floor << " " << in[lane];
                ASSERT_EQ(bitsOf(besideFirst), bitsOf(afterFirst)) << floor << " " << in[0];
                ASSERT_EQ(bitsOf(besideSecond), bitsOf(afterSecond)) << floor << " " << in[1];
            }
        }
    }
}

TEST(ZoAudioPart, DumpsItsFieldsToTheConsole) {
    // The captured console output is cleared first, so only this dump is compared.
    fxplatform::clearConsoleOutput();
    ZoDelayLine line;
    line.setDelaySamples(5);
    line.dump();
    // On the default 32768-slot ring with a 5-sample delay, the read position sits 5 behind the
    // write position: 32762 against 32767.
    EXPECT_EQ(fxplatform::consoleOutput(),
              "-----\n-->ZoAudioPart\t[samplingRate        ] = 44100.000000\n"
              "[delayInMilliSecs    ] = 0.000000\t[delayInSamples      ] = 5\n"
              "[delayLinePos        ] = 32762\t[currentSamplePos    ] = 32767\n");
}

} // namespace
