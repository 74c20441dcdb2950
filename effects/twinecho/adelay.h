// twinecho: a tempo-synchronised echo with two taps. One input feeds two 2-second rings,
// each with its own delay, feedback, pan and volume; both delays are counted in
// divisions of one shared tempo and beat division. Only the delayed signals reach the
// two outputs.
#pragma once

#include "audioeffect.h"
#include "parameter_description.h"

namespace twinecho {

class ADelay : public AudioEffect {
public:
    static constexpr int kNumPrograms = 16;
    static constexpr int kNumParams = 10;
    static constexpr int kRingLength = 88200; // 2 s at 44100 Hz, whatever the rate
    static constexpr int kNameSize = 24;      // 23 characters and the terminator

    enum Parameter {
        kTempo,
        kMeasure,
        kDelay1,
        kDelay2,
        kFeedback1,
        kFeedback2,
        kPan1,
        kPan2,
        kVolume1,
        kVolume2
    };

    // Main thread.
    ADelay();

    // Processing state.
    void suspend() override;

    // Audio thread; allocates nothing.
    void clearProcessingState() override;
    void process(float** inputs, float** outputs, std::int32_t sampleFrames) override;

private:
    static const params::Parameter kParameters[kNumParams];
    static const params::FactoryProgram kFactory[];
    static const std::int32_t kReplayOrder[kNumParams];
    static const params::Programs kPrograms;
    static const params::PluginFacts kFacts;

    // Processing state: each keeps its value and derives what depends on it.
    void applyTempo(float value);
    void applyMeasure(float value);
    void applyDelay1(float value);
    void applyDelay2(float value);
    void applyFeedback1(float value);
    void applyFeedback2(float value);
    void applyPan1(float value);
    void applyPan2(float value);
    void applyVolume1(float value);
    void applyVolume2(float value);
    // Both write positions from tempo, measure and the delays; the four gains from the
    // pans and volumes.
    void setDelay();
    void setLevels();

    // Processing state.
    float ring1[kRingLength];
    float ring2[kRingLength];
    float tempo;
    float delay1;
    float delay2;
    float measure;
    float feedback1;
    float feedback2;
    float volume1;
    float volume2;
    float pan1;
    float pan2;
    float gainLeft1;
    float gainLeft2;
    float gainRight1;
    float gainRight2;
    int readIndex;
    int writeIndex1; // readIndex plus each tap's delay, around the ring
    int writeIndex2;
};

} // namespace twinecho
