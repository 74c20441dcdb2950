// jetstream: a stereo flanger. Each input channel passes a pre-delay and a low cut, then
// its own flanging voice (a modulated delay with feedback and a low-pass in the loop;
// voice A on the left, voice B on the right, both on one LFO with a phase separation),
// is panned and levelled, and is mixed with the dry signal.
#pragma once

#include "parameter_description.h"
#include "zo_delay_line.h"
#include "zo_effect.h"
#include "zo_filters.h"
#include "zo_lfo.h"
#include "zo_stereo_delay_line.h"

#include <cstdint>

namespace jetstream {

class ZoFlanger : public zo::ZoEffect {
public:
    static constexpr int kNumPrograms = 99;
    static constexpr int kNumParams = 17;
    static constexpr int kNameSize = 24; // 23 characters and the terminator

    enum Parameter {
        kDelayA,
        kDepthA,
        kDelayB,
        kDepthB,
        kRate,
        kPhaseSep,
        kFeedback,
        kCutoff,
        kLoCut,
        kLfoType,
        kPreDelay,
        kOutA,
        kPanA,
        kOutB,
        kPanB,
        kDryWet,
        kMaster
    };

    // Main thread.
    ZoFlanger();

    // A question, any thread: the descriptions' names, and "Unknown" for the two indices
    // just past them.
    void getParameterName(std::int32_t index, char* text) override;

    // Processing state. suspend clears the voices and filters; sampleRateChanged passes
    // the rate on and sizes the rings: grown where it may allocate (construction), else
    // taken up from what reserveRings made.
    void suspend() override;
    void sampleRateChanged() override;
    // Processing state (the audio thread, after a bad block): as a new instance after the
    // host's set-up, with the parameters as they are.
    void clearProcessingState() override;

    // Audio thread; adds into the outputs, or replaces them, allocates nothing.
    void process(float** inputs, float** outputs, std::int32_t sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) override;

private:
    // Whether every ring it needs is there.
    bool ringsAllocated() const;
    void run(float** inputs, float** outputs, std::int32_t sampleFrames, bool replacing);

    static const params::Parameter kParameters[kNumParams];
    static const std::int32_t kReplayOrder[kNumParams];
    static const params::FactoryProgram kFactory[];
    static const params::Programs kPrograms;
    static const params::PluginFacts kFacts;

    // A host thread, for a rate change made while suspended: the rings sampleRateChanged
    // takes up at that rate.
    void reserveRings(float rate) override;

    // Processing state: each derives what its value, brought into 0..1, sets.
    void applyDelayA(float value);
    void applyDepthA(float value);
    void applyDelayB(float value);
    void applyDepthB(float value);
    void applyRate(float value);
    void applyPhaseSep(float value);
    void applyFeedback(float value);
    void applyCutoff(float value);
    void applyLoCut(float value);
    void applyLfoType(float value);
    void applyPreDelay(float value);
    void applyOutA(float value);
    void applyPanA(float value);
    void applyOutB(float value);
    void applyPanB(float value);
    void applyDryWet(float value);
    void applyMaster(float value);
    void computeModulation();
    void computeMixGains();
    std::int32_t delaySamplesFor(double ms) const;

    zo::ZoStereoDelayLine preDelay; // both channels, delayed alike
    zo::ZoModDelayLine voiceA, voiceB;
    zo::ZoLFO lfo;
    zo::ZoLowPass lowPassL, lowPassR;
    zo::ZoHighPass highPassL, highPassR;

    // At least 1 whole sample, and no longer than the voice's ring holds.
    std::int32_t delayA = 1, delayB = 1;
    float depthA = 0.0f, depthB = 0.0f;
    float modA = 0.0f, modB = 0.0f;         // modulation amplitude in samples
    float feedback = 0.0f;                  // -1 to 1
    float outGainA = 0.0f, outGainB = 0.0f; // 0 to 2
    float panA = 0.0f, panB = 0.0f;
    float dryWet = 0.0f;
    float masterGain = 0.0f; // 0 to 2

    float gainDry = 0.0f;
    float gainAL = 0.0f, gainAR = 0.0f;
    float gainBL = 0.0f, gainBR = 0.0f;
    float voiceOutA = 0.0f, voiceOutB = 0.0f;
};

} // namespace jetstream
