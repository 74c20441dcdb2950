// One run of an effect driven the way a host drives it: set up, then blocks of audio,
// then stopped. A legacy module goes through its record (the configuration calls in a
// host's order, then suspend and close); an LV2 plug-in through the host library's
// EffectInstance (instantiated at the rate, its controls set, activated, run).
#pragma once

#include "effect_instance.h"
#include "plugin_host.h"

#include <optional>
#include <vector>

struct ParameterSetting {
    int index;
    float value;
};

struct HostSettings {
    float sampleRate = 44100.0f;
    int blockSize = 512;
    std::optional<int> program;
    std::vector<ParameterSetting> parameters; // applied in order, after the program
    bool replacing = false;                   // processReplacing instead of process
};

class RenderSession {
public:
    virtual ~RenderSession() = default;

    // Processes `frames` (at most the block size) frames into the outputs, replacing
    // what they held.
    void processBlock(fxhost::AudioBuffers& inputs, fxhost::AudioBuffers& outputs, int frames);
    // Stops the effect; the session processes no more.
    virtual void finish() = 0;

    // Time spent inside the effect's processing calls so far.
    double secondsInPlugin() const { return processingSeconds; }

protected:
    // Before the timed call: what a host does to the outputs first.
    virtual void prepareOutputs(fxhost::AudioBuffers&) {}
    virtual void process(fxhost::AudioBuffers& inputs, fxhost::AudioBuffers& outputs,
                         int frames) = 0;

private:
    double processingSeconds = 0.0;
};

class PluginSession final : public RenderSession {
public:
    // open, setSampleRate, setBlockSize, setProgram (the chosen one, or the current one
    // again), the parameters, resume. The caller has checked the settings against the
    // plug-in (see process_options.h).
    PluginSession(fxhost::Plugin& plugin, const HostSettings& settings);
    // Finishes the session if finish() was not called.
    ~PluginSession() override;

    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    // suspend and close.
    void finish() override;

private:
    // With `process`, which adds into the outputs, the outputs are cleared first.
    void prepareOutputs(fxhost::AudioBuffers& outputs) override {
        if (!replacing) outputs.clear();
    }
    void process(fxhost::AudioBuffers& inputs, fxhost::AudioBuffers& outputs, int frames) override;

    fxhost::Plugin& plugin;
    bool replacing;
    bool finished = false;
};

// An effect already started by fxhost::openEffect at the settings' rate and block size
// (LV2 plug-ins have no programs: settings.program must be empty). The parameters take
// effect at the first block.
class InstanceSession final : public RenderSession {
public:
    InstanceSession(fxhost::EffectInstance& effect, const HostSettings& settings);

    // The instance stays as it is until its owner frees it (which deactivates it).
    void finish() override {}

private:
    void process(fxhost::AudioBuffers& inputs, fxhost::AudioBuffers& outputs, int frames) override;

    fxhost::EffectInstance& effect;
};
