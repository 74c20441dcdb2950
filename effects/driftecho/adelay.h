// driftecho: a tempo-synchronised echo whose repeats drift between the outputs. One
// input feeds a 4-second ring with feedback; only the delayed signal reaches the two
// outputs, through a fixed pan and volume and a slow sine that moves it across.
#pragma once

#include "audioeffect.h"
#include "modulator.h"
#include "parameter_description.h"

namespace driftecho {

class ADelay : public AudioEffect {
public:
    static constexpr int kNumPrograms = 16;
    static constexpr int kNumParams = 8;
    static constexpr int kRingLength = 176400; // 4 s at 44100 Hz, whatever the rate
    static constexpr int kNameSize = 24;       // 23 characters and the terminator

    enum Parameter { kTempo, kMeasure, kDelay, kFeedback, kPan, kModSpeed, kModWidth, kVolume };

    // Main thread.
    ADelay();

    // Processing state.
    void suspend() override;

    // Audio thread; allocates nothing.
    void clearProcessingState() override;
    void process(float** inputs, float** outputs, std::int32_t sampleFrames) override;

    // The modulator's speed in hertz for a normalised value.
    static double speedLaw(float value);

private:
    static const params::Parameter kParameters[kNumParams];
    static const params::FactoryProgram kFactory[];
    static const std::int32_t kReplayOrder[kNumParams];
    static const params::Programs kPrograms;
    static const params::PluginFacts kFacts;

    // Processing state: each keeps its value and derives what depends on it.
    void applyTempo(float value);
    void applyMeasure(float value);
    void applyDelay(float value);
    void applyFeedback(float value);
    void applyPan(float value);
    void applyModSpeed(float value);
    void applyModWidth(float value);
    void applyVolume(float value);
    // The write position from tempo, measure and delay; the gains from pan and volume.
    void setDelay();
    void setLevels();

    // Processing state.
    float ring[kRingLength];
    float tempo;
    float delay;
    float measure;
    float feedback;
    float volume;
    float pan;
    float modSpeed;
    float modWidth;
    float gainLeft;
    float gainRight;
    int readIndex;
    int writeIndex; // readIndex plus the delay, around the ring
    Modulator modulator;
};

} // namespace driftecho
