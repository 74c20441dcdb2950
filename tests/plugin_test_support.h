// Helpers for tests that load the real built plug-ins.
#pragma once

#include "effect_instance.h"
#include "plugin_host.h"

#include <memory>
#include <string>
#include <vector>

namespace fxtest {

// Every plug-in module in the build's plug-in folder, by name (file name without .so).
std::vector<std::string> pluginNames();
std::string pluginPath(const std::string& name);
std::unique_ptr<fxhost::Plugin> loadPlugin(const std::string& name);

// The plug-in's LV2 bundle in the build's LV2 folder, and whether this build made it and
// can load it (the host library has LV2 only where FX_LV2 is on).
std::string lv2BundlePath(const std::string& name);
bool lv2BundleBuilt(const std::string& name);
// The plug-in as an instance of either format, started (fxhost::openEffect).
std::unique_ptr<fxhost::EffectInstance> openInstance(const std::string& name, fxhost::Format format,
                                                     const fxhost::InstanceOptions& options = {});

// Two output channels as a test holds them.
using Stereo = std::vector<std::vector<float>>;

enum class Path { Accumulating, Replacing };

// Runs a mono `input` through one processing path in blocks of `block`, into two outputs
// that hold `held` beforehand (silence when empty), and returns them.
Stereo renderMono(fxhost::Plugin& plugin, const std::vector<float>& input, int block = 512,
                  Path path = Path::Accumulating, Stereo held = {});

enum class Signal { Silence, Saw, Square, Noise, Impulse };
const char* signalName(Signal s);
// `frames` samples of the signal at the given rate, peak 1.0 (the impulse is one 1.0).
std::vector<float> makeSignal(Signal s, int frames, float sampleRate, unsigned seed = 1);

} // namespace fxtest
