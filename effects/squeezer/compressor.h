// squeezer's engine: a stereo-linked peak compressor. One level detector follows the
// louder of the two inputs; the gain it computes is applied to both channels, so the
// stereo image stays where it was. The editor is the user interface: the 32-bit build
// gives the host no parameter names, labels or displays; 64-bit hosts, which list
// parameters in their own controls, get the editor's captions and values.
#pragma once

#include "audioeffect.h"
#include "gain_computer.h"
#include "level_detector.h"
#include "parameter_description.h"

#include <cstdint>

namespace squeezer {

class Compressor : public AudioEffect {
public:
    static constexpr int kNumPrograms = 1;
    static constexpr int kNumParams = 6;
    static constexpr int kProgramNameSize = 24; // 23 characters and the terminator

    enum Parameter { kPower, kRatio, kThreshold, kAttack, kRelease, kMakeup };

    // Main thread (inside the host's call of `main`).
    Compressor();
    ~Compressor() override;

    // A question, any thread (the host's, and the editor's meter from the window thread
    // and from processing): the gain reduction processing reported last, as a linear
    // amplitude. Reading it does not clear it.
    float getVu() override;

    // Audio thread; allocates nothing. Both ask the editor to refresh its meter every
    // meterInterval + 1 samples, counted across blocks.
    void process(float** inputs, float** outputs, std::int32_t sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) override;
    // Audio thread, after a bad block: the detector at rest, the meter's count and level
    // as construction leaves them. The parameters' coefficients stay.
    void clearProcessingState() override;

    // The laws from a normalised value to the internal value, computed as the effect
    // computes them.
    static float thresholdLaw(float value);
    static float attackLaw(float value);
    static float releaseLaw(float value);
    static float makeupLaw(float value);

private:
    static const params::Parameter kParameters[kNumParams];
    static const params::FactoryProgram kFactory[];
    // The bank: one program, which is only a number; texts only for the hosts that list
    // parameters in their own controls.
    static params::Programs bankDescription();
    static const params::PluginFacts kFacts;

    // Processing state: each derives the engine's coefficients from the value, brought
    // into range first (NaN and values outside 0..1 from a host), so that the gain
    // computer's divisor never reaches zero.
    void applyPower(float value);
    void applyRatio(float value);
    void applyThreshold(float value);
    void applyAttack(float value);
    void applyRelease(float value);
    void applyMakeup(float value);

    template <bool accumulate> void run(float** inputs, float** outputs, std::int32_t sampleFrames);

    // Processing state.
    bool bypassed;
    float ratio;
    float threshold;
    float makeup;
    LevelDetector detector; // holds the envelope, carried from block to block
    GainComputer gainComputer;
    int meterInterval;
    int meterCount;
};

} // namespace squeezer
