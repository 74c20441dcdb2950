// trio: a mono-in, stereo-out chain of a four-stage phaser with an exponential sweep, a
// feedback delay of up to one second with a low-pass in its loop, and a chorus. The
// phaser and the chorus each have an on/off switch; while one is off, the values sent to
// the parameters it guards are ignored (stored nowhere), and they show "Off".
#pragma once

#include "parameter_description.h"
#include "phaser.h"
#include "zo_delay_line.h"
#include "zo_effect.h"
#include "zo_filters.h"
#include "zo_lfo.h"

#include <array>
#include <cstdint>

namespace trio {

class ZoMultiEffect : public zo::ZoEffect {
public:
    static constexpr int kNumPrograms = 99;
    static constexpr int kNumParams = 13;
    static constexpr int kNameSize = 24; // 23 characters and the terminator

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
    ZoMultiEffect();

    // Processing state. suspend clears the rings and filter and restarts the sweep;
    // sampleRateChanged passes the rate on and sizes the rings: grown where it may
    // allocate (construction), else taken up from what reserveRings made.
    void suspend() override;
    void sampleRateChanged() override;
    // Processing state (the audio thread, after a bad block): as a new instance after the
    // host's set-up, with the parameters as they are.
    void clearProcessingState() override;

    // Audio thread; adds into the outputs, allocates nothing.
    void process(float** inputs, float** outputs, std::int32_t sampleFrames) override;

private:
    // Whether every ring it needs is there.
    bool ringsAllocated() const;
    static const params::Parameter kParameters[kNumParams];
    static const std::int32_t kReplayOrder[kNumParams + 1];
    static const params::FactoryProgram kFactory[];
    static const params::Programs kPrograms;
    static const params::PluginFacts kFacts;

    // The displays of the guarded parameters: "Off" while their section is off.
    static void showPhaserDepth(AudioEffect& effect, float value, char* text);
    static void showPhaserFeedback(AudioEffect& effect, float value, char* text);
    static void showPhaserRate(AudioEffect& effect, float value, char* text);
    static void showChorusDelay(AudioEffect& effect, float value, char* text);
    static void showChorusDepth(AudioEffect& effect, float value, char* text);
    static void showChorusRate(AudioEffect& effect, float value, char* text);
    static void showChorusFeedback(AudioEffect& effect, float value, char* text);

    // A host thread, for a rate change made while suspended: the rings sampleRateChanged
    // takes up at that rate.
    void reserveRings(float rate) override;

    // Processing state: each keeps its value as stored and recomputes what depends on it.
    // Whatever the parameter, the sweep takes the values afresh and heads upward again.
    void applyPhaser(float value);
    void applyPhaserDepth(float value);
    void applyPhaserFeedback(float value);
    void applyPhaserRate(float value);
    void applyDelay(float value);
    void applyDelayFeedback(float value);
    void applyDelayCutoff(float value);
    void applyDelayLevel(float value);
    void applyChorus(float value);
    void applyChorusDelay(float value);
    void applyChorusDepth(float value);
    void applyChorusRate(float value);
    void applyChorusFeedback(float value);
    void keep(Parameter p, float value);
    // Processing state: whether each section is on, by its switch.
    bool phaserOn() const { return values[kPhaser] > 0.0f; }
    bool chorusOn() const { return values[kChorus] > 0.0f; }
    // A kept value brought into 0..1.
    float stored(Parameter p) const;
    std::int32_t delaySamplesFor(double ms) const;

    zo::ZoLFO lfo;
    zo::ZoModDelayLine chorusLine;
    zo::ZoDelayLine echoLine;
    zo::ZoLowPass echoLowPass;
    Phaser phaser;

    // Processing state: the values as stored, which everything is derived from.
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
