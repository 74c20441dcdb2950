// twinecho: a tempo-synchronised echo with two taps. One input feeds two 2-second rings,
// each with its own delay, feedback, pan and volume; both delays are counted in
// divisions of one shared tempo and beat division. Only the delayed signals reach the
// two outputs.
#pragma once

#include "adelay_program.h"
#include "audioeffect.h"
#include "parameter_table.h"

#include <array>

namespace twinecho {

class ADelay : public AudioEffect {
public:
    static constexpr int kNumPrograms = 16;
    static constexpr int kNumParams = 10;
    static constexpr int kRingLength = 88200; // 2 s at 44100 Hz, whatever the rate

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

private:
    static const params::Row kParameters[kNumParams];
    // Where setParameter keeps a value, and what it derives from it.
    static const params::Binding<ADelay> kBindings[kNumParams];

    void setDelay();
    void setLevels();
    void applyNothing() {}

    // Main thread: the programs' names (their values live in the framework's bank).
    std::array<ADelayProgram, kNumPrograms> programs;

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
