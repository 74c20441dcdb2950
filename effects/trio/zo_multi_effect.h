// trio: a mono-in, stereo-out chain of a four-stage phaser with an exponential sweep, a
// feedback delay of up to one second with a low-pass in its loop, and a chorus. The
// phaser and the chorus each have an on/off switch; while one is off, the values of the
// parameters it guards are ignored (stored nowhere).
#pragma once

#include "parameter_table.h"
#include "phaser.h"
#include "zo_delay_line.h"
#include "zo_effect.h"
#include "zo_filters.h"
#include "zo_lfo.h"

#include <array>
#include <cstdint>

namespace trio {

// A program's name (main-thread state); its values are the framework's.
struct ZoMultiEffectProgram {
    static constexpr int kNameSize = 24; // 23 characters and the terminator

    char name[kNameSize];
};

class ZoMultiEffect : public zo::ZoEffect {
public:
    static constexpr int kNumPrograms = 99;
    static constexpr int kNumParams = 13;

    enum Parameter {
        kPhaser,
        kPhaserDepth,
        kPhaserFeedback,
        kPhaserRate,
        kDelay,
        kDelayFeedback,
        kDelayCutoff,
        kDelayLevel,
        kChorus,
        kChorusDelay,
        kChorusDepth,
        kChorusRate,
        kChorusFeedback
    };

    // Main thread.
    explicit ZoMultiEffect(HostCallback host);
    // Whether construction got every ring it needs.
    bool isComplete() const;

    // Processing state; never allocates.
    void setParameter(std::int32_t index, float value) override;
    // Main thread.
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;

    // Processing state. suspend clears the rings and filter and restarts the sweep;
    // sampleRateChanged passes the rate on and sizes the rings where it may allocate.
    void suspend() override;
    void sampleRateChanged() override;
    // Processing state (the audio thread, after a bad block): as a new instance after the
    // host's set-up, with the parameters as they are.
    void clearProcessingState() override;

    // Audio thread; adds into the outputs, allocates nothing.
    void process(float** inputs, float** outputs, std::int32_t sampleFrames) override;

private:
    enum class Switch { None, Phaser, Chorus };
    static const params::Row kParameters[kNumParams];
    static const std::int32_t kReplayOrder[kNumParams + 1];
    static const Switch kGuards[kNumParams];
    static void (ZoMultiEffect::*const kApply[kNumParams])();

    // Whether a guarded parameter's section is on, by the value of its switch.
    static bool isOn(Switch guard, float phaserSwitch, float chorusSwitch);
    // Processing state.
    bool phaserOn() const { return isOn(Switch::Phaser, values[kPhaser], values[kChorus]); }
    bool chorusOn() const { return isOn(Switch::Chorus, values[kPhaser], values[kChorus]); }
    float stored(Parameter p) const;

    // The host's side: what the questions answer for guarded parameters.
    static std::optional<float> ignoreWhileOff(AudioEffect& effect, std::int32_t index,
                                               float value);
    template <Parameter p, void (*show)(float v, char* text)>
    static void display(AudioEffect& effect, float value, char* text);

    void applyNothing() {}
    void applyPhaserFeedback();
    void applyDelay();
    void applyDelayCutoff();
    void applyChorusDelay();
    void applyChorusDepth();
    void applyChorusRate();
    void applyChorusFeedback();
    std::int32_t delaySamplesFor(double ms) const;

    zo::ZoLFO lfo;
    zo::ZoModDelayLine chorusLine;
    zo::ZoDelayLine echoLine;
    zo::ZoLowPass echoLowPass;
    Phaser phaser;

    std::array<ZoMultiEffectProgram, kNumPrograms> programs;

    // Processing state: the values as last accepted, which everything is derived from.
    std::array<float, kNumParams> values{};

    // At least 1 whole sample, and no longer than the chorus ring holds.
    std::int32_t chorusSamples = 1;
    float chorusMod = 0.0f;      // samples
    float chorusFeedback = 0.0f; // -1 to 1

    // Any parameter change, a suspend, a new rate and a cleared state make the next block
    // recompute the sweep, once however many came.
    bool sweepOutdated = true;

    float echoOut = 0.0f;
    float chorusOut = 0.0f;
};

} // namespace trio
