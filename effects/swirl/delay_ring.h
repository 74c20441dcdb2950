// swirl's delay memory: one second of samples at 44100 Hz in a ring. The slot at the
// write index holds the newest sample; the slot d places behind it holds the sample
// written d samples earlier. Reads reach back across the end of the ring.
#pragma once

#include <cstring>

namespace swirl {

class DelayRing {
public:
    static constexpr int kLength = 44100;

    // A delay in samples, 0 to kLength - 1, split into whole samples and the part of a
    // sample beyond them, for a read between two slots. The delay, that part and the
    // rest of the sample are exact in double precision (a float position times 333 needs
    // 33 bits), so the whole samples are those of the true product.
    struct Tap {
        int whole;
        double furtherWeight; // the part of a sample beyond `whole`

        static Tap at(double delay) {
            const int whole = static_cast<int>(delay);
            return {whole, delay - static_cast<double>(whole)};
        }
    };

    // The same delay truncated to whole samples, for a read of one slot.
    struct WholeTap {
        int whole;

        static WholeTap at(double delay) { return {static_cast<int>(delay)}; }
    };

    void clear() { std::memset(slots, 0, sizeof slots); }

    static int next(int index) { return index + 1 == kLength ? 0 : index + 1; }

    // Every sample is kept twice, a ring's length apart, so that a read reaching back
    // across the start of the ring finds its slots side by side, without wrapping.
    void write(int writeIndex, float value) {
        slots[writeIndex] = value;
        slots[writeIndex + kLength] = value;
    }

    // Interpolated between the slot `tap.whole` places back and the one before it, each
    // weighted by how near the delay lies to it.
    double read(int writeIndex, Tap tap) const {
        const float* nearer = slots + kLength + writeIndex - tap.whole;
        return tap.furtherWeight * nearer[-1] + (1.0 - tap.furtherWeight) * nearer[0];
    }

    // The slot `tap.whole` places back.
    float read(int writeIndex, WholeTap tap) const {
        return slots[kLength + writeIndex - tap.whole];
    }

private:
    float slots[2 * kLength];
};

} // namespace swirl
