// swirl's sweep and cosine table on their own: the table's shape, where the two sweeps
// turn, and the taps the sweep works out ahead of the audio.

#include "delay_ring.h"
#include "sweep.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using swirl::CosTable;
using swirl::DelayRing;
using swirl::Sweep;

namespace {

TEST(SwirlCosTable, HoldsOneRaisedCosinePeriod) {
    const CosTable& table = CosTable::shared();
    EXPECT_EQ(table[0], 0.0f);
    EXPECT_NEAR(table[128], 0.5f, 1e-5f);
    EXPECT_NEAR(table[256], 1.0f, 1e-9f);
    EXPECT_NEAR(table[511], 3.8e-5f, 1e-6f);
    EXPECT_NEAR(table[512], table[0], 1e-6f) << "the guard entry continues the period";
}

TEST(SwirlCosTable, IsOneTableWhicheverThreadAsksFirst) {
    std::vector<const CosTable*> seen(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&seen, t] { seen[t] = &CosTable::shared(); });
    for (auto& thread : threads)
        thread.join();
    for (const CosTable* table : seen)
        EXPECT_EQ(table, &CosTable::shared());
}

Sweep sweepBetween(float bottom, float top) {
    Sweep s;
    s.minPosition = bottom;
    s.maxPosition = top;
    s.position = bottom;
    s.setRates(0.015f);
    return s;
}

TEST(SwirlSweep, TriangleOvershootsEachBoundByLessThanOneStep) {
    Sweep s = sweepBetween(0.1f, 0.2f);
    s.triangleStep = -s.triangleRate; // arriving at the bottom
    float highest = s.position, lowest = s.position;
    for (int i = 0; i < 20000; ++i) { // one and a half sweeps
        s.stepTriangle();
        highest = std::max(highest, s.position);
        lowest = std::min(lowest, s.position);
    }
    EXPECT_GT(highest, s.maxPosition);
    EXPECT_LT(highest, s.maxPosition + s.triangleRate);
    EXPECT_GT(lowest, s.minPosition - s.triangleRate);
}

TEST(SwirlSweep, TriangleWithoutRangeStandsStill) {
    Sweep s = sweepBetween(0.1f, 0.1f);
    s.position = 0.3f; // left there by an earlier, wider sweep
    for (int i = 0; i < 10; ++i)
        s.stepTriangle();
    EXPECT_EQ(s.position, 0.3f);
}

TEST(SwirlSweep, CosinePhaseTurnsAtTheEndsOfTheTable) {
    const CosTable& table = CosTable::shared();
    for (bool whole : {false, true}) {
        Sweep s = sweepBetween(0.01f, 0.21f);
        s.sinePhase = 0.0f;
        float highest = 0.0f, lowest = 1000.0f;
        for (int i = 0; i < 40000; ++i) {
            if (whole)
                s.stepCosine<true>(table);
            else
                s.stepCosine<false>(table);
            highest = std::max(highest, s.sinePhase);
            if (i > 100) lowest = std::min(lowest, s.sinePhase);
            ASSERT_GE(s.position, s.minPosition);
            ASSERT_LE(s.position, s.maxPosition);
        }
        EXPECT_NEAR(highest, whole ? 511.0f : 510.0f, s.sineRate + 1e-3f);
        EXPECT_NEAR(lowest, 1.0f, s.sineRate + 1e-3f);
    }
}

TEST(SwirlSweep, InterpolatingStepStaysInsideTheTableAfterTheWholeStepWentFurther) {
    // The whole-entry sweep turns at 511, the interpolating one reads the entry after the
    // phase: a host that switches paths there reads the guard entry, not past the table.
    Sweep s = sweepBetween(0.01f, 0.21f);
    s.sinePhase = 511.0f + s.sineRate * 0.5f;
    s.sineStep = s.sineRate;
    s.stepCosine<false>(CosTable::shared());
    EXPECT_LT(s.sinePhase, 511.05f);
    EXPECT_NEAR(s.position, s.minPosition, 1e-3f);
}

// The sweep's rule, one sample at a time: the countdown runs out, then the sweep moves
// on every second sample; each sample reads at the delay of the position after its move.
template <Sweep::Shape kShape, class Tap>
std::vector<Tap> tapsSampleBySample(Sweep& s, int frames) {
    std::vector<Tap> taps;
    for (int n = 0; n < frames; ++n) {
        if (s.countdown > 0) {
            --s.countdown;
        } else {
            s.step<kShape>(CosTable::shared());
            s.countdown = 1;
        }
        taps.push_back(Tap::at(Sweep::delayAt(s.position)));
    }
    return taps;
}

template <Sweep::Shape kShape, class Tap>
std::vector<Tap> tapsInStretches(Sweep& s, const std::vector<int>& stretches) {
    std::vector<Tap> taps;
    for (int frames : stretches) {
        std::vector<Tap> stretch(static_cast<std::size_t>(frames));
        s.tapsAhead<kShape>(stretch.data(), frames, CosTable::shared());
        taps.insert(taps.end(), stretch.begin(), stretch.end());
    }
    return taps;
}

bool sameTap(DelayRing::Tap a, DelayRing::Tap b) {
    return a.whole == b.whole && a.furtherWeight == b.furtherWeight;
}
bool sameTap(DelayRing::WholeTap a, DelayRing::WholeTap b) {
    return a.whole == b.whole;
}

// Stretches of odd and even lengths, so that moves fall on either sample of a stretch
// and a pair straddles its end; together long enough for the sweeps to turn at both ends.
template <Sweep::Shape kShape, class Tap> void expectTapsAheadAsSampleBySample() {
    const std::vector<int> stretches = {1, 2, 3, 128, 7, 64, 127, 5000, 1, 1, 999, 30001, 128};
    int frames = 0;
    for (int stretch : stretches)
        frames += stretch;
    for (int countdown : {Sweep::kFirstMoveAfter, 0, 1, 2, 3, 64, 129}) {
        SCOPED_TRACE(countdown);
        Sweep ahead = sweepBetween(0.01f, 0.21f);
        ahead.restart();
        ahead.countdown = countdown;
        Sweep bySample = ahead;
        const std::vector<Tap> expected = tapsSampleBySample<kShape, Tap>(bySample, frames);
        const std::vector<Tap> taps = tapsInStretches<kShape, Tap>(ahead, stretches);
        ASSERT_EQ(taps.size(), expected.size());
        for (std::size_t n = 0; n < taps.size(); ++n)
            ASSERT_TRUE(sameTap(taps[n], expected[n])) << "sample " << n;
        EXPECT_EQ(ahead.countdown, bySample.countdown);
        EXPECT_EQ(ahead.position, bySample.position);
        EXPECT_EQ(ahead.sinePhase, bySample.sinePhase);
        EXPECT_EQ(ahead.triangleStep, bySample.triangleStep);
        EXPECT_EQ(ahead.sineStep, bySample.sineStep);
    }
}

TEST(SwirlSweep, TapsWorkedOutAheadAreThoseOfTheSampleBySampleRule) {
    using Shape = Sweep::Shape;
    {
        SCOPED_TRACE("triangle, between slots");
        expectTapsAheadAsSampleBySample<Shape::kTriangle, DelayRing::Tap>();
    }
    {
        SCOPED_TRACE("triangle, whole slots");
        expectTapsAheadAsSampleBySample<Shape::kTriangle, DelayRing::WholeTap>();
    }
    {
        SCOPED_TRACE("cosine between entries, between slots");
        expectTapsAheadAsSampleBySample<Shape::kCosineInterpolated, DelayRing::Tap>();
    }
    {
        SCOPED_TRACE("cosine at whole entries, whole slots");
        expectTapsAheadAsSampleBySample<Shape::kCosineWhole, DelayRing::WholeTap>();
    }
}

} // namespace
