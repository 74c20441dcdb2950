// swirl's delay memory: one second of samples at 44100 Hz in a ring. The slot at the
// write index holds the newest sample; the slot d places behind it holds the sample
// written d samples earlier. Reads reach back across the end of the ring. Two
// neighbouring samples that read at the same delay can be read and written in one step,
// each lane exactly as the one-sample step gives it, where neither reads what the other
// writes.
#pragma once

#include "simd.h"

#include <cstring>

namespace swirl {

class DelayRing {
public:
    static constexpr int kLength = 44100;

    using Pair = simd::Double2;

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

    // A stretch's taps between slots, for a sweep that moves on every second sample: one
    // tap for each pair of samples that share it, `kCapacity` samples at most. The pairs
    // are lined up with the moves, so the first sample stands alone, the second of pair
    // 0, when the move before it fell on the sample before the stretch. The whole samples
    // and the parts beyond them are kept in rows of their own, so that two moves' taps
    // store together. The row keeps the fewest whole samples any of its taps reaches
    // back, for the reads to choose their steps by.
    template <int kCapacity> class PairedTaps {
    public:
        using Entry = Tap;
        static constexpr bool kTakesTwoMoves = true;

        // A new stretch, whose first move falls on sample `firstMove` or on a later one
        // two, four, ... samples on.
        void start(int firstMove) {
            alone = static_cast<unsigned>(firstMove) % 2;
            fewest = kLength;
        }

        // Whether sample 0 stands alone: the second of a pair begun before the stretch.
        bool startsAlone() const { return alone != 0; }

        // The tap of pair k, which holds samples 2k and 2k + 1, one earlier where sample 0
        // stands alone.
        Tap pair(int k) const { return {whole[k], furtherWeight[k]}; }

        // Sample n's tap.
        Tap operator[](int n) const { return pair(pairOf(n)); }

        // The fewest whole samples any tap set since the start reaches back.
        int shortest() const { return fewest; }

        void set(int n, Tap tap) {
            whole[pairOf(n)] = tap.whole;
            furtherWeight[pairOf(n)] = tap.furtherWeight;
            fewest = tap.whole < fewest ? tap.whole : fewest;
        }

        // The taps of two moves at a time from sample n on (n opens a pair) up to sample
        // `end`, each as Tap::at makes it from its delay: `delays()` gives the delays of
        // the next two moves, the first for two samples, then the second for two.
        // Returns the sample after the last one set.
        template <class Delays> int setTwoMovesUpTo(int n, int end, Delays delays) {
            int* wholeAt = whole + pairOf(n);
            double* furtherAt = furtherWeight + pairOf(n);
            Pair lowest = {double(fewest), double(fewest)};
            const int fours = end > n ? (end - n) / 4 : 0;
            for (int k = 0; k < fours; ++k) {
                const Pair next = delays();
                const auto wholes = __builtin_convertvector(next, simd::Int2);
                const Pair further = next - __builtin_convertvector(wholes, Pair);
                std::memcpy(wholeAt, &wholes, sizeof wholes);
                std::memcpy(furtherAt, &further, sizeof further);
                wholeAt += 2;
                furtherAt += 2;
                lowest = next < lowest ? next : lowest;
            }
            // The whole samples of the lowest delay are the fewest: truncation keeps order.
            fewest = static_cast<int>(lowest[0] < lowest[1] ? lowest[0] : lowest[1]);
            return n + 4 * fours;
        }

    private:
        static constexpr int kPairs = kCapacity / 2 + 1;

        int pairOf(int n) const { return static_cast<int>((static_cast<unsigned>(n) + alone) / 2); }

        unsigned alone = 0;
        int fewest = kLength;
        int whole[kPairs];
        double furtherWeight[kPairs];
    };

    // A stretch's whole-slot taps, one per sample.
    template <int kCapacity> class WholeTaps {
    public:
        using Entry = WholeTap;
        static constexpr bool kTakesTwoMoves = false;

        void start(int) {}
        WholeTap operator[](int n) const { return {whole[n]}; }
        void set(int n, WholeTap tap) { whole[n] = tap.whole; }

    private:
        int whole[kCapacity];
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

    // Two samples that read at the same tap go in one step from this many places back.
    // From 2 places back the second sample reads none of the first one's slot; nearer
    // than 6, though, each step waits on the ring writes of the one or two steps before
    // it, and two one-sample steps take less time.
    static constexpr int kShortestPairedTap = 6;
    // From this many places back, the slots that two samples read in one step were
    // written long enough before to be in the cache.
    static constexpr int kWrittenLongBefore = 10;

    // How far back the taps of the two-sample steps are known to reach: any distance, or
    // at least kWrittenLongBefore places, where the steps need not look at each tap.
    enum class Reach { kAny, kLongBefore };

    // Whether the two samples after `writeIndex`, both reading at `tap`, go in one step:
    // the tap reaches back at least kShortestPairedTap places, and the two slots do not
    // straddle the end of the ring.
    template <Reach kReach> static bool takesTwoAfter(int writeIndex, Tap tap) {
        const bool farEnough = kReach == Reach::kLongBefore || tap.whole >= kShortestPairedTap;
        return farEnough && writeIndex + 2 < kLength;
    }

    // Two samples written at `writeIndex` and the slot after it, which must not wrap:
    // their values, in order.
    void writeTwo(int writeIndex, simd::Floats values) {
        simd::storeFloats(slots + writeIndex, values);
        simd::storeFloats(slots + writeIndex + kLength, values);
    }

    // `read` for two samples at `writeIndex` and the slot after it (which must not wrap),
    // both at `tap`, read before either is written: the second sample's slots are the
    // first one's, one place on. Where the tap reaches back at least 2 places, these are
    // the reads of two one-sample steps, the first sample written between them.
    //
    // A load of two slots that two writeTwo calls wrote waits until both stores have
    // reached the cache, which takes far longer than a load of what one store wrote. A
    // short tap reads slots written a few steps before, still on their way, so it loads
    // whole pairs as the steps since the last single step wrote them (lined up with the
    // pair at `writeIndex`) and takes its slots from those.
    template <Reach kReach> Pair readTwo(int writeIndex, Tap tap) const {
        const float* nearer = slots + kLength + writeIndex - tap.whole;
        Pair further, nearest;
        if (kReach == Reach::kLongBefore || tap.whole >= kWrittenLongBefore) [[likely]] {
            further = simd::widened(simd::loadFloats(nearer - 1));
            nearest = simd::widened(simd::loadFloats(nearer));
        } else if (tap.whole % 2 == 0) { // `nearer` is the first slot of a pair
            const Pair before = simd::widened(simd::loadFloats(nearer - 2));
            nearest = simd::widened(simd::loadFloats(nearer));
            further = __builtin_shufflevector(before, nearest, 1, 2);
        } else { // `nearer` is the second slot of a pair
            further = simd::widened(simd::loadFloats(nearer - 1));
            const Pair after = simd::widened(simd::loadFloats(nearer + 1));
            nearest = __builtin_shufflevector(further, after, 1, 2);
        }
        const Pair weight = {tap.furtherWeight, tap.furtherWeight};
        return weight * further + (1.0 - weight) * nearest;
    }

private:
    float slots[2 * kLength];
};

} // namespace swirl
