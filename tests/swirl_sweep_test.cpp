// swirl's sweep, cosine table and delay ring on their own: the table's shape, where the
// two sweeps turn, the taps the sweep works out ahead of the audio, and the ring's
// two-sample step against its one-sample step.

#include "delay_ring.h"
#include "sweep.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <type_traits>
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

// The moves that movesWithoutTurn counts from `s` take no turn: each starts strictly
// between the bounds, and they go the same with the test for a turn as without it.
template <Sweep::Shape kShape>
void expectCountedMovesTurnFree(const Sweep& s, int atLeast, int atMost) {
    constexpr bool kTriangle = kShape == Sweep::Shape::kTriangle;
    const int count = s.movesWithoutTurn<kShape>();
    EXPECT_GE(count, atLeast);
    EXPECT_LE(count, atMost);
    const float bottom = kTriangle ? s.minPosition : Sweep::kPhaseBottom;
    const float top = kTriangle                              ? s.maxPosition
                      : kShape == Sweep::Shape::kCosineWhole ? Sweep::kPhaseTopWhole
                                                             : Sweep::kPhaseTopInterpolated;
    Sweep tested = s, untested = s;
    for (int m = 0; m < count; ++m) {
        const float start = kTriangle ? tested.position : tested.sinePhase;
        ASSERT_GT(start, bottom) << "move " << m;
        ASSERT_LT(start, top) << "move " << m;
        tested.walk<kShape, true>();
        untested.walk<kShape, false>();
    }
    EXPECT_EQ(tested.position, untested.position);
    EXPECT_EQ(tested.sinePhase, untested.sinePhase);
    EXPECT_EQ(tested.triangleStep, s.triangleStep);
    EXPECT_EQ(tested.sineStep, s.sineStep);
}

// Far from a bound the count of turn-free moves is nearly all the room there is; near
// one it is the few moves left; at a bound, or past one, it is 0.
TEST(SwirlSweep, MovesCountedAsTurnFreeTakeNoTurn) {
    using Shape = Sweep::Shape;
    const struct {
        const char* name;
        Shape shape;
        float at;            // the phase or the position
        bool upward;         // the step's direction
        int atLeast, atMost; // the count expected
    } cases[] = {
        {"cosine, mid-table", Shape::kCosineInterpolated, 255.0f, true, 6550, 6620},
        {"cosine, mid-table, down", Shape::kCosineInterpolated, 255.0f, false, 6550, 6590},
        {"cosine, near the top", Shape::kCosineInterpolated, 509.9f, true, 1, 3},
        {"cosine, at the top", Shape::kCosineInterpolated, 510.0f, true, 0, 0},
        {"cosine, past the top", Shape::kCosineInterpolated, 510.02f, true, 0, 0},
        {"cosine, near the bottom", Shape::kCosineInterpolated, 1.05f, false, 1, 2},
        {"cosine, at the bottom", Shape::kCosineInterpolated, 1.0f, true, 0, 0},
        {"cosine whole, turning one entry higher", Shape::kCosineWhole, 510.5f, true, 11, 13},
        {"triangle, mid-sweep", Shape::kTriangle, 0.11f, true, 3250, 3320},
        {"triangle, near the bottom", Shape::kTriangle, 0.01004f, false, 1, 2},
        {"triangle, at the top", Shape::kTriangle, 0.21f, true, 0, 0},
        {"triangle, past the top", Shape::kTriangle, 0.2101f, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sweep s = sweepBetween(0.01f, 0.21f);
        s.restart();
        if (c.shape == Shape::kTriangle) {
            s.position = c.at;
            s.triangleStep = c.upward ? s.triangleRate : -s.triangleRate;
        } else {
            s.sinePhase = c.at;
            s.sineStep = c.upward ? s.sineRate : -s.sineRate;
        }
        switch (c.shape) {
        case Shape::kTriangle:
            expectCountedMovesTurnFree<Shape::kTriangle>(s, c.atLeast, c.atMost);
            break;
        case Shape::kCosineInterpolated:
            expectCountedMovesTurnFree<Shape::kCosineInterpolated>(s, c.atLeast, c.atMost);
            break;
        case Shape::kCosineWhole:
            expectCountedMovesTurnFree<Shape::kCosineWhole>(s, c.atLeast, c.atMost);
            break;
        }
    }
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

// Rows as long as the longest stretch below.
constexpr int kLongestStretch = 30001;
template <class Tap>
using RowOf =
    std::conditional_t<std::is_same_v<Tap, DelayRing::Tap>, DelayRing::PairedTaps<kLongestStretch>,
                       DelayRing::WholeTaps<kLongestStretch>>;

template <Sweep::Shape kShape, class Tap>
std::vector<Tap> tapsInStretches(Sweep& s, const std::vector<int>& stretches) {
    std::vector<Tap> taps;
    const auto row = std::make_unique<RowOf<Tap>>();
    for (int frames : stretches) {
        s.tapsAhead<kShape>(*row, frames, CosTable::shared());
        for (int n = 0; n < frames; ++n)
            taps.push_back((*row)[n]);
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
// Then the effect's stretches, mostly full ones, through several turns at each end, so
// that turns come inside stretches that began far from one.
std::vector<std::vector<int>> stretchRuns() {
    std::vector<int> effectLike;
    for (int i = 0; i < 600; ++i)
        effectLike.push_back(i % 9 == 4 ? 127 : 128);
    return {{1, 2, 3, 128, 7, 64, 127, 5000, 1, 1, 999, kLongestStretch, 128}, effectLike};
}

template <Sweep::Shape kShape, class Tap> void expectTapsAheadAsSampleBySample() {
    for (const std::vector<int>& stretches : stretchRuns()) {
        SCOPED_TRACE(stretches.size() == 600 ? "the effect's stretches" : "odd and even stretches");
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

// A ring whose every slot holds a value of its own, each written twice as the ring
// writes it.
std::unique_ptr<DelayRing> filledRing() {
    auto ring = std::make_unique<DelayRing>();
    for (int i = 0; i < DelayRing::kLength; ++i)
        ring->write(i, 0.001f * static_cast<float>(i % 997) - 0.37f * static_cast<float>(i % 5));
    return ring;
}

// Every slot the ring's reads can reach: each sample's newer copy, and the older copies
// that reads reaching back across the start of the ring find.
std::vector<float> readableSlots(const DelayRing& ring) {
    std::vector<float> slots;
    for (int i = 0; i < DelayRing::kLength; ++i)
        slots.push_back(ring.read(i, DelayRing::WholeTap{0}));
    for (int back = 1; back < DelayRing::kLength; ++back)
        slots.push_back(ring.read(0, DelayRing::WholeTap{back}));
    return slots;
}

// Two samples that read at the same delay, in one step, read and write exactly what the
// one-sample steps do one after the other: at the start of the ring (reads reaching back
// across it), in its middle and at the last place a pair fits; for the shortest tap at
// which the second sample reads none of the first one's slot, for short taps of either
// parity (read from the pairs as they were written) and for longer ones, up to the
// longest the sweep reaches; and for the long ones also in the steps that take every tap
// as reaching back far.
TEST(SwirlDelayRing, TwoSamplesInOneStepAreTwoOneSampleSteps) {
    using Reach = DelayRing::Reach;
    const auto start = filledRing();
    const DelayRing::Tap taps[] = {
        {2, 0.0},
        {3, 0.33999999999999986},
        {6, 0.5},
        {7, 0.75},
        {DelayRing::kWrittenLongBefore - 1, 0.125},
        {DelayRing::kWrittenLongBefore, 0.6600000000000001},
        {331, 0.99900000000002365},
    };
    for (int at : {0, 1, 5, 20000, DelayRing::kLength - 2}) {
        for (const DelayRing::Tap tap : taps) {
            for (Reach reach : {Reach::kAny, Reach::kLongBefore}) {
                if (reach == Reach::kLongBefore && tap.whole < DelayRing::kWrittenLongBefore)
                    continue;
                SCOPED_TRACE(testing::Message()
                             << "at " << at << ", tap " << tap.whole << " + " << tap.furtherWeight
                             << (reach == Reach::kLongBefore ? ", known to reach back far" : ""));
                auto single = std::make_unique<DelayRing>(*start);
                auto paired = std::make_unique<DelayRing>(*start);
                const float first = 0.25f, second = -0.125f;
                const double firstRead = single->read(at, tap);
                single->write(at, first);
                const double secondRead = single->read(at + 1, tap);
                single->write(at + 1, second);

                const DelayRing::Pair reads = reach == Reach::kAny
                                                  ? paired->readTwo<Reach::kAny>(at, tap)
                                                  : paired->readTwo<Reach::kLongBefore>(at, tap);
                paired->writeTwo(at, simd::floatsOf(first, second));
                EXPECT_EQ(reads[0], firstRead);
                EXPECT_EQ(reads[1], secondRead);
                EXPECT_EQ(readableSlots(*paired), readableSlots(*single));
            }
        }
    }
}

// Two samples go in one step only from kShortestPairedTap places back, where the second
// reads none of the first one's slot, and where their slots do not straddle the end of
// the ring; taps known to reach back far are not looked at.
TEST(SwirlDelayRing, TakesTwoOnlyFarEnoughBackAndWhereTheyDoNotWrap) {
    using Reach = DelayRing::Reach;
    constexpr int kLast = DelayRing::kLength - 1;
    constexpr int kShortest = DelayRing::kShortestPairedTap;
    static_assert(kShortest >= 2 && kShortest <= DelayRing::kWrittenLongBefore);
    const struct {
        int after, whole;
        bool takes;
    } cases[] = {
        {0, kShortest, true},
        {0, kShortest - 1, false},
        {0, 1, false},
        {kLast - 2, kShortest, true},
        {kLast - 1, kShortest, false},
        {kLast, 300, false},
        {-1, 331, true},
        {-1, 2, false},
    };
    for (const auto& c : cases) {
        const DelayRing::Tap tap{c.whole, 0.5};
        EXPECT_EQ(DelayRing::takesTwoAfter<Reach::kAny>(c.after, tap), c.takes)
            << "after " << c.after << ", " << c.whole << " samples back";
        if (c.whole >= DelayRing::kWrittenLongBefore) {
            EXPECT_EQ(DelayRing::takesTwoAfter<Reach::kLongBefore>(c.after, tap), c.takes)
                << "after " << c.after << ", known to reach back far";
        }
    }
}

// The taps of two moves set at once are each delay's Tap::at, for the two samples of its
// pair, whether the stretch begins with a pair or with the second sample of one; the row
// keeps the fewest whole samples of all its taps, those set one at a time included.
TEST(SwirlDelayRing, TwoMovesTapsAreEachDelaysTap) {
    const DelayRing::Pair delays[] = {{13.0, 13.5},
                                      {6.66, 19.98},
                                      {331.99999999999994, 7.9999999999999991},
                                      {100.0, 100.00000000001}};
    for (int firstMove : {0, 1}) {
        SCOPED_TRACE(firstMove);
        DelayRing::PairedTaps<32> row;
        row.start(firstMove);
        EXPECT_EQ(row.startsAlone(), firstMove == 1);
        if (firstMove == 1) row.set(0, DelayRing::Tap{9, 0.5});
        int next = 0;
        EXPECT_EQ(row.setTwoMovesUpTo(firstMove, firstMove + 17, [&] { return delays[next++]; }),
                  firstMove + 16);
        for (int k = 0; k < 4; ++k) {
            for (int lane = 0; lane < 2; ++lane) {
                const DelayRing::Tap expected = DelayRing::Tap::at(delays[k][lane]);
                for (int sample : {0, 1}) {
                    const DelayRing::Tap tap = row[firstMove + 4 * k + 2 * lane + sample];
                    EXPECT_EQ(tap.whole, expected.whole) << delays[k][lane];
                    EXPECT_EQ(tap.furtherWeight, expected.furtherWeight) << delays[k][lane];
                }
            }
        }
        EXPECT_EQ(row.shortest(), 6);
        row.set(firstMove + 16, DelayRing::Tap{4, 0.25});
        EXPECT_EQ(row.shortest(), 4);
        row.start(firstMove);
        row.set(0, DelayRing::Tap{12, 0.0});
        EXPECT_EQ(row.shortest(), 12) << "a new stretch forgets the taps before it";
    }
}

} // namespace
