// The vector layer against the scalar arithmetic each operation stands for, on values
// that reach every rounding case: built once with the processor's own bodies and once
// with the portable ones (FX_SIMD_PORTABLE), which other processors run.
#include "simd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// Compares bit patterns instead of values, so -0.0 and 0.0 differ and NaN equals only an identical
// NaN; the tests need this to catch a wrong zero sign or a rounding off by one unit that == could
// hide.
bool sameBits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Doubles of every kind: ordinary ones at many scales, halfway cases of float rounding,
// subnormals of both widths, zeros of both signs, infinities and NaN.
std::vector<double> doubles() {
    // With float steps of 0x1p-23 near 1, 1.0 + 0x1p-24 lies exactly halfway and must narrow to
    // the even neighbour 1.0, while adding 0x1p-40 lifts it past halfway so it must round up;
    // 0x1p-1060 is a double subnormal that narrows to zero, and 1e300 overflows float to infinity.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.5,
                                  1.0 + 0x1p-24,
                                  1.0 + 0x1p-24 + 0x1p-40,
                                  0x1p-130,
                                  -0x1p-149,
                                  0x1p-1060,
                                  3.4028235e38,
                                  1e300,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    // Fixed seeds make every run and both builds see the same values.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 2000; ++i)
        values.push_back(unit(random) * std::ldexp(1.0, static_cast<int>(random() % 80) - 40));
    return values;
}

TEST(Simd, FloatPairsRoundWidenLoadAndStoreAsScalarCode) {
    const std::vector<double> values = doubles();
    // Consecutive pairs put each value into the first lane once and the second lane once, apart
    // from the two ends.
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        const double a = values[i], b = values[i + 1];
        // static_cast<float> rounds to nearest under the default mode, so the narrowing must match
        // it bit for bit, including on halfway cases and overflow.
        const simd::Floats narrow = simd::narrowed(simd::Double2{a, b});
        ASSERT_TRUE(sameBits(simd::firstOf(narrow), static_cast<float>(a))) << a;
        ASSERT_TRUE(sameBits(simd::secondOf(narrow), static_cast<float>(b))) << b;

        const float fa = static_cast<float>(a), fb = static_cast<float>(b);
        const simd::Double2 wide = simd::widened(simd::floatsOf(fa, fb));
        ASSERT_TRUE(sameBits(wide[0], static_cast<double>(fa)));
        ASSERT_TRUE(sameBits(wide[1], static_cast<double>(fb)));

        // The third element is a sentinel that stays 7.0f only if the store writes exactly two
        // floats.
        float stored[3] = {0.0f, 0.0f, 7.0f};
        simd::storeFloats(stored, simd::floatsOf(fa, fb));
        ASSERT_TRUE(sameBits(stored[0], fa) && sameBits(stored[1], fb));
        ASSERT_EQ(stored[2], 7.0f) << "a store of two floats wrote a third";
        const simd::Double2 loaded = simd::widened(simd::loadFloats(stored));
        ASSERT_TRUE(sameBits(loaded[0], double(fa)) && sameBits(loaded[1], double(fb)));

        // Offsets 7 and 11, wrapped by the modulo near the end, take the second pair from
        // elsewhere in the list, so the interleave is checked on unrelated lanes.
        const float fc = static_cast<float>(values[(i + 7) % values.size()]);
        const float fd = static_cast<float>(values[(i + 11) % values.size()]);
        simd::Double2 firsts, seconds;
        simd::widenedInterleaved(simd::floatsOf(fa, fb), simd::floatsOf(fc, fd), firsts, seconds);
        ASSERT_TRUE(sameBits(firsts[0], double(fa)) && sameBits(firsts[1], double(fc)));
        ASSERT_TRUE(sameBits(seconds[0], double(fb)) && sameBits(seconds[1], double(fd)));
    }
}

TEST(Simd, FlushKeepsWhatIsNotBelowTheFloorAndNaN) {
    const float floor = 1e-15f;
    const float cases[] = {0.0f,   -0.0f,  1e-16f,   -1e-16f,   1e-15f, -1e-15f, 0.5f,  -2.0f,
                           1e-30f, 1e-40f, INFINITY, -INFINITY, NAN,    1e-14f,  3e38f, -1e-20f};
    // All 256 ordered pairs, so every case is tried in both lanes.
    for (float a : cases)
        for (float b : cases) {
            const simd::Floats flushed = simd::flushedBelow(simd::floatsOf(a, b), floor);
            // Only magnitudes strictly below the floor become zero, so ±1e-15f survive; a flushed
            // -1e-16f or -0.0f must come back as +0.0f, which sameBits enforces. NaN fails the
            // comparison and is kept, but is checked with isnan because its payload may differ.
            const auto expected = [&](float v) { return std::fabs(v) < floor ? 0.0f : v; };
            const float x = simd::firstOf(flushed), y = simd::secondOf(flushed);
            EXPECT_TRUE(sameBits(x, expected(a)) || (std::isnan(a) && std::isnan(x))) << a;
            EXPECT_TRUE(sameBits(y, expected(b)) || (std::isnan(b) && std::isnan(y))) << b;
        }
}

TEST(Simd, WholeAndFractionAddUpExactly) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> span(0.0f, 70000.0f);
    // 0.99999994f is the largest float below 1, giving whole 0 and itself as fraction; the random
    // span stays far inside int32 range.
    std::vector<float> values = {0.0f, 0.5f, 1.0f, 0.99999994f, 4095.9998f, 16777215.0f};
    for (int i = 0; i < 5000; ++i)
        values.push_back(span(random));
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        simd::Int2 whole;
        const simd::Floats fraction =
            simd::splitWhole(simd::floatsOf(values[i], values[i + 1]), whole);
        for (int lane = 0; lane < 2; ++lane) {
            const float v = values[i + static_cast<std::size_t>(lane)];
            const float f = lane == 0 ? simd::firstOf(fraction) : simd::secondOf(fraction);
            // The whole part must match truncation toward zero, and the fraction v - trunc(v)
            // exactly.
            ASSERT_EQ(whole[lane], static_cast<std::int32_t>(v)) << v;
            ASSERT_TRUE(sameBits(f, v - std::trunc(v))) << v;
        }
    }
}

TEST(Simd, LaneMasksAnswerWhetherAnyLaneIsSet) {
    EXPECT_FALSE(simd::anyLane(simd::Mask2{0, 0}));
    EXPECT_TRUE(simd::anyLane(simd::Mask2{-1, 0}));
    EXPECT_TRUE(simd::anyLane(simd::Mask2{0, -1}));
    EXPECT_FALSE(simd::anyLane(simd::Int4{0, 0, 0, 0}));
    // Each of the four lanes is set alone, so no lane is ignored.
    for (int lane = 0; lane < 4; ++lane) {
        simd::Int4 mask = {0, 0, 0, 0};
        mask[lane] = -1;
        EXPECT_TRUE(simd::anyLane(mask)) << lane;
    }
}

// The 16-bit lanes of the widest registers: `larger` takes each lane's signed maximum, and
// a comparison's result is found set whichever single lane it sets.
TEST(Simd, SixteenBitLanesTakeTheLargerAndAnswerWhetherAnyIsSet) {
    // The lane count comes from the type's size, so the test follows whatever width WideShorts
    // has.
    constexpr int kLanes = static_cast<int>(sizeof(simd::WideShorts) / sizeof(std::int16_t));
    const std::int16_t values[] = {0, 1, -1, 0x7FFF, -0x8000, 0x5015, 0x7F80, -0x7F80};
    simd::WideShorts a = {}, b = {};
    for (int lane = 0; lane < kLanes; ++lane) {
        a[lane] = values[lane % 8];
        // Because 3 * lane + 1 never equals lane modulo 8, each b lane holds a different value
        // from its a lane.
        b[lane] = values[(lane * 3 + 1) % 8];
    }
    const simd::WideShorts largest = simd::larger(a, b);
    for (int lane = 0; lane < kLanes; ++lane)
        EXPECT_EQ(largest[lane], std::max(a[lane], b[lane])) << lane;

    // No int16_t exceeds 0x7FFF, so this mask must be empty.
    EXPECT_FALSE(simd::anyLane(a > std::int16_t{0x7FFF}));
    for (int lane = 0; lane < kLanes; ++lane) {
        simd::WideShorts one = {};
        one[lane] = 0x7F80;
        // Equality sets the mask for >= but not for >, checked in every lane.
        EXPECT_TRUE(simd::anyLane(one >= std::int16_t{0x7F80})) << lane;
        EXPECT_FALSE(simd::anyLane(one > std::int16_t{0x7F80})) << lane;
    }
}

} // namespace
