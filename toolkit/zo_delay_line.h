// The toolkit's delay lines: ZoDelayLine delays by whole samples, ZoModDelayLine by a
// fractional delay that may change every sample, read with linear interpolation.
//
// The ring is a power of two (positions are reduced with one bitwise and, so they never
// leave it), allocated in the constructor and only ever grown, never shrunk. Growing
// allocates, so effects size their rings from sampleRateChanged for the longest delay
// their parameters can ask, and set delays from parameters with setDelayInRing, which
// never grows the ring.
#pragma once

#include "zo_audio_part.h"
#include "zo_grown_ring.h"
#include "zo_pair.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>

namespace zo {

// The size of ring that holds a delay of n samples: the smallest power of two strictly
// greater than n, at least 128 and at most 262144.
constexpr std::int32_t ringSizeFor(std::int32_t n) {
    std::int32_t size = 128;
    while (size <= n && size < 262144)
        size *= 2;
    return size;
}

// A count of samples truncated toward zero, for any value: NaN gives 0 and values
// beyond what a ring can tell apart are held at +-2^30 (positions wrap modulo the ring
// anyway), so the conversion never overflows.
inline std::int32_t wholeSamples(double samples) {
    if (!(samples == samples)) return 0;
    constexpr double kLimit = 1073741824.0;
    if (samples >= kLimit) return static_cast<std::int32_t>(kLimit);
    if (samples <= -kLimit) return -static_cast<std::int32_t>(kLimit);
    return static_cast<std::int32_t>(samples);
}

// A delay in milliseconds as whole samples at `rate`, at least 1: what the effects size
// their rings by and set their delays to, alike on every thread.
inline std::int32_t delaySamplesAt(float rate, double ms) {
    const std::int32_t samples = wholeSamples(double(rate) * ms * 0.001);
    return samples > 0 ? samples : 1;
}

// floor() for values well inside the int32 range, without a library call.
inline std::int32_t floorToInt(double value) {
    const auto truncated = static_cast<std::int32_t>(value);
    return value < truncated ? truncated - 1 : truncated;
}

// The ring slot n places behind a position, for any n (wrapping arithmetic, never an
// overflow).
inline std::int32_t slotBehind(std::int32_t position, std::int32_t n, std::int32_t mask) {
    return static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(position) - static_cast<std::uint32_t>(n)) &
        static_cast<std::uint32_t>(mask));
}

// A ring's slot at a position already reduced to the ring (never negative), indexed
// without widening a signed position.
inline float& at(float* ring, std::int32_t position) {
    return ring[static_cast<std::uint32_t>(position)];
}

// Every prime from 3 to 65537, ascending (6542 entries), built once per module.
inline const std::array<std::int32_t, 6542>& primeTable() {
    static const auto table = [] {
        constexpr int kLast = 65537;
        std::array<bool, kLast + 1> composite{};
        std::array<std::int32_t, 6542> primes{};
        std::size_t count = 0;
        for (int n = 2; n <= kLast; ++n) {
            if (composite[n]) continue;
            if (n > 2 && count < primes.size()) primes[count++] = n;
            for (long m = static_cast<long>(n) * n; m <= kLast; m += n)
                composite[static_cast<std::size_t>(m)] = true;
        }
        return primes;
    }();
    return table;
}

class ZoDelayLine : public ZoAudioPart {
public:
    static constexpr std::int32_t kLargestRing = 262144;

    // Construction. A ring of 32768 samples, cleared.
    ZoDelayLine() { allocate(28800); }
    ~ZoDelayLine() { delete[] buffer; }
    ZoDelayLine(const ZoDelayLine&) = delete;
    ZoDelayLine& operator=(const ZoDelayLine&) = delete;

    // Construction and the effect's processing state (suspend, sample-rate changes).
    void reset() override { clear(); }
    // The ring silent, in the size it has, with no delay and both positions at slot 0, as
    // construction leaves them (reset keeps the delay and the positions).
    void restart() override {
        clear();
        delayInMilliSecs = 0.0f;
        delayInSamples = 0;
        delayLinePos = 0;
        currentSamplePos = 0;
    }
    void recalc() override {}
    void dump() override {
        dumpHeader("-->ZoAudioPart");
        debugPrint("\n");
        dumpField("delayInMilliSecs", static_cast<double>(delayInMilliSecs));
        debugPrint("\t");
        dumpField("delayInSamples", delayInSamples);
        debugPrint("\n");
        dumpField("delayLinePos", delayLinePos);
        debugPrint("\t");
        dumpField("currentSamplePos", currentSamplePos);
        debugPrint("\n");
    }
    // Rounds the delay up to a prime (a delay above the largest prime, 65537, stays as
    // it is) and restarts the positions; may allocate, as setDelaySamples.
    virtual void applyPrimeDelay() {
        const auto& primes = primeTable();
        const auto prime = std::lower_bound(primes.begin(), primes.end(), delayInSamples);
        if (prime != primes.end()) delayInSamples = *prime;
        if (delayInSamples > bufferSize) allocate(delayInSamples);
        restartPositions();
    }

    void clear() {
        if (buffer) std::fill(buffer, buffer + bufferSize, 0.0f);
    }

    // Only where the effect may allocate (construction, or a change applied while it is
    // suspended): allocates when the ring must grow. Makes the ring hold a delay of
    // minSamples: a larger, cleared ring replaces a smaller one. When memory runs out the
    // old ring stays.
    void allocate(std::int32_t minSamples) {
        const std::int32_t size = ringSizeFor(minSamples);
        if (size <= bufferSize) return;
        float* grown = new (std::nothrow) float[static_cast<std::size_t>(size) + 2];
        if (!grown) return;
        std::fill(grown, grown + size + 2, 0.0f);
        delete[] buffer;
        buffer = grown;
        bufferSize = size;
        mask = size - 1;
        growth.haveRing(size);
    }
    // A host thread, for a rate change made while the effect is suspended: makes the ring
    // that allocate(minSamples) would, for takeGrownRing to swap in.
    void offerRingFor(std::int32_t minSamples) {
        const std::int32_t size = ringSizeFor(minSamples);
        growth.offer(size, static_cast<std::size_t>(size) + 2);
    }
    // Processing state, never allocating: takes up the ring offered last, where it is
    // larger than this one, as allocate would have made it.
    void takeGrownRing() {
        growth.takeInto(buffer, bufferSize);
        mask = bufferSize - 1;
    }
    // Whether the constructor got its ring; an effect without one must not be handed out.
    bool isAllocated() const { return buffer != nullptr; }

    // Where allocating is allowed (see allocate). A delay of n whole samples, from the
    // next tick on; the ring grows if it is too short for n.
    void setDelaySamples(std::int32_t n) {
        if (n > bufferSize) allocate(n);
        delayInSamples = n;
        restartPositions();
    }
    // Processing state: the same without growing the ring, so never allocating. A ring
    // that setDelaySamples would have grown for n missed its growth (a rate raised while
    // the effect ran, or memory that ran out): the delay is held to the longest the ring
    // holds. Past the largest ring the delay wraps around it, as with setDelaySamples.
    void setDelayInRing(std::int32_t n) {
        if (ringSizeFor(n) > bufferSize) n = bufferSize - 1;
        delayInSamples = n;
        restartPositions();
    }
    void setDelayMs(float ms) {
        delayInMilliSecs = ms;
        setDelaySamples(wholeSamples(static_cast<double>(ms) / getMsPerSample()));
    }

    // The input of delayInSamples samples earlier.
    float tick(float x) {
        Cursor c = cursor();
        const float y = c.tick(x);
        keep(c);
        return y;
    }

    // The ring and its positions as locals of an effect's sample loop. The read position
    // is taken from the write position and the delay, which stays right after the ring
    // has grown under them.
    struct Cursor {
        float* ring;
        std::int32_t mask;
        std::int32_t write;
        std::int32_t read;

        float tick(float x) {
            write = (write + 1) & mask;
            read = (read + 1) & mask;
            at(ring, write) = x;
            return at(ring, read);
        }
    };
    Cursor cursor() const {
        return {buffer, mask, currentSamplePos, slotBehind(currentSamplePos, delayInSamples, mask)};
    }
    void keep(const Cursor& c) {
        currentSamplePos = c.write;
        delayLinePos = c.read;
    }

    std::int32_t size() const { return bufferSize; }
    const float* ring() const { return buffer; }

    float delayInMilliSecs = 0.0f;
    std::int32_t delayInSamples = 0;
    std::int32_t delayLinePos = 0;     // read position
    std::int32_t currentSamplePos = 0; // write position

protected:
    // The write position one slot before slot 0, the read position delayInSamples behind.
    void restartPositions() {
        currentSamplePos = mask;
        delayLinePos = slotBehind(currentSamplePos, delayInSamples, mask);
    }

    std::int32_t bufferSize = 0;
    float* buffer = nullptr; // bufferSize + 2 floats; the two extra are never addressed
    std::int32_t mask = -1;
    GrownRing growth;
};

class ZoModDelayLine : public ZoDelayLine {
public:
    // Construction.
    ZoModDelayLine() = default;

    using ZoDelayLine::keep;

    // As a new line: also no fractional delay.
    void restart() override {
        ZoDelayLine::restart();
        delayWhole = 0.0f;
        delayTotal = 0.0f;
    }

    // The delay in samples for the next tickInterpolated. Values must lie well inside the
    // int32 range (the effects keep them below the ring size).
    void setFractionalDelay(float d) {
        delayTotal = d;
        delayInSamples = floorToInt(d);
        delayWhole = static_cast<float>(delayInSamples);
    }

    // The longest centre delay the ring holds for a line swung by up to that delay
    // either way: the line then reads up to twice the centre and one sample more. A ring
    // sized for 2 x d + 1 holds a centre of d.
    std::int32_t longestSwungDelay() const { return (bufferSize - 2) / 2; }

    // The input of delayTotal samples earlier, interpolated between the two neighbouring
    // whole-sample delays; a delay of 0 returns x itself.
    float tickInterpolated(float x) {
        ModCursor c = modCursor();
        const float y = c.tickInterpolated(x);
        keep(c);
        return y;
    }

    struct ModCursor {
        float* ring;
        std::int32_t mask;
        std::int32_t write;
        std::int32_t read;
        std::int32_t whole;
        float wholeAsFloat;
        float total;

        // setFractionalDelay in two halves, for an effect that works out the delays of
        // many samples before it runs them through the line.
        struct Delay {
            float total;
            std::int32_t whole;
            float wholeAsFloat;
        };
        static Delay fractionalDelay(float d) {
            const std::int32_t whole = floorToInt(d);
            return {d, whole, static_cast<float>(whole)};
        }
        void setDelay(const Delay& d) {
            total = d.total;
            whole = d.whole;
            wholeAsFloat = d.wholeAsFloat;
        }
        float tickInterpolated(float x) {
            return tickInterpolatedAt(x, total, whole, wholeAsFloat);
        }
        // tickInterpolated for a delay worked out ahead, without making it the cursor's
        // own: an effect's loop then keeps no more than the one it ends with.
        float tickInterpolated(float x, const Delay& d) {
            return tickInterpolatedAt(x, d.total, d.whole, d.wholeAsFloat);
        }
        // Writes x, then fetches the samples `behind` and one more samples behind it.
        void writeAndFetchBehind(float x, std::int32_t behind, float& nearer, float& farther) {
            const std::int32_t r = slotBehind(write, behind, mask);
            at(ring, write) = x; // written before it is read: a delay of 0 returns x
            nearer = at(ring, r);
            farther = at(ring, (r - 1) & mask);
            read = r - 1;
            write = (write + 1) & mask;
        }

    private:
        float tickInterpolatedAt(float x, float delayTotal, std::int32_t delayWhole,
                                 float delayWholeAsFloat) {
            const double f = delayTotal - delayWholeAsFloat;
            float nearer, farther;
            writeAndFetchBehind(x, delayWhole, nearer, farther);
            return static_cast<float>(nearer * (1.0 - f) + farther * f);
        }
    };
    // The delays of two lines for one sample, worked out ahead: the whole samples and the
    // fraction beyond them, which add up to each delay exactly.
    struct DelayPair {
        Pair fraction;
        IntPair whole;

        // Delays that are not negative (truncation is then their floor), each as a float
        // holds it.
        static DelayPair of(Pair delays) {
            const IntPair whole = truncated(delays);
            return {delays - asPair(whole), whole};
        }
        // `of` of the delays rounded to single precision (as storedAsFloat rounds them),
        // splitting the floats themselves.
        static DelayPair ofRounded(Pair delays) {
            IntPair whole;
            const simd::Floats fraction = simd::splitWhole(simd::narrowed(delays), whole);
            return {simd::widened(fraction), whole};
        }
        // ofRounded of two samples' delays, their four floats split together.
        static void ofRoundedBoth(Pair firstDelays, Pair secondDelays, DelayPair& first,
                                  DelayPair& second) {
            using Quad = double __attribute__((vector_size(32)));
            const Quad delays = __builtin_shufflevector(firstDelays, secondDelays, 0, 1, 2, 3);
            const FloatQuad rounded = __builtin_convertvector(delays, FloatQuad);
            const IntQuad whole = __builtin_convertvector(rounded, IntQuad);
            const FloatQuad fraction = rounded - __builtin_convertvector(whole, FloatQuad);
            const Quad wide = __builtin_convertvector(fraction, Quad);
            first = {__builtin_shufflevector(wide, wide, 0, 1),
                     __builtin_shufflevector(whole, whole, 0, 1)};
            second = {__builtin_shufflevector(wide, wide, 2, 3),
                      __builtin_shufflevector(whole, whole, 2, 3)};
        }
        Pair total() const { return asPair(whole) + fraction; }
    };

    // Two lines ticked together (two voices on one modulator), each lane exactly as its
    // own ModCursor::tickInterpolated with that lane's delay.
    struct ModCursorPair {
        // One line's ring and positions (as address-sized unsigned numbers, which index
        // the ring as they are) and the delay it hands back.
        struct Lane {
            float* ring;
            std::size_t mask;
            std::size_t write;
            std::int32_t read;
            ModCursor::Delay delay;

            static Lane of(const ModCursor& c) {
                return {c.ring,
                        static_cast<std::uint32_t>(c.mask),
                        static_cast<std::uint32_t>(c.write),
                        c.read,
                        {c.total, c.whole, c.wholeAsFloat}};
            }
            ModCursor cursor() const {
                return {ring,
                        static_cast<std::int32_t>(mask),
                        static_cast<std::int32_t>(write),
                        read,
                        delay.whole,
                        delay.wholeAsFloat,
                        delay.total};
            }
            // The write of ModCursor::writeAndFetchBehind, before its fetches (a delay of
            // 0 returns x); answers the slot of the nearer fetch.
            std::size_t writeBehind(float x, std::int32_t behind) {
                const std::size_t nearer = (write - static_cast<std::uint32_t>(behind)) & mask;
                ring[write] = x;
                read = static_cast<std::int32_t>(nearer) - 1;
                write = (write + 1) & mask;
                return nearer;
            }
            // The same when `ticking`; otherwise the ring and the positions stay as they
            // are.
            std::size_t writeBehindIf(bool ticking, float x, std::int32_t behind) {
                const std::size_t nearer = (write - static_cast<std::uint32_t>(behind)) & mask;
                float& slot = ring[write];
                slot = ticking ? x : slot;
                read = ticking ? static_cast<std::int32_t>(nearer) - 1 : read;
                write = (write + static_cast<std::size_t>(ticking)) & mask;
                return nearer;
            }
            std::size_t before(std::size_t slot) const { return (slot - 1) & mask; }
        };

        Lane first;
        Lane second;

        static ModCursorPair of(const ModCursor& first, const ModCursor& second) {
            return {Lane::of(first), Lane::of(second)};
        }

        Pair tickInterpolated(Pair x, const DelayPair& d) {
            float firstIn, secondIn;
            asFloats(x, firstIn, secondIn); // exact
            return fetched(first.writeBehind(firstIn, d.whole[0]),
                           second.writeBehind(secondIn, d.whole[1]), d.fraction);
        }
        // The same for an input held both ways: its floats go into the rings as they are.
        Pair tickInterpolated(const RoundedPair& x, const DelayPair& d) {
            float firstIn, secondIn;
            x.asFloats(firstIn, secondIn);
            return fetched(first.writeBehind(firstIn, d.whole[0]),
                           second.writeBehind(secondIn, d.whole[1]), d.fraction);
        }
        // The same where `ticking` is set; a lane where it is clear is not ticked (its
        // ring and positions stay as they are) and answers 0.
        Pair tickInterpolatedWhere(PairMask ticking, Pair x, const DelayPair& d) {
            float firstIn, secondIn;
            asFloats(x, firstIn, secondIn); // exact
            std::int32_t firstWhole, secondWhole;
            lanesOf(d.whole, firstWhole, secondWhole);
            return select(ticking,
                          fetched(first.writeBehindIf(ticking[0] != 0, firstIn, firstWhole),
                                  second.writeBehindIf(ticking[1] != 0, secondIn, secondWhole),
                                  d.fraction),
                          Pair{});
        }
        // The delays as each line's own, as setFractionalDelay would make them.
        void setDelays(const DelayPair& d) {
            const Pair total = d.total();
            first.delay = ModCursor::fractionalDelay(static_cast<float>(total[0]));
            second.delay = ModCursor::fractionalDelay(static_cast<float>(total[1]));
        }

    private:
        // Each line's samples at its nearer slot and the one before it, interpolated.
        Pair fetched(std::size_t firstNearer, std::size_t secondNearer, Pair fraction) const {
            const Pair nearer = pairOfFloats(first.ring[firstNearer], second.ring[secondNearer]);
            const Pair farther = pairOfFloats(first.ring[first.before(firstNearer)],
                                              second.ring[second.before(secondNearer)]);
            return storedAsFloat(nearer * (1.0 - fraction) + farther * fraction);
        }
    };

    ModCursor modCursor() const {
        return {buffer,         mask,       currentSamplePos, delayLinePos,
                delayInSamples, delayWhole, delayTotal};
    }
    void keep(const ModCursor& c) {
        currentSamplePos = c.write & mask;
        delayLinePos = c.read;
        delayInSamples = c.whole;
        delayWhole = c.wholeAsFloat;
        delayTotal = c.total;
    }

    float delayWhole = 0.0f;
    float delayTotal = 0.0f;
};

} // namespace zo
