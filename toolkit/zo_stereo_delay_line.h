// ZoStereoDelayLine: two channels delayed alike by whole samples, in one ring that holds
// each slot's two samples side by side, so that a tick writes and reads both channels at
// once. Each channel is delayed exactly as a ZoDelayLine with the same delay and ring
// (sizes, positions and their restarts are those of ZoDelayLine).
#pragma once

#include "zo_audio_part.h"
#include "zo_delay_line.h"
#include "zo_grown_ring.h"
#include "zo_pair.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

namespace zo {

class ZoStereoDelayLine : public ZoAudioPart {
public:
    // Construction. A ring of 32768 slots, cleared.
    ZoStereoDelayLine() { allocate(28800); }
    ~ZoStereoDelayLine() { delete[] buffer; }
    ZoStereoDelayLine(const ZoStereoDelayLine&) = delete;
    ZoStereoDelayLine& operator=(const ZoStereoDelayLine&) = delete;

    // Construction and the effect's processing state.
    void reset() override { clear(); }
    // The ring silent, with no delay and both positions at slot 0, as construction leaves
    // them.
    void restart() override {
        clear();
        delayInSamples = 0;
        delayLinePos = 0;
        currentSamplePos = 0;
    }

    void clear() {
        if (buffer) std::fill(buffer, buffer + 2 * static_cast<std::size_t>(bufferSize), 0.0f);
    }

    // Only where the effect may allocate: as ZoDelayLine::allocate, for both channels.
    void allocate(std::int32_t minSamples) {
        const std::int32_t size = ringSizeFor(minSamples);
        if (size <= bufferSize) return;
        const std::size_t floats = 2 * static_cast<std::size_t>(size);
        float* grown = new (std::nothrow) float[floats];
        if (!grown) return;
        std::fill(grown, grown + floats, 0.0f);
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
        growth.offer(size, 2 * static_cast<std::size_t>(size));
    }
    // Processing state, never allocating: takes up the ring offered last, where it is
    // larger than this one, as allocate would have made it.
    void takeGrownRing() {
        growth.takeInto(buffer, bufferSize);
        mask = bufferSize - 1;
    }
    bool isAllocated() const { return buffer != nullptr; }

    // Processing state: as ZoDelayLine::setDelayInRing (never allocates).
    void setDelayInRing(std::int32_t n) {
        if (ringSizeFor(n) > bufferSize) n = bufferSize - 1;
        delayInSamples = n;
        currentSamplePos = mask;
        delayLinePos = slotBehind(currentSamplePos, delayInSamples, mask);
    }

    // The ring and its positions as locals of an effect's sample loop (positions as
    // address-sized unsigned numbers, which index the ring as they are).
    struct Cursor {
        float* ring;
        std::size_t mask;
        std::size_t write;
        std::size_t read;

        // Both channels' inputs of delayInSamples samples earlier.
        Pair tick(float first, float second) {
            write = (write + 1) & mask;
            read = (read + 1) & mask;
            storeFloats(ring + 2 * write, first, second);
            return widenedFloats(ring + 2 * read);
        }
    };
    Cursor cursor() const {
        return {buffer, static_cast<std::uint32_t>(mask),
                static_cast<std::uint32_t>(currentSamplePos),
                static_cast<std::uint32_t>(slotBehind(currentSamplePos, delayInSamples, mask))};
    }
    void keep(const Cursor& c) {
        currentSamplePos = static_cast<std::int32_t>(c.write);
        delayLinePos = static_cast<std::int32_t>(c.read);
    }

    std::int32_t size() const { return bufferSize; }

    std::int32_t delayInSamples = 0;
    std::int32_t delayLinePos = 0;     // read position
    std::int32_t currentSamplePos = 0; // write position

private:
    std::int32_t bufferSize = 0;
    float* buffer = nullptr; // 2 x bufferSize floats, slot n at 2n (first) and 2n + 1
    std::int32_t mask = -1;
    GrownRing growth;
};

} // namespace zo
