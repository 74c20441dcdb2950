// driftecho: a tempo-synchronised echo whose repeats drift between the outputs. One
// input feeds a 4-second ring with feedback; only the delayed signal reaches the two
// outputs, through a fixed pan and volume and a slow sine that moves it across.
#pragma once

#include "adelay_program.h"
#include "audioeffect.h"
#include "modulator.h"
#include "parameter_table.h"

#include <array>

namespace driftecho {

class ADelay : public AudioEffect {
public:
    static constexpr int kNumPrograms = 16;
    static constexpr int kNumParams = 8;
    static constexpr int kRingLength = 176400; // 4 s at 44100 Hz, whatever the rate

    enum Parameter { kTempo, kMeasure, kDelay, kFeedback, kPan, kModSpeed, kModWidth, kVolume };

    // Main thread.
    explicit ADelay(HostCallback host);

    // Processing state.
    void setParameter(std::int32_t index, float value) override;
    void suspend() override;
    // Main thread.
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;

    // Audio thread; allocates nothing.
    void clearProcessingState() override;
    void process(float** inputs, float** outputs, std::int32_t sampleFrames) override;

    // The modulator's speed in hertz for a normalised value.
    static double speedLaw(float value);

private:
    static const params::Row kParameters[kNumParams];
    // Where setParameter keeps a value, and what it derives from it.
    static const params::Binding<ADelay> kBindings[kNumParams];

    void setDelay();
    void setLevels();
    void applySpeed();
    void applyWidth();
    void applyNothing() {}

    // Main thread: the programs' names (their values live in the framework's bank).
    std::array<ADelayProgram, kNumPrograms> programs;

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
