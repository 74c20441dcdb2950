// The LV2 side of EffectInstance, through lilv: a plug-in found by its bundle folder or
// its URI, instantiated with the features hosts commonly offer (URID map and unmap, a
// log, options naming the rate and the block lengths, bounded block lengths), its control
// ports connected once to storage of the instance's own and its audio ports at each
// process() call. Sequence ports (events) get an empty sequence in and room for one out,
// so plug-ins that have them run; ports of other kinds are connected only where the
// plug-in allows them unconnected.
//
// Parameters are the control inputs in port order. Where the plug-in offers the suite's
// numbers extension (framework/lv2/lv2_numbers_extension.h), a normalised value becomes
// exactly the number the plug-in's own conversion gives, and reads back as the value the
// plug-in takes for the port's number; elsewhere the value spans the port's range
// linearly (rounded on integer ports, on or off at the middle on toggles). A value
// outside 0..1 is held to the nearer end; NaN changes nothing.
//
// lilv is not safe to call from two threads at once: one world serves the whole process,
// and every call on it, from loading to freeing an instance, holds its lock. Processing
// calls only the plug-in's own entries.
#include "effect_formats.h"
#include "lv2_numbers_extension.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_map>

namespace fxhost::detail {

namespace {

namespace fs = std::filesystem;

// URIDs for the whole process: every plug-in maps through the same table, so the same
// URI is the same number in every instance, as plug-ins sharing data expect.
class UridTable {
public:
    LV2_URID map(const char* uri) {
        if (!uri) return 0;
        std::lock_guard<std::mutex> lock(mutex);
        const auto [at, added] = ids.emplace(uri, static_cast<LV2_URID>(uris.size() + 1));
        if (added) uris.push_back(at->first);
        return at->second;
    }
    const char* unmap(LV2_URID id) {
        std::lock_guard<std::mutex> lock(mutex);
        return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
    }

    static LV2_URID mapEntry(LV2_URID_Map_Handle handle, const char* uri) {
        return static_cast<UridTable*>(handle)->map(uri);
    }
    static const char* unmapEntry(LV2_URID_Unmap_Handle handle, LV2_URID id) {
        return static_cast<UridTable*>(handle)->unmap(id);
    }

private:
    std::mutex mutex;
    std::unordered_map<std::string, LV2_URID> ids;
    // Strings that stay where they are: unmap hands out their text.
    std::deque<std::string> uris;
};

// The lilv world and what every instance shares.
class Lv2World {
public:
    // Made on first use and kept until the process ends, so that no instance outlives it.
    static Lv2World& shared() {
        static Lv2World* world = new Lv2World;
        return *world;
    }

    std::mutex mutex;
    LilvWorld* world;
    UridTable urids;
    LV2_URID_Map map{&urids, UridTable::mapEntry};
    LV2_URID_Unmap unmap{&urids, UridTable::unmapEntry};
    LilvNode* audioPort;
    LilvNode* controlPort;
    LilvNode* atomPort;
    LilvNode* inputPort;
    LilvNode* connectionOptional;
    LilvNode* integer;
    LilvNode* toggled;

    // The one plug-in of the bundle in `folder`. Holds the lock.
    const LilvPlugin* pluginInBundle(const std::string& folder) {
        std::error_code error;
        if (!fs::exists(folder, error)) throw LoadError(folder + ": no such LV2 bundle folder");
        if (!fs::is_directory(folder, error))
            throw LoadError(folder + ": not an LV2 bundle (a bundle is a folder)");
        if (!fs::exists(fs::path(folder) / "manifest.ttl", error))
            throw LoadError(folder + ": not an LV2 bundle (the folder has no manifest.ttl)");
        std::string absolute = fs::absolute(folder, error).lexically_normal().string();
        if (absolute.empty() || absolute.back() != '/') absolute += '/';
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, absolute.c_str());
        if (!bundle) throw LoadError(folder + ": the folder's path makes no file URI");
        // Loaded again, lilv would replace the plug-ins it describes under the instances
        // that run them.
        if (loadedBundles.insert(lilv_node_as_uri(bundle)).second)
            lilv_world_load_bundle(world, bundle);
        std::vector<const LilvPlugin*> found;
        const LilvPlugins* plugins = lilv_world_get_all_plugins(world);
        LILV_FOREACH(plugins, i, plugins) {
            const LilvPlugin* plugin = lilv_plugins_get(plugins, i);
            if (lilv_node_equals(lilv_plugin_get_bundle_uri(plugin), bundle))
                found.push_back(plugin);
        }
        lilv_node_free(bundle);
        if (found.empty()) throw LoadError(folder + ": the LV2 bundle describes no plug-in");
        if (found.size() > 1) {
            std::string uris;
            for (const LilvPlugin* plugin : found)
                uris += std::string(uris.empty() ? "" : ", ") +
                        lilv_node_as_uri(lilv_plugin_get_uri(plugin));
            throw LoadError(folder + ": the LV2 bundle holds " + std::to_string(found.size()) +
                            " plug-ins (" + uris + "); name one by its URI, with the bundle's " +
                            "parent folder on LV2_PATH");
        }
        return found[0];
    }

    // The plug-in with this URI among the bundles loaded so far, else among those on
    // LV2_PATH. Holds the lock.
    const LilvPlugin* pluginWithUri(const std::string& uri) {
        LilvNode* node = lilv_new_uri(world, uri.c_str());
        if (!node) throw LoadError(uri + ": not a valid URI");
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
        if (!plugin && !searchedPath) {
            lilv_world_load_all(world);
            searchedPath = true;
            plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
        }
        lilv_node_free(node);
        if (!plugin) {
            const char* path = std::getenv("LV2_PATH");
            throw LoadError(uri + ": no LV2 plug-in has this URI (searched " +
                            (path && *path ? "LV2_PATH=" + std::string(path)
                                           : std::string("the default LV2 folders; set LV2_PATH "
                                                         "to search others")) +
                            ")");
        }
        return plugin;
    }

private:
    Lv2World() : world(lilv_world_new()) {
        audioPort = lilv_new_uri(world, LV2_CORE__AudioPort);
        controlPort = lilv_new_uri(world, LV2_CORE__ControlPort);
        atomPort = lilv_new_uri(world, LV2_ATOM__AtomPort);
        inputPort = lilv_new_uri(world, LV2_CORE__InputPort);
        connectionOptional = lilv_new_uri(world, LV2_CORE__connectionOptional);
        integer = lilv_new_uri(world, LV2_CORE__integer);
        toggled = lilv_new_uri(world, LV2_CORE__toggled);
    }

    bool searchedPath = false;
    std::set<std::string> loadedBundles;
};

// A text lilv hands over for the caller to free.
std::string takeText(LilvNode* node) {
    std::string text = node ? lilv_node_as_string(node) : "";
    lilv_node_free(node);
    return text;
}

// A control input: one parameter.
struct ControlInput {
    std::uint32_t port;
    std::string name;
    float minimum, maximum;
    bool integer, toggled;
};

// A sequence port's buffer: 8-byte aligned, as atoms are.
struct SequencePort {
    std::uint32_t port;
    bool input;
    std::vector<std::uint64_t> storage;
};

constexpr std::size_t kSequenceBytes = 8192;

class Lv2Instance final : public EffectInstance {
public:
    Lv2Instance(Lv2World& shared, const LilvPlugin* plugin, const InstanceOptions& options)
        : world(shared), uri(lilv_node_as_uri(lilv_plugin_get_uri(plugin))),
          pluginName(takeText(lilv_plugin_get_name(plugin))), logTarget(options.lv2Log),
          sampleRate(static_cast<float>(options.sampleRate)),
          maxBlock(std::max(options.maxBlockFrames, 1)) {
        if (!lilv_plugin_verify(plugin))
            throw LoadError(uri + ": the LV2 description is incomplete or wrong");
        describePorts(plugin);
        offerFeatures();
        requireOffered(plugin);
        instance = lilv_plugin_instantiate(plugin, options.sampleRate, featureList);
        if (!instance) {
            char rate[32];
            std::snprintf(rate, sizeof rate, "%g", options.sampleRate);
            throw LoadError(uri + ": the plug-in refused to start at " + rate + " Hz");
        }
        const void* extension = lilv_instance_get_extension_data(instance, FXLV2_NUMBERS_URI);
        numbers = static_cast<const FxLv2Numbers*>(extension);
        if (numbers && (!numbers->portNumber || !numbers->portValue)) numbers = nullptr;
        for (std::uint32_t port = 0; port < controls.size(); ++port)
            if (isControl[port]) lilv_instance_connect_port(instance, port, &controls[port]);
        for (SequencePort& sequence : sequences)
            lilv_instance_connect_port(instance, sequence.port, sequence.storage.data());
        channels.emplace(numInputs(), numOutputs(), maxBlock);
        connectedInputs.assign(audioInputs.size(), nullptr);
        connectedOutputs.assign(audioOutputs.size(), nullptr);
        lilv_instance_activate(instance);
        active = true;
    }

    ~Lv2Instance() override {
        if (!instance) return;
        if (active) lilv_instance_deactivate(instance);
        std::lock_guard<std::mutex> lock(world.mutex);
        lilv_instance_free(instance);
    }

    Format format() const override { return Format::Lv2; }
    const std::string& source() const override { return uri; }
    std::string name() const override { return pluginName; }

    int numInputs() const override { return static_cast<int>(audioInputs.size()); }
    int numOutputs() const override { return static_cast<int>(audioOutputs.size()); }
    int numParams() const override { return static_cast<int>(parameters.size()); }
    std::string parameterName(int index) override {
        return inRange(index) ? parameters[static_cast<std::size_t>(index)].name : std::string();
    }

    float parameter(int index) override {
        if (!inRange(index)) return 0.0f;
        const ControlInput& input = parameters[static_cast<std::size_t>(index)];
        const float number = controls[input.port];
        if (numbers)
            return numbers->portValue(lilv_instance_get_handle(instance),
                                      static_cast<std::uint32_t>(index), number);
        const float span = input.maximum - input.minimum;
        if (!(span > 0.0f)) return 0.0f;
        return std::clamp((number - input.minimum) / span, 0.0f, 1.0f);
    }

    float playingParameter(int index) override {
        if (!inRange(index)) return 0.0f;
        if (!numbers || !numbers->playingValue) return parameter(index);
        std::vector<float> setting(parameters.size());
        for (std::size_t i = 0; i < setting.size(); ++i)
            setting[i] = parameter(static_cast<int>(i));
        return numbers->playingValue(lilv_instance_get_handle(instance),
                                     static_cast<std::uint32_t>(index), setting.data(),
                                     static_cast<std::uint32_t>(setting.size()));
    }

    void setParameter(int index, float value) override {
        if (!inRange(index) || std::isnan(value)) return;
        value = std::clamp(value, 0.0f, 1.0f);
        const ControlInput& input = parameters[static_cast<std::size_t>(index)];
        float number;
        if (numbers) {
            number = numbers->portNumber(lilv_instance_get_handle(instance),
                                         static_cast<std::uint32_t>(index), value);
        } else if (input.toggled) {
            number = value >= 0.5f ? input.maximum : input.minimum;
        } else {
            number = input.minimum + value * (input.maximum - input.minimum);
            if (input.integer) number = std::round(number);
        }
        controls[input.port] = number;
    }

    void process(float** inputs, float** outputs, int frames) override {
        channels->forEachBlock(inputs, outputs, frames, [&](float** in, float** out, int n) {
            // A port is connected again only where its buffer moved: hosts that keep
            // their buffers (as most do) pay for no calls.
            for (std::size_t c = 0; c < audioInputs.size(); ++c)
                connectAudio(audioInputs[c], connectedInputs[c], in[c]);
            for (std::size_t c = 0; c < audioOutputs.size(); ++c)
                connectAudio(audioOutputs[c], connectedOutputs[c], out[c]);
            for (SequencePort& sequence : sequences)
                emptySequence(sequence);
            lilv_instance_run(instance, static_cast<std::uint32_t>(n));
        });
    }

    Lv2Run lv2Run(float** inputs, float** outputs) override {
        for (std::size_t c = 0; c < audioInputs.size(); ++c)
            connectAudio(audioInputs[c], connectedInputs[c], inputs[c]);
        for (std::size_t c = 0; c < audioOutputs.size(); ++c)
            connectAudio(audioOutputs[c], connectedOutputs[c], outputs[c]);
        for (SequencePort& sequence : sequences)
            emptySequence(sequence);
        return {lilv_instance_get_descriptor(instance)->run, lilv_instance_get_handle(instance)};
    }

    void restart() override {
        if (active) lilv_instance_deactivate(instance);
        lilv_instance_activate(instance);
        active = true;
    }

    float level() override { return levelPort ? controls[*levelPort] : 0.0f; }

    std::string collectedLog() const override {
        std::lock_guard<std::mutex> lock(logMutex);
        return logText;
    }

private:
    bool inRange(int index) const { return index >= 0 && index < numParams(); }

    void connectAudio(std::uint32_t port, float*& connected, float* buffer) {
        if (connected == buffer) return;
        connected = buffer;
        lilv_instance_connect_port(instance, port, buffer);
    }

    // Sorts the ports by kind; refuses a port it cannot drive that must be connected.
    void describePorts(const LilvPlugin* plugin) {
        const std::uint32_t count = lilv_plugin_get_num_ports(plugin);
        std::vector<float> minimum(count), maximum(count), initial(count);
        lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), initial.data());
        controls.assign(count, 0.0f);
        isControl.assign(count, false);
        for (std::uint32_t index = 0; index < count; ++index) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
            const bool input = lilv_port_is_a(plugin, port, world.inputPort);
            const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
            if (lilv_port_is_a(plugin, port, world.audioPort)) {
                (input ? audioInputs : audioOutputs).push_back(index);
            } else if (lilv_port_is_a(plugin, port, world.controlPort)) {
                isControl[index] = true;
                const float low = std::isnan(minimum[index]) ? 0.0f : minimum[index];
                const float high = std::isnan(maximum[index]) ? 1.0f : maximum[index];
                controls[index] = std::isnan(initial[index]) ? low : initial[index];
                if (input) {
                    parameters.push_back({index, takeText(lilv_port_get_name(plugin, port)), low,
                                          high, lilv_port_has_property(plugin, port, world.integer),
                                          lilv_port_has_property(plugin, port, world.toggled)});
                } else if (symbol == "level") {
                    levelPort = index;
                }
            } else if (lilv_port_is_a(plugin, port, world.atomPort)) {
                sequences.push_back(
                    {index, input,
                     std::vector<std::uint64_t>(kSequenceBytes / sizeof(std::uint64_t))});
            } else if (!lilv_port_has_property(plugin, port, world.connectionOptional)) {
                throw LoadError(uri + ": port '" + symbol +
                                "' is of a kind this host does not drive (neither audio, "
                                "control nor events)");
            }
        }
    }

    // The features, kept for the instance's life: the plug-in may hold on to them.
    void offerFeatures() {
        log = {this, logPrintf, logVprintf};
        const LV2_URID intType = world.urids.map(LV2_ATOM__Int);
        const LV2_URID floatType = world.urids.map(LV2_ATOM__Float);
        minBlock = 0;
        options[0] = {LV2_OPTIONS_INSTANCE, 0,       world.urids.map(LV2_BUF_SIZE__minBlockLength),
                      sizeof minBlock,      intType, &minBlock};
        options[1] = {LV2_OPTIONS_INSTANCE, 0,       world.urids.map(LV2_BUF_SIZE__maxBlockLength),
                      sizeof maxBlock,      intType, &maxBlock};
        options[2] = {
            LV2_OPTIONS_INSTANCE, 0,       world.urids.map(LV2_BUF_SIZE__nominalBlockLength),
            sizeof maxBlock,      intType, &maxBlock};
        options[3] = {LV2_OPTIONS_INSTANCE, 0,         world.urids.map(LV2_PARAMETERS__sampleRate),
                      sizeof sampleRate,    floatType, &sampleRate};
        options[4] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        features[0] = {LV2_URID__map, &world.map};
        features[1] = {LV2_URID__unmap, &world.unmap};
        features[2] = {LV2_LOG__log, &log};
        features[3] = {LV2_OPTIONS__options, options};
        features[4] = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        for (std::size_t f = 0; f < kFeatures; ++f)
            featureList[f] = &features[f];
        featureList[kFeatures] = nullptr;
        sequenceType = world.urids.map(LV2_ATOM__Sequence);
        chunkType = world.urids.map(LV2_ATOM__Chunk);
    }

    void requireOffered(const LilvPlugin* plugin) {
        LilvNodes* required = lilv_plugin_get_required_features(plugin);
        std::string missing;
        LILV_FOREACH(nodes, i, required) {
            const char* feature = lilv_node_as_uri(lilv_nodes_get(required, i));
            bool offered = false;
            for (std::size_t f = 0; f < kFeatures; ++f)
                offered = offered || std::strcmp(features[f].URI, feature) == 0;
            if (!offered) missing += std::string(missing.empty() ? "" : ", ") + feature;
        }
        lilv_nodes_free(required);
        if (!missing.empty())
            throw LoadError(uri + ": the plug-in requires features this host does not offer (" +
                            missing + ")");
    }

    // An input sequence holds no events; an output one has its whole room again.
    void emptySequence(SequencePort& sequence) {
        auto* atom = reinterpret_cast<LV2_Atom_Sequence*>(sequence.storage.data());
        if (sequence.input) {
            atom->atom.size = sizeof(LV2_Atom_Sequence_Body);
            atom->atom.type = sequenceType;
        } else {
            atom->atom.size = static_cast<std::uint32_t>(kSequenceBytes - sizeof(LV2_Atom));
            atom->atom.type = chunkType;
        }
        atom->body.unit = 0;
        atom->body.pad = 0;
    }

    static int logVprintf(LV2_Log_Handle handle, LV2_URID, const char* format, va_list args) {
        auto* self = static_cast<Lv2Instance*>(handle);
        if (!self || !format) return 0;
        if (self->logTarget == LogTarget::StandardError) return std::vfprintf(stderr, format, args);
        va_list measured;
        va_copy(measured, args);
        const int length = std::vsnprintf(nullptr, 0, format, measured);
        va_end(measured);
        if (length <= 0) return length;
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, args);
        text.pop_back();
        std::lock_guard<std::mutex> lock(self->logMutex);
        self->logText += text;
        return length;
    }

    static int logPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
        va_list args;
        va_start(args, format);
        const int length = logVprintf(handle, type, format, args);
        va_end(args);
        return length;
    }

    static constexpr std::size_t kFeatures = 5;

    Lv2World& world;
    std::string uri;
    std::string pluginName;
    LogTarget logTarget;
    float sampleRate;
    std::int32_t maxBlock;
    std::int32_t minBlock = 0;

    std::vector<std::uint32_t> audioInputs, audioOutputs;
    // The buffers the audio ports are connected to, null before the first.
    std::vector<float*> connectedInputs, connectedOutputs;
    std::vector<ControlInput> parameters;
    // Every port's number, by port index; the control ports are connected here.
    std::vector<float> controls;
    std::vector<bool> isControl;
    std::optional<std::uint32_t> levelPort;
    std::vector<SequencePort> sequences;
    LV2_URID sequenceType = 0, chunkType = 0;

    LV2_Log_Log log{};
    LV2_Options_Option options[5]{};
    LV2_Feature features[kFeatures]{};
    const LV2_Feature* featureList[kFeatures + 1]{};

    mutable std::mutex logMutex;
    std::string logText;

    LilvInstance* instance = nullptr;
    const FxLv2Numbers* numbers = nullptr;
    std::optional<BlockChannels> channels;
    bool active = false;
};

} // namespace

std::unique_ptr<EffectInstance> openLv2Effect(const std::string& source,
                                              const InstanceOptions& options) {
    Lv2World& world = Lv2World::shared();
    std::lock_guard<std::mutex> lock(world.mutex);
    const LilvPlugin* plugin = lv2SourceKind(source) == Lv2Source::Uri
                                   ? world.pluginWithUri(source)
                                   : world.pluginInBundle(source);
    return std::make_unique<Lv2Instance>(world, plugin, options);
}

} // namespace fxhost::detail
