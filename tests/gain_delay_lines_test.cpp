// gain's pair of delay lines on their own: each channel read at its own delay, and every
// delay folded into the lines' length.

#include "delay_line_pair.h"

#include <gtest/gtest.h>

using gain::DelayLinePair;

namespace {

// Frames numbered from 1 (left) and their negatives (right), so that a read names the
// frame it found; 0 is the silence the lines start with.
TEST(GainDelayLines, EachChannelReadsItsOwnDelayFoldedIntoTheLength) {
    constexpr int kLength = DelayLinePair::kLength;
    struct Case {
        int delayLeft, delayRight;
        int framesBackLeft, framesBackRight; // what the delays come to
    };
    // clang-format off
    const Case cases[] = {
        {0,           0,               0,           0},           // the frame just written
        {1,           7,               1,           7},
        {kLength - 1, 512,             kLength - 1, 512},         // the oldest frame kept
        {kLength,     kLength + 3,     0,           3},           // a whole length around
        {-1,          -kLength + 5,    kLength - 1, 5},           // behind is far ahead
        {1 << 30,     -(1 << 30) - 2,  0,           kLength - 2},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "delays " << c.delayLeft << ", " << c.delayRight);
        DelayLinePair lines;
        for (int frame = 1; frame <= 3 * kLength; ++frame) {
            const float number = static_cast<float>(frame);
            const DelayLinePair::Frame read =
                lines.step({number, -number}, c.delayLeft, c.delayRight);
            const int left = frame - c.framesBackLeft;
            const int right = frame - c.framesBackRight;
            ASSERT_EQ(read.left, left > 0 ? static_cast<float>(left) : 0.0f) << "frame " << frame;
            ASSERT_EQ(read.right, right > 0 ? -static_cast<float>(right) : 0.0f)
                << "frame " << frame;
        }
    }
}

TEST(GainDelayLines, ClearLeavesNothingOfTheOldFramesInEitherLine) {
    DelayLinePair lines;
    for (int frame = 0; frame < DelayLinePair::kLength; ++frame)
        lines.step({1.0f, 2.0f}, 0, 0);
    lines.clear();
    for (int frame = 1; frame < DelayLinePair::kLength; ++frame) {
        const DelayLinePair::Frame read =
            lines.step({0.0f, 0.0f}, frame, DelayLinePair::kLength - frame);
        ASSERT_EQ(read.left, 0.0f) << "frame " << frame;
        ASSERT_EQ(read.right, 0.0f) << "frame " << frame;
    }
}

} // namespace
