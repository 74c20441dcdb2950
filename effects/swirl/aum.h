// swirl: a swept short-delay effect of the flanger kind. One input feeds a delay ring
// with feedback whose delay (3 to 133 samples) is swept by a triangle or a raised
// cosine; the dry input plus the delayed signal goes to both outputs. `process` adds
// into the outputs and pans; `processReplacing` overwrites them, unpanned, and reads the
// ring and the sweep table in whole steps. The sweep moves on every second sample;
// `process` takes the two samples between its moves in one step. Times assume 44100 Hz
// at any host rate.
#pragma once

#include "audioeffect.h"
#include "cos_table.h"
#include "delay_ring.h"
#include "parameter_description.h"
#include "sweep.h"

#include <cstdint>

namespace swirl {

class AUM : public AudioEffect {
public:
    static constexpr int kNumPrograms = 16;
    static constexpr int kNumParams = 7;
    static constexpr int kNameSize = 24; // 23 characters and the terminator
    // The sweep's taps are worked out this many frames at a time, ahead of the audio
    // that reads them.
    static constexpr std::int32_t kStretch = 128;

    enum Parameter { kDelay, kEffect, kFeedback, kSweepTime, kRange, kSweep, kPan };
    enum SweepMode { kSweepOff, kSweepTriangle, kSweepCosine };

    // Main thread.
    AUM();

    // Processing state.
    void suspend() override;
    void clearProcessingState() override;

    // Audio thread; allocate nothing.
    void process(float** inputs, float** outputs, std::int32_t sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) override;

private:
    static const params::Parameter kParameters[kNumParams];
    static const params::FactoryProgram kFactory[];
    static const std::int32_t kReplayOrder[kNumParams];
    static const params::Programs kPrograms;
    static const params::PluginFacts kFacts;

    // Processing state: each keeps its value and derives what depends on it.
    void applyDelay(float value);
    void applyEffect(float value);
    void applyFeedback(float value);
    void applySweepTime(float value);
    void applyRange(float value);
    void applySweep(float value);
    void applyPan(float value);

    // Moves the sweep back to a place the parameters chose.
    void parkSweep(float position, float phase);

    template <bool kReplacing> void run(float** inputs, float** outputs, std::int32_t frames);
    template <bool kReplacing, int kMode>
    void render(const float* in, float* left, float* right, std::int32_t frames);

    // Processing state.
    Sweep sweep;
    float restPosition;
    DelayRing ring;
    int writeIndex;
    float feedback;
    float effectLevel;
    float pan;
    float range;
    float sweepTime;
    float basePosition;
    int sweepMode;
    const CosTable& cosTable;
};

} // namespace swirl
