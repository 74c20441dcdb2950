// The legacy side of EffectInstance: a Plugin (plugin_host.h), started as a host starts
// one and processed through processReplacing. A module that offers only the accumulating
// process (a build without the 64-bit hosts' additions) gets its inputs copied first,
// since the caller may process in place, and outputs cleared to add into.
#include "effect_formats.h"

#include <cstring>

namespace fxhost::detail {

namespace {

class LegacyInstance final : public EffectInstance {
public:
    LegacyInstance(std::unique_ptr<Plugin> loaded, const InstanceOptions& options)
        : plugin(std::move(loaded)), displayName(moduleName(plugin->path())),
          channels(plugin->numInputs(), plugin->numOutputs(), options.maxBlockFrames),
          inputCopies(static_cast<std::size_t>(std::max(plugin->numInputs(), 0)),
                      std::vector<float>(static_cast<std::size_t>(channels.maxBlockFrames()))) {
        for (auto& copy : inputCopies)
            copyPointers.push_back(copy.data());
        plugin->open();
        plugin->setSampleRate(static_cast<float>(options.sampleRate));
        plugin->setBlockSize(channels.maxBlockFrames());
        plugin->resume();
    }

    ~LegacyInstance() override {
        if (!plugin->isClosed()) plugin->suspend();
    }

    Format format() const override { return Format::Legacy; }
    const std::string& source() const override { return plugin->path(); }
    std::string name() const override { return displayName; }

    int numInputs() const override { return plugin->numInputs(); }
    int numOutputs() const override { return plugin->numOutputs(); }
    int numParams() const override { return plugin->numParams(); }
    std::string parameterName(int index) override { return plugin->parameterName(index); }

    float parameter(int index) override { return plugin->parameter(index); }
    void setParameter(int index, float value) override { plugin->setParameter(index, value); }

    void process(float** inputs, float** outputs, int frames) override {
        const bool replacing = plugin->canReplace();
        channels.forEachBlock(inputs, outputs, frames, [&](float** in, float** out, int n) {
            if (replacing) {
                plugin->processReplacing(in, out, n);
                return;
            }
            const auto bytes = sizeof(float) * static_cast<std::size_t>(n);
            for (std::size_t c = 0; c < copyPointers.size(); ++c)
                std::memcpy(copyPointers[c], in[c], bytes);
            for (int c = 0; c < plugin->numOutputs(); ++c)
                std::memset(out[c], 0, bytes);
            plugin->process(copyPointers.data(), out, n);
        });
    }

    void restart() override {
        plugin->suspend();
        plugin->resume();
    }

    // The meter's answer is a level scaled to 32767.
    float level() override { return static_cast<float>(plugin->vu()) / 32767.0f; }

    Plugin* legacy() override { return plugin.get(); }

private:
    std::unique_ptr<Plugin> plugin;
    std::string displayName;
    BlockChannels channels;
    std::vector<std::vector<float>> inputCopies;
    std::vector<float*> copyPointers;
};

} // namespace

std::unique_ptr<EffectInstance> openLegacyEffect(const std::string& path,
                                                 const InstanceOptions& options) {
    return std::make_unique<LegacyInstance>(Plugin::load(path, options.legacyHost), options);
}

} // namespace fxhost::detail
