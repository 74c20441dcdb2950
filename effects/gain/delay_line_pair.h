// gain's two delay lines, one per channel, written together at one index and read each
// at its own delay in whole samples. The length is a power of two, so that every index
// wraps with a mask: any delay, however far out of range, reads inside the lines.
#pragma once

#include <array>

namespace gain {

class DelayLinePair {
public:
    static constexpr int kLength = 1024;

    struct Frame {
        float left;
        float right;
    };

    // Audio thread: silent lines, writing from the start, as a new pair stands.
    void clear() {
        left.fill(0.0f);
        right.fill(0.0f);
        writeIndex = 0;
    }

    // Audio thread: one frame into both lines, then each line read its own number of
    // samples back. Written before it is read, so that a delay of zero gives the frame
    // just written.
    Frame step(Frame in, int delayLeft, int delayRight) {
        const int readLeft = (writeIndex - delayLeft) & kMask;
        const int readRight = (writeIndex - delayRight) & kMask;
        left[writeIndex] = in.left;
        right[writeIndex] = in.right;
        const Frame delayed{left[readLeft], right[readRight]};
        writeIndex = (writeIndex + 1) & kMask;
        return delayed;
    }

private:
    static constexpr int kMask = kLength - 1;

    std::array<float, kLength> left{};
    std::array<float, kLength> right{};
    int writeIndex = 0;
};

} // namespace gain
