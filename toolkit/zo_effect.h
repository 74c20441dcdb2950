// ZoEffect: the effect base of the toolkit's effects, between AudioEffect and them. It
// tells the effect when the host changes the sample rate, and makes program 0 current
// with it, so that every rate-dependent value (delays in samples, filter coefficients)
// is recomputed from the parameters.
#pragma once

#include "audioeffect.h"

#include <cstdint>

namespace zo {

class ZoEffect : public AudioEffect {
public:
    // The rates the blocks are given: a host's rate outside these (or no number at all)
    // would make delay lengths overflow and coefficients meaningless.
    static constexpr float kLowestRate = 1.0f;
    static constexpr float kHighestRate = 1000000.0f;

    // Main thread.
    ZoEffect(std::int32_t numPrograms, std::int32_t numParams)
        : AudioEffect(numPrograms, numParams) {
        resetProgramWithRate();
    }

    // The rate as the blocks take it: NaN keeps `current`, anything else is held to the
    // rates above.
    static float heldRate(float rate, float current) {
        if (!(rate == rate)) return current;
        return rate < kLowestRate ? kLowestRate : (rate > kHighestRate ? kHighestRate : rate);
    }

    // Processing state. A new rate arrives together with program 0, for processing (which
    // recomputes everything at the new rate) and for the host's questions alike.
    void setSampleRate(float rate) override {
        sampleRate = heldRate(rate, sampleRate);
        sampleRateChanged();
    }

    // Processing state, from setSampleRate, and the effect's constructor: passes the rate
    // to the blocks and sizes the rings for the longest delay any parameter value can ask:
    // where it may allocate (mayAllocate: construction) by growing them, else by taking up
    // the rings reserveRings made on the host's thread. Delays are set so that they stay
    // inside rings that could not grow (a rate raised while the effect runs).
    virtual void sampleRateChanged() {}

protected:
    // A host thread, for a rate change made while the effect is suspended: makes the
    // rings that rate needs (the delay lines' offerRingFor), for sampleRateChanged to take.
    virtual void reserveRings(float rate) { static_cast<void>(rate); }

private:
    void reserveForSampleRate(float rate) override {
        // The rate a rate change leaves, as setSampleRate will work it out; a NaN keeps
        // the rate, and the rings it has.
        if (rate == rate) reserveRings(heldRate(rate, rate));
    }
};

} // namespace zo
