// ZoEffect: the effect base of the toolkit's effects, between AudioEffect and them. It
// tells the effect when the host changes the sample rate, and then makes program 0
// current, so that every rate-dependent value (delays in samples, filter coefficients)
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
    ZoEffect(HostCallback host, std::int32_t numPrograms, std::int32_t numParams)
        : AudioEffect(host, numPrograms, numParams) {}

    // Processing state: normally a host thread while the effect is suspended, where the
    // rings grow for the new rate; a host that changes the rate while the effect runs has
    // it applied on the audio thread at a block start, where nothing may allocate and
    // the rings keep their size (sampleRateChanged).
    void setSampleRate(float rate) override {
        // NaN keeps the rate the effect has.
        if (rate == rate)
            sampleRate =
                rate < kLowestRate ? kLowestRate : (rate > kHighestRate ? kHighestRate : rate);
        sampleRateChanged();
    }

    // Any thread: a new rate is followed by program 0, for processing (which recomputes
    // everything at the new rate) and for the host's questions alike.
    FxIntPtr dispatcher(std::int32_t opcode, std::int32_t index, FxIntPtr value, void* ptr,
                        float opt) override {
        const FxIntPtr answer = AudioEffect::dispatcher(opcode, index, value, ptr, opt);
        if (opcode == opSetSampleRate) changeProgram(0);
        return answer;
    }

    // Processing state, from setSampleRate, and the effect's constructor: passes the rate
    // to the blocks and, where it may allocate (mayAllocate), sizes the rings for the
    // longest delay any parameter value can ask. Delays are set so that they stay inside
    // rings that could not grow.
    virtual void sampleRateChanged() {}
};

} // namespace zo
