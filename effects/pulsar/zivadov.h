// pulsar: a tremolo and auto-pan. One input goes to two outputs through a fixed pan and
// volume; one oscillator swings the level down from full, a second swings the stereo
// position around the pan, each with its own speed, depth and waveform.
#pragma once

#include "audioeffect.h"
#include "modulator.h"
#include "parameter_description.h"

namespace pulsar {

class Zivadov : public AudioEffect {
public:
    static constexpr int kNumPrograms = 16;
    static constexpr int kNumParams = 8;
    static constexpr int kModulatorEntries = 4000;
    static constexpr int kNameSize = 36; // 35 characters and the terminator

    enum Parameter { kSpeed, kDepth, kWave, kPan, kPanSpeed, kPanWidth, kPanWave, kVolume };

    using Oscillator = Modulator<kModulatorEntries>;

    // Main thread.
    Zivadov();

    // Audio thread; allocates nothing. Adds into both outputs.
    void process(float** inputs, float** outputs, std::int32_t sampleFrames) override;
    // Audio thread, after a bad block: both oscillators back at their start.
    void clearProcessingState() override;

    // An oscillator's speed in hertz for a normalised value: 0.01 to 1 Hz over the lower
    // half, 1 to 10 Hz over the upper half. A pure function, for displays and processing.
    static double speedLaw(float value);

private:
    static const params::Parameter kParameters[kNumParams];
    static const params::FactoryProgram kFactory[];
    static const std::int32_t kReplayOrder[kNumParams];
    static const params::Programs kPrograms;
    static const params::PluginFacts kFacts;

    // Processing state: each keeps its value and applies it to the gains or an
    // oscillator.
    void applySpeed(float value);
    void applyDepth(float value);
    void applyWave(float value);
    void applyPan(float value);
    void applyPanSpeed(float value);
    void applyPanWidth(float value);
    void applyPanWave(float value);
    void applyVolume(float value);
    // The two gains from the pan and the volume.
    void setLevels();

    // Processing state: the values as last applied and what is derived from them.
    float speed;
    float depth;
    float volume;
    float pan;
    float panSpeed;
    float panWidth;
    float gainLeft;
    float gainRight;
    float wave;
    float panWave;
    Oscillator panModulator;     // the stereo position, centred on 0.5
    Oscillator tremoloModulator; // the gain, hanging down from 1.0
};

} // namespace pulsar
