// gain: a stereo flanger. Each channel runs through its own 1024-sample delay line whose
// delay sweeps in a triangle between a lower and an upper limit (at most 512 samples, up
// to 4 Hz); the right line's sweep runs ahead by an adjustable part of the range. The
// replacing path mixes each swept delay half and half with a dry channel, which may be
// the other one; the accumulating path adds the swept delays alone. Delays are counted
// in samples, so the sweep does not follow the sample rate.
#pragma once

#include "audioeffect.h"
#include "delay_line_pair.h"
#include "parameter_description.h"
#include "simd.h"
#include "triangle_sweep.h"

namespace gain {

class ADualFlanger : public AudioEffect {
public:
    static constexpr int kNumPrograms = 1;
    static constexpr int kNumParams = 5;
    static constexpr int kNameSize = 32; // 31 characters and the terminator

    enum Parameter { kRate, kMin, kMax, kSwap, kPhase };

    // Main thread.
    ADualFlanger();

    // Audio thread; allocate nothing. `process` adds the swept delays into the outputs,
    // `processReplacing` overwrites them with the delays mixed with the dry signal.
    void process(float** inputs, float** outputs, std::int32_t sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) override;
    // Audio thread, after a bad block: silent lines and the sweep at its start.
    void clearProcessingState() override;

private:
    static const params::Parameter kParameters[kNumParams];
    static const params::FactoryProgram kFactory[];
    static const params::Programs kPrograms;
    static const params::PluginFacts kFacts;

    // Processing state: each keeps its value.
    void applyRate(float value);
    void applyLowerLimit(float value);
    void applyUpperLimit(float value);
    void applySwap(float value);
    void applyPhase(float value);

    // The sample loop, and the same compiled for the wide target (framework/core/simd.h):
    // the loop is scalar, and that target's three-operand instructions and blends make
    // it about a tenth faster (fx_bench's baseline-code rows).
    template <bool replacing>
    [[gnu::always_inline]] inline void run(float** inputs, float** outputs,
                                           std::int32_t sampleFrames);
    template <bool replacing>
    FX_SIMD_WIDE void runWide(float** inputs, float** outputs, std::int32_t sampleFrames);

    float rate;
    float sweepMax;
    float sweepMin; // never above sweepMax
    float swap;
    float phase;
    DelayLinePair lines;
    TriangleSweep sweep;
    const bool wide; // the processor runs runWide
};

} // namespace gain
