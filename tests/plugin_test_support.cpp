/*
 * Implements the test helpers: it finds the built plug-ins by listing the .so files in
 * FX_PLUGIN_DIR and builds module and LV2 bundle paths. It opens an instance in either format and
 * renders a mono input through a plug-in block by block into two held outputs. It also generates
 * test signals. Message boxes are switched off through an environment variable during static
 * initialisation, before any test runs, unless the environment already sets it.
 */
#include "plugin_test_support.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>

#include <stdlib.h>

namespace fxtest {

namespace {
// The tests create instances by the hundred: message boxes (trio's notices) would wait
// for someone to press OK each time. Set before any test runs; a value in the
// environment is kept.
[[maybe_unused]] const bool kMessageBoxesOff = setenv("FX_MESSAGE_BOX", "off", 0) == 0;
} // namespace

std::vector<std::string> pluginNames() {
    std::vector<std::string> names;
    // Directory order is unspecified, so the names are sorted to give tests a stable order.
    for (const auto& entry : std::filesystem::directory_iterator(FX_PLUGIN_DIR))
        if (entry.path().extension() == ".so") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string pluginPath(const std::string& name) {
    return std::string(FX_PLUGIN_DIR) + "/" + name + ".so";
}

std::unique_ptr<fxhost::Plugin> loadPlugin(const std::string& name) {
    return fxhost::Plugin::load(pluginPath(name));
}

std::string lv2BundlePath(const std::string& name) {
#ifdef FX_LV2_DIR
    return std::string(FX_LV2_DIR) + "/" + name + ".lv2";
#else
    // Without FX_LV2_DIR this path names no built folder, and lv2BundleBuilt returns false.
    return "(no LV2 in this build)/" + name + ".lv2";
#endif
}

bool lv2BundleBuilt([[maybe_unused]] const std::string& name) {
#ifdef FX_LV2_DIR
    // A bundle counts as built only when its manifest.ttl exists.
    return std::filesystem::exists(lv2BundlePath(name) + "/manifest.ttl");
#else
    return false;
#endif
}

std::unique_ptr<fxhost::EffectInstance> openInstance(const std::string& name, fxhost::Format format,
                                                     const fxhost::InstanceOptions& options) {
    return fxhost::openEffect(
        format == fxhost::Format::Lv2 ? lv2BundlePath(name) : pluginPath(name), options);
}

Stereo renderMono(fxhost::Plugin& plugin, const std::vector<float>& input, int block, Path path,
                  Stereo held) {
    const int frames = static_cast<int>(input.size());
    // An empty `held` becomes two silent channels of the input's length; a non-empty one is handed
    // to the plug-in as it is, so the accumulating path adds onto its contents.
    if (held.empty()) held.assign(2, std::vector<float>(input.size(), 0.0f));
    for (int done = 0; done < frames; done += block) {
        // The last block takes what is left: 1300 frames in blocks of 512 run as 512, 512 and 276.
        const int n = std::min(block, frames - done);
        // The plug-in interface takes non-const channel pointers, so the const input is cast;
        // every pointer is offset to the block's first frame.
        float* ins[] = {const_cast<float*>(input.data()) + done};
        float* outs[] = {held[0].data() + done, held[1].data() + done};
        if (path == Path::Replacing)
            plugin.processReplacing(ins, outs, n);
        else
            plugin.process(ins, outs, n);
    }
    return held;
}

const char* signalName(Signal s) {
    switch (s) {
    case Signal::Silence:
        return "silence";
    case Signal::Saw:
        return "saw";
    case Signal::Square:
        return "square";
    case Signal::Noise:
        return "noise";
    case Signal::Impulse:
        return "impulse";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

std::vector<float> makeSignal(Signal s, int frames, float sampleRate, unsigned seed) {
    std::vector<float> samples(static_cast<std::size_t>(frames), 0.0f);
    // Seeded on every call, so Noise repeats exactly for the same seed.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    // The period of a 220 Hz cycle in samples: about 200.45 at 44100 Hz; `phase` is the share of
    // the current cycle already passed.
    const double period = sampleRate / 220.0;
    for (int i = 0; i < frames; ++i) {
        const double phase = std::fmod(i / period, 1.0);
        switch (s) {
        case Signal::Silence:
            break;
        case Signal::Saw:
            samples[i] = static_cast<float>(2.0 * phase - 1.0);
            break;
        case Signal::Square:
            samples[i] = phase < 0.5 ? 1.0f : -1.0f;
            break;
        case Signal::Noise:
            samples[i] = uniform(random);
            break;
        case Signal::Impulse:
            samples[i] = i == 0 ? 1.0f : 0.0f;
            break;
        }
    }
    return samples;
}

} // namespace fxtest
