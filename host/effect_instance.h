// One running instance of an effect, whichever format it comes in: a legacy module
// (a shared library exporting `main`, driven through its record) or an LV2 plug-in
// (loaded through lilv from its bundle or by its URI). What the tests, the benchmark,
// the demo and fxhost do with any effect (set parameters, process, start over, read the
// meter) goes through this one interface; what only the legacy record has (opcodes,
// texts, programs, rate changes) stays with `Plugin` (plugin_host.h), reachable through
// `legacy()`.
//
// Parameters are the effect's normalised values 0..1 in both formats. An LV2 plug-in of
// this suite maps them to its control ports' numbers and back through its own
// conversion; for any other LV2 plug-in the value spans the port's range linearly.
//
// Calls are not synchronised: like a real host, the caller decides which thread calls
// what. Processing never allocates.
#pragma once

#include "plugin_host.h"

#include <cstdint>
#include <memory>
#include <string>

namespace fxhost {

enum class Format { Legacy, Lv2 };

// "legacy" or "LV2".
const char* formatName(Format format);

// Where the messages an LV2 plug-in logs through the host's log feature go.
enum class LogTarget {
    StandardError, // printed as they come, one line each
    Collect,       // kept for EffectInstance::collectedLog()
};

struct InstanceOptions {
    double sampleRate = 44100.0;
    // The longest block process() will be given.
    int maxBlockFrames = 8192;
    // For legacy modules: the answers of the host callback.
    HostOptions legacyHost;
    // For LV2 plug-ins: where their log messages go.
    LogTarget lv2Log = LogTarget::StandardError;
};

// An LV2 plug-in's own `run` and the handle of its instance: what a host calls per block
// once its ports are connected, with nothing of this library between.
struct Lv2Run {
    void (*run)(void* handle, std::uint32_t frames) = nullptr;
    void* handle = nullptr;

    explicit operator bool() const { return run != nullptr; }
    void operator()(std::uint32_t frames) const { run(handle, frames); }
};

class EffectInstance {
public:
    virtual ~EffectInstance() = default;

    virtual Format format() const = 0;
    // The module's path, or the LV2 plug-in's URI.
    virtual const std::string& source() const = 0;
    // The effect's name as the format gives it (the LV2 name; the legacy module's file
    // name without folder and extension).
    virtual std::string name() const = 0;

    virtual int numInputs() const = 0;
    virtual int numOutputs() const = 0;
    virtual int numParams() const = 0;
    virtual std::string parameterName(int index) = 0;

    // The normalised value the effect takes for the parameter now.
    virtual float parameter(int index) = 0;
    // Takes effect at the start of the next process() call.
    virtual void setParameter(int index, float value) = 0;
    // The normalised value that plays for the parameter: where the format plays a whole
    // setting by rules relating its values (an LV2 plug-in of this suite), what the rules
    // give for the values as set; else the value as set.
    virtual float playingParameter(int index) { return parameter(index); }

    // Processes `frames` frames into outputs, replacing what they held; inputs and
    // outputs may be the same buffers. Any frames from 0 to maxBlockFrames.
    virtual void process(float** inputs, float** outputs, int frames) = 0;
    void process(AudioBuffers& inputs, AudioBuffers& outputs, int frames) {
        process(inputs.pointers(), outputs.pointers(), frames);
    }

    // Stops and starts processing again, as a host does around a transport jump
    // (legacy: suspend and resume; LV2: deactivate and activate, which clears the
    // effect's signal state).
    virtual void restart() = 0;

    // The level the effect reports (the legacy meter, the LV2 level output), 0 where
    // it reports none.
    virtual float level() = 0;

    // The legacy module behind this instance, or null for LV2.
    virtual Plugin* legacy() { return nullptr; }

    // LV2: connects the audio ports to `inputs` and `outputs` (numInputs() and
    // numOutputs() buffers, none null, of up to maxBlockFrames frames; the same buffers
    // may be both), empties the event ports once, and hands out the plug-in's own run,
    // which then processes those buffers as often as it is called: the per-block call of
    // a host that keeps its buffers, for measuring what the plug-in itself costs. Event
    // ports are not renewed between such calls. process() connects the ports again where
    // its buffers differ. Legacy: nothing (legacy() offers the record's entries).
    virtual Lv2Run lv2Run(float** inputs, float** outputs) {
        (void)inputs;
        (void)outputs;
        return {};
    }

    // What an LV2 plug-in logged so far where options.lv2Log collects it (from making the
    // instance on), else nothing.
    virtual std::string collectedLog() const { return {}; }
};

// Whether `source` names an LV2 plug-in: a folder (a bundle holds manifest.ttl; a legacy
// module is never a folder), a name ending in ".lv2", or a URI ("scheme:..." that is not
// an existing file).
bool isLv2Source(const std::string& source);

// Loads the effect that `source` names (a legacy module's path, an LV2 bundle folder or
// an LV2 URI found on LV2_PATH) and starts it at options.sampleRate: opened, told the
// rate and the longest block, and resumed or activated. Throws LoadError.
std::unique_ptr<EffectInstance> openEffect(const std::string& source,
                                           const InstanceOptions& options = {});

} // namespace fxhost
