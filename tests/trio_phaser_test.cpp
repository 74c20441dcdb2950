// trio's phaser block on its own: its two-stage step against two single stages, and its
// sweep worked out ahead in stretches of any length.

#include "phaser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using trio::Phaser;

namespace {

// Two stages taken in one step keep the same memories and hand on the same output, as
// kept in single precision, as two single stages. The step groups the double-precision
// sums differently, so the two could part only at a rounding tie (about one value in
// 10^8); this fixed set of cases, over the whole range of coefficients and with
// memories of every size, has none, and any slip in the regrouped algebra shows at once.
TEST(TrioPhaser, TwoStagesInOneStepAreTwoSingleStages) {
    std::mt19937 random(20261213);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> octaves(-20.0f, 2.0f);
    for (int i = 0; i < 200000; ++i) {
        // Coefficients from each sweep position the phaser can reach (0 to nearly pi).
        const float position = static_cast<float>(3.14159 * (0.5 + 0.5 * unit(random)));
        const Phaser::Coefficient c = Phaser::Coefficient::at(position);
        const auto value = [&] { return double(unit(random) * std::exp2(octaves(random))); };
        const double u = value();
        double pairIn = static_cast<float>(value()), pairBetween = static_cast<float>(value());
        const double previousOut = static_cast<float>(value());
        double singleIn = pairIn, singleBetween = pairBetween;

        const double pairOut = Phaser::stagePair(u, c, pairIn, pairBetween, previousOut);
        const double first = Phaser::stage(u, c, singleIn, singleBetween);
        const double second = Phaser::stage(first, c, singleBetween, previousOut);

        ASSERT_EQ(pairIn, singleIn) << "case " << i;
        ASSERT_EQ(pairBetween, singleBetween) << "case " << i;
        ASSERT_EQ(static_cast<float>(pairOut), static_cast<float>(second)) << "case " << i;
    }
}

// The coefficients the sweep works out ahead, in stretches of any length, are those of
// one long run: the sweep carries its position and direction from stretch to stretch.
// Over one cycle (1 / (5 x rate) seconds) it turns at its top and comes back to the
// bottom.
TEST(TrioPhaser, SweepWorkedOutAheadInAnyStretchesIsOneSweep) {
    constexpr std::int32_t kCycle = 44100; // rate 0.2: one cycle per second
    Phaser whole, split;
    whole.setSweep(44100.0, 0.4f, 0.2f);
    split.setSweep(44100.0, 0.4f, 0.2f);
    std::vector<Phaser::Coefficient> expected(kCycle), got(kCycle);
    whole.sweepAhead(expected.data(), kCycle);
    for (std::int32_t done = 0, stretch = 1; done < kCycle;
         done += stretch, stretch = stretch % 300 + 7)
        split.sweepAhead(got.data() + done, std::min(stretch, kCycle - done));
    for (std::int32_t i = 0; i < kCycle; ++i) {
        ASSERT_EQ(got[i].c1, expected[i].c1) << i;
        ASSERT_EQ(got[i].c2, expected[i].c2) << i;
        ASSERT_EQ(got[i].stored, expected[i].stored) << i;
    }
    EXPECT_EQ(split.sweepPosition, whole.sweepPosition);
    EXPECT_EQ(split.sweepDirection, whole.sweepDirection);

    // The highest frequency (smallest coefficient) half-way through, the lowest at the
    // ends: 160 Hz and 160 x 2^4 Hz.
    const auto lowest = std::min_element(expected.begin(), expected.end(),
                                         [](auto& a, auto& b) { return a.c1 < b.c1; });
    const auto turn = static_cast<std::int32_t>(lowest - expected.begin());
    EXPECT_NEAR(turn, kCycle / 2, 20);
    const double top = 3.14159265359 * 160.0 * 16.0 / 44100.0;
    EXPECT_NEAR(lowest->c1, (1.0 - top) / (1.0 + top), 2e-3);
    EXPECT_NEAR(expected.back().c1, expected.front().c1, 1e-3);
}

} // namespace
