// AudioEffect::processBlock, the processing entry every format calls once per block,
// defined here so that each format's adapter compiles it into its own entry point: a
// host's call reaches the effect's processing through one function of the adapter, with
// no call into the core between. Include this where processBlock is called: a call
// without it does not build.
#pragma once

#include "audioeffect.h"
#include "denormal_guard.h"
#include "sample_guard.h"

[[gnu::always_inline]] inline void AudioEffect::processBlock(float** inputs, float** outputs,
                                                             std::int32_t frames,
                                                             bool replacingCall) {
    const BlockScope scope(*this);
    DenormalGuard guard;
    // The inputs are read before processing: a host may process in place, and the
    // outputs then overwrite them.
    bool wentWrong = frames > 0 && inputCount > 0 &&
                     sample_guard::anyAbove(inputs, inputCount, frames, sample_guard::kWildLevel);
    if (replacingCall)
        processReplacing(inputs, outputs, frames);
    else
        process(inputs, outputs, frames);
    if (frames > 0 && outputCount > 0 &&
        sample_guard::anyAbove(outputs, outputCount, frames, sample_guard::kLargestFinite)) {
        silenceNonFiniteOutputs(outputs, frames);
        wentWrong = true;
    }
    if (wentWrong) clearProcessingState();
}
