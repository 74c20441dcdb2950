// The LV2 bundles in build/lv2, loaded with lilv as hosts load them, against the legacy
// modules of the same effects in build/plugins: what a control port sets is what the
// legacy module's setParameter sets with the value the bundle's generator names for that
// number, mid-stream too; the output does not depend on how a host divides or places its
// buffers; activate starts over from a new instance's state; unconnected ports are safe;
// every common rate starts; a level output shows what the legacy meter shows; messages
// an effect shows while it is made reach the host's log, not standard error. Every
// plug-in goes through every check: what differs between them comes from their bundles.
#include "allocation_counter.h"
#include "plugin_test_support.h"

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Channels = std::vector<std::vector<float>>;

// The rate every instance and the legacy module run at, except in the test that tries each common
// rate; 22050 frames is half a second at it, which signalFor splits into 11025 frames of noise and
// 11025 of saw.
constexpr double kRate = 44100.0;
constexpr int kFrames = 22050;

// ---- The host's features.

struct UridMap {
    std::map<std::string, LV2_URID> ids;
    // Hands out ids from 1 upward in first-seen order, so 0 is never given; emplace leaves an
    // existing entry alone, so a URI asked for again gets its first id: "a" gives 1, "b" gives 2,
    // "a" again gives 1.
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        auto& ids = static_cast<UridMap*>(handle)->ids;
        const auto [at, added] = ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1));
        return at->second;
    }
};

struct Log {
    std::string text;
    std::vector<LV2_URID> types;
    // Appends each message to text and its type to types, one entry per call; text longer than
    // 1023 characters is cut there, while the count returned is the full length vsnprintf reports.
    static int vprint(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args) {
        auto* log = static_cast<Log*>(handle);
        char buffer[1024];
        const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
        log->text += buffer;
        log->types.push_back(type);
        return n;
    }
    // The variadic entry a plug-in calls, forwarded to vprint so both entries record messages the
    // same way.
    static int print(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
        va_list args;
        va_start(args, format);
        const int n = vprint(handle, type, format, args);
        va_end(args);
        return n;
    }
};

// ---- The bundles, loaded once.

class Bundles {
public:
    // Loads each named effect's folder under FX_LV2_DIR into one world; the folder path ends in a
    // slash so the file URI names a directory.
    Bundles() : world(lilv_world_new()) {
        for (const std::string& name : fxtest::pluginNames()) {
            const std::string folder = std::string(FX_LV2_DIR) + "/" + name + ".lv2/";
            LilvNode* bundle = lilv_new_file_uri(world, nullptr, folder.c_str());
            lilv_world_load_bundle(world, bundle);
            lilv_node_free(bundle);
        }
    }
    ~Bundles() { lilv_world_free(world); }
    Bundles(const Bundles&) = delete;
    Bundles& operator=(const Bundles&) = delete;

    // Finds a plug-in by "urn:fxsuite:" plus its name; null when no loaded bundle declares that
    // URI. The pointer belongs to the world and is not freed here.
    const LilvPlugin* plugin(const std::string& name) const {
        LilvNode* uri = lilv_new_uri(world, ("urn:fxsuite:" + name).c_str());
        const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        return found;
    }
    // A new node the caller must free, as portsOf does.
    LilvNode* uri(const char* text) const { return lilv_new_uri(world, text); }

    // Function-local static: the bundles load on first use, every test shares one world, and it is
    // freed at program exit.
    static Bundles& all() {
        static Bundles bundles;
        return bundles;
    }

private:
    LilvWorld* world;
};

struct Port {
    std::uint32_t index;
    bool audio, input;
    std::string symbol;
    float initial, minimum, maximum;
    bool toggled, integer;
};

std::vector<Port> portsOf(const LilvPlugin* plugin) {
    Bundles& bundles = Bundles::all();
    LilvNode* audio = bundles.uri(LV2_CORE__AudioPort);
    LilvNode* input = bundles.uri(LV2_CORE__InputPort);
    LilvNode* toggled = bundles.uri(LV2_CORE__toggled);
    LilvNode* integer = bundles.uri(LV2_CORE__integer);
    std::vector<Port> ports;
    for (std::uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        // The range fields start at zero and are filled from the port's range below.
        Port p{i,
               lilv_port_is_a(plugin, port, audio),
               lilv_port_is_a(plugin, port, input),
               lilv_node_as_string(lilv_port_get_symbol(plugin, port)),
               0.0f,
               0.0f,
               0.0f,
               lilv_port_has_property(plugin, port, toggled),
               lilv_port_has_property(plugin, port, integer)};
        LilvNode *initial = nullptr, *minimum = nullptr, *maximum = nullptr;
        // Any of the three values the bundle leaves out stays null and reads as 0 below.
        lilv_port_get_range(plugin, port, &initial, &minimum, &maximum);
        p.initial = initial ? lilv_node_as_float(initial) : 0.0f;
        p.minimum = minimum ? lilv_node_as_float(minimum) : 0.0f;
        p.maximum = maximum ? lilv_node_as_float(maximum) : 0.0f;
        lilv_node_free(initial);
        lilv_node_free(minimum);
        lilv_node_free(maximum);
        ports.push_back(p);
    }
    // The class nodes are freed only once every port has been tested against them.
    for (LilvNode* node : {audio, input, toggled, integer})
        lilv_node_free(node);
    return ports;
}

// ---- An instance as a host drives it: every control at its default, audio through
// buffers of the test's.

class Instance {
public:
    // ports comes from the initializer so it is ready before instantiation. The URID map is always
    // offered and the log only when offerLog is set; the list ends in a null pointer. The features
    // point into members, which is why Instance cannot be copied.
    Instance(const std::string& name, double rate = kRate, bool offerLog = true)
        : ports(portsOf(Bundles::all().plugin(name))) {
        const LilvPlugin* plugin = Bundles::all().plugin(name);
        mapFeature = {&map, UridMap::map};
        logFeature = {&log, Log::print, Log::vprint};
        features = {{LV2_URID__map, &mapFeature}, {LV2_LOG__log, &logFeature}};
        std::vector<const LV2_Feature*> offered{&features[0]};
        if (offerLog) offered.push_back(&features[1]);
        offered.push_back(nullptr);
        // Null when the plug-in refuses to start; started() reports it.
        instance = lilv_plugin_instantiate(plugin, rate, offered.data());
        // Sized once and never resized afterwards, because every control port, input or output, is
        // connected to its own element, and a reallocation would move them under the plug-in.
        controls.resize(ports.size());
        for (const Port& port : ports) {
            // Output controls also start at the bundle's default until the plug-in writes them.
            controls[port.index] = port.initial;
            if (!port.audio) connect(port.index, &controls[port.index]);
            (port.input ? inputs : outputs) += port.audio ? 1 : 0;
        }
    }
    ~Instance() {
        if (instance) lilv_instance_free(instance);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool started() const { return instance != nullptr; }
    void connect(std::uint32_t port, void* data) {
        lilv_instance_connect_port(instance, port, data);
    }
    void activate() { lilv_instance_activate(instance); }
    void deactivate() { lilv_instance_deactivate(instance); }
    // Uses whatever buffers were connected last.
    void run(std::uint32_t frames) { lilv_instance_run(instance, frames); }

    // `input` through the plug-in in runs of the given lengths, repeated until it is used
    // up; in place puts output c where input c is (where there is one).
    Channels render(const Channels& input, const std::vector<std::uint32_t>& runs = {},
                    bool inPlace = false) {
        // Channel 0 sets the length; empty input means zero frames, so run is never called and
        // each output comes back empty.
        const std::size_t frames = input.empty() ? 0 : input[0].size();
        // A copy, so in-place runs overwrite it and not the caller's signal.
        Channels in = input;
        Channels out(static_cast<std::size_t>(outputs), std::vector<float>(frames, 0.0f));
        std::size_t done = 0;
        // Cycles through runs; a zero in runs makes a run(0) call that moves nothing forward. With
        // no runs given, the whole signal goes in one call.
        for (std::size_t r = 0; done < frames; ++r) {
            const std::uint32_t asked =
                runs.empty() ? static_cast<std::uint32_t>(frames) : runs[r % runs.size()];
            // The last run is clipped to what remains: a run of 8192 with 300 frames left runs
            // 300.
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(asked, frames - done));
            // Counts audio ports in index order; output o is that count less the number of inputs,
            // which relies on every audio input coming before the audio outputs.
            std::uint32_t audio = 0;
            for (const Port& port : ports) {
                if (!port.audio) continue;
                if (port.input) {
                    // Ports are connected anew before every run at the frames done so far, so the
                    // plug-in sees consecutive slices through buffers that move between runs.
                    connect(port.index, in[audio].data() + done);
                } else {
                    const std::uint32_t o = audio - static_cast<std::uint32_t>(inputs);
                    // In place, output o shares input o's buffer; an output beyond the last input
                    // still gets its own buffer: with one input and two outputs, output 1 goes to
                    // out[1].
                    float* target = inPlace && o < in.size() ? in[o].data() : out[o].data();
                    connect(port.index, target + done);
                }
                ++audio;
            }
            run(n);
            done += n;
        }
        // Copies the in-place results into out, so callers get the same shape either way.
        if (inPlace)
            for (std::size_t o = 0; o < out.size() && o < in.size(); ++o)
                out[o] = in[o];
        return out;
    }

    std::vector<Port> ports;
    // Tests write a control input here between renders to move it, and read control outputs here
    // after a run.
    std::vector<float> controls;
    int inputs = 0, outputs = 0;
    // map and log are the handles offered to the plug-in; tests read log after instantiation.
    UridMap map;
    Log log;

private:
    LV2_URID_Map mapFeature{};
    LV2_Log_Log logFeature{};
    std::vector<LV2_Feature> features;
    LilvInstance* instance = nullptr;
};

// A test signal per input: noise, then a saw, each channel its own.
Channels signalFor(int channels, int frames = kFrames, unsigned seed = 1) {
    // Channel c uses seed + c so the channels differ; noise fills the first frames / 2 and the saw
    // the rest, 300 and 300 for 600 frames.
    Channels signal;
    for (int c = 0; c < channels; ++c) {
        auto noise = fxtest::makeSignal(fxtest::Signal::Noise, frames / 2, kRate, seed + c);
        auto saw = fxtest::makeSignal(fxtest::Signal::Saw, frames - frames / 2, kRate, seed + c);
        noise.insert(noise.end(), saw.begin(), saw.end());
        signal.push_back(noise);
    }
    return signal;
}

// The legacy module as the command-line host runs it, processReplacing in blocks of 512,
// with `change` called once `changeAt` frames are done.
Channels renderLegacy(fxhost::Plugin& plugin, const Channels& input, std::size_t changeAt = 0,
                      const std::function<void()>& change = {}) {
    // Sets the module up in this order before the first block: open, rate, block size, the current
    // program selected again, resume.
    plugin.open();
    plugin.setSampleRate(static_cast<float>(kRate));
    plugin.setBlockSize(512);
    plugin.setProgram(plugin.program());
    plugin.resume();
    const auto frames = static_cast<int>(input[0].size());
    Channels in = input;
    Channels out(static_cast<std::size_t>(plugin.numOutputs()),
                 std::vector<float>(input[0].size()));
    // Blocks are 512 frames, but the one before changeAt is shortened to end there: for changeAt
    // 11025, 21 blocks make 10752, then 273 reach 11025, and change runs before the next block.
    for (int done = 0; done < frames;) {
        int n = std::min(512, frames - done);
        if (change && done < static_cast<int>(changeAt))
            n = std::min(n, static_cast<int>(changeAt) - done);
        if (change && done == static_cast<int>(changeAt)) change();
        // The pointer arrays are rebuilt every block at the current offset.
        std::vector<float*> ins, outs;
        for (auto& channel : in)
            ins.push_back(channel.data() + done);
        for (auto& channel : out)
            outs.push_back(channel.data() + done);
        plugin.processReplacing(ins.data(), outs.data(), n);
        done += n;
    }
    return out;
}

// What starts the build's programs: nothing, or in a cross build the target's emulator.
#ifndef FX_RUN_ON_TARGET
#define FX_RUN_ON_TARGET ""
#endif

// What the bundle's generator says a port's number sets: the parameter's index and value.
std::pair<int, float> legacyValueOf(const std::string& name, const std::string& symbol,
                                    float number) {
    char shown[64];
    // %.9g prints enough digits for the float to be read back unchanged.
    std::snprintf(shown, sizeof shown, "%.9g", double(number));
    // Runs the effect's bundle generator, through FX_RUN_ON_TARGET when set, and reads its
    // "index=value" reply.
    const std::string command = std::string(FX_RUN_ON_TARGET) + FX_BIN_DIR + "/" + name +
                                "_lv2_ttl --param " + symbol + " " + shown;
    // pclose is the deleter, so the pipe is closed on every return.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    // Index -1 on any failure, which fails the test's check that parameters count from 0.
    if (!pipe) return {-1, 0.0f};
    int index = -1;
    double value = 0.0;
    if (std::fscanf(pipe.get(), "%d=%lf", &index, &value) != 2) return {-1, 0.0f};
    return {index, static_cast<float>(value)};
}

// A number inside the port's range that is not its default.
float otherNumber(const Port& port) {
    // Toggles flip; other ports take 37% of their range, rounded for integers. Range 0 to 10,
    // integer, default 4: 3.7 rounds to the default 4, so the maximum 10 is taken instead.
    if (port.toggled) return port.initial > 0.0f ? 0.0f : 1.0f;
    float number = port.minimum + 0.37f * (port.maximum - port.minimum);
    if (port.integer) number = std::round(number);
    if (number == port.initial)
        number = port.integer ? port.maximum : 0.5f * (port.minimum + port.initial);
    return number;
}

// Standard error, caught while `body` runs.
template <class Body> std::string standardErrorOf(Body body) {
    // stderr is flushed before the redirection, so earlier text is not caught, and again after
    // body, so body's buffered text reaches the file before descriptor 2 is restored.
    std::fflush(stderr);
    char path[] = "/tmp/lv2_test_stderr_XXXXXX";
    // mkstemp fills in the X's and creates the file; it is read back and removed afterwards.
    const int file = mkstemp(path);
    const int saved = dup(2);
    dup2(file, 2);
    body();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(file);
    std::ifstream caught(path);
    std::stringstream text;
    text << caught.rdbuf();
    std::remove(path);
    return text.str();
}

// The parameter is the effect's name.
class Lv2Bundle : public ::testing::TestWithParam<std::string> {};

TEST_P(Lv2Bundle, LoadsAndPlaysAsTheLegacyModuleAtTheDefaults) {
    ASSERT_NE(Bundles::all().plugin(GetParam()), nullptr);
    Instance lv2(GetParam());
    ASSERT_TRUE(lv2.started());
    auto legacy = fxtest::loadPlugin(GetParam());
    // Channel counts are checked first, since render and renderLegacy build their buffers from
    // them.
    ASSERT_EQ(lv2.inputs, legacy->numInputs());
    ASSERT_EQ(lv2.outputs, legacy->numOutputs());
    const Channels input = signalFor(lv2.inputs);
    lv2.activate();
    // Samples must match exactly, not within a tolerance.
    EXPECT_EQ(lv2.render(input), renderLegacy(*legacy, input));
}

// Each control input in turn moved mid-stream to a number inside its range.
TEST_P(Lv2Bundle, EveryControlSetsWhatTheLegacyModuleSets) {
    const std::vector<Port> ports = portsOf(Bundles::all().plugin(GetParam()));
    // Counts control inputs, so the generator must map the n-th control input to legacy parameter
    // n.
    int parameter = 0;
    for (const Port& port : ports) {
        if (port.audio || !port.input) continue;
        SCOPED_TRACE(port.symbol);
        const float number = otherNumber(port);
        const auto named = legacyValueOf(GetParam(), port.symbol, number);
        const int index = named.first;
        const float value = named.second;
        // The controls are the parameters, in order.
        ASSERT_EQ(index, parameter++);

        Instance lv2(GetParam());
        const Channels input = signalFor(lv2.inputs);
        // 11025 frames for kFrames, the frame at which renderLegacy calls setParameter, so both
        // change at the same sample.
        const std::size_t half = input[0].size() / 2;
        Channels first(input.size()), second(input.size());
        for (std::size_t c = 0; c < input.size(); ++c) {
            first[c].assign(input[c].begin(), input[c].begin() + static_cast<long>(half));
            second[c].assign(input[c].begin() + static_cast<long>(half), input[c].end());
        }
        lv2.activate();
        Channels played = lv2.render(first);
        // Written between two runs, as a host moves a control.
        lv2.controls[port.index] = number;
        const Channels rest = lv2.render(second);
        for (std::size_t c = 0; c < played.size(); ++c)
            played[c].insert(played[c].end(), rest[c].begin(), rest[c].end());

        auto legacy = fxtest::loadPlugin(GetParam());
        const Channels expected =
            renderLegacy(*legacy, input, half, [&] { legacy->setParameter(index, value); });
        EXPECT_EQ(played, expected) << "number " << number << ", value " << value;
    }
}

TEST_P(Lv2Bundle, OutputDoesNotDependOnRunLengthsOrInPlaceBuffers) {
    // Three instances from the same defaults. The runs include zero-length runs and one longer
    // than what is left, and the in-place runs of 513 and 64 do not line up with 512.
    Instance whole(GetParam()), pieces(GetParam()), inPlace(GetParam());
    const Channels input = signalFor(whole.inputs);
    whole.activate();
    pieces.activate();
    inPlace.activate();
    const Channels expected = whole.render(input);
    EXPECT_EQ(pieces.render(input, {1, 0, 7, 256, 0, 1000, 8192, 3}), expected);
    EXPECT_EQ(inPlace.render(input, {513, 64}, true), expected);
}

TEST_P(Lv2Bundle, ActivateStartsFromANewInstancesState) {
    Instance used(GetParam()), fresh(GetParam());
    // A different seed, so used carries state from other audio that activate must clear.
    const Channels first = signalFor(used.inputs, kFrames, 7);
    const Channels input = signalFor(used.inputs, kFrames, 1);
    used.activate();
    used.render(first);
    used.deactivate();
    used.activate();
    fresh.activate();
    EXPECT_EQ(used.render(input), fresh.render(input));
    // Activated again without a deactivate, as some hosts do.
    used.render(first);
    // Activated without a deactivate; rendering in runs of 300 below also checks run lengths once
    // more.
    used.activate();
    Instance again(GetParam());
    again.activate();
    EXPECT_EQ(used.render(input, {300}), again.render(input));
}

TEST_P(Lv2Bundle, UnconnectedPortsAreSafe) {
    {
        // Nothing connected at all, not even the controls.
        const LilvPlugin* plugin = Bundles::all().plugin(GetParam());
        // No features at all, so no URID map and no log, and no port connected; the test only
        // asserts an instance, and a crash fails it.
        LilvInstance* bare = lilv_plugin_instantiate(plugin, kRate, nullptr);
        ASSERT_NE(bare, nullptr);
        lilv_instance_activate(bare);
        lilv_instance_run(bare, 1000);
        lilv_instance_run(bare, 0);
        lilv_instance_deactivate(bare);
        lilv_instance_free(bare);
    }
    // Unconnected inputs are silence.
    Instance silent(GetParam()), zeros(GetParam());
    const std::uint32_t frames = 1000;
    // Filled with 1.0, so any sample the plug-in leaves unwritten shows up against the silence
    // expected.
    std::vector<std::vector<float>> out(static_cast<std::size_t>(silent.outputs),
                                        std::vector<float>(frames, 1.0f));
    std::uint32_t o = 0;
    // Only the audio outputs are connected; the audio inputs stay as the constructor left them,
    // unconnected.
    for (const Port& port : silent.ports)
        if (port.audio && !port.input) silent.connect(port.index, out[o++].data());
    silent.activate();
    silent.run(frames);
    zeros.activate();
    const Channels expected =
        zeros.render(Channels(static_cast<std::size_t>(zeros.inputs), std::vector<float>(frames)));
    EXPECT_EQ(out, expected);
}

TEST_P(Lv2Bundle, StartsAtEveryCommonRate) {
    // Only a start and finite samples are checked at each rate, not the values.
    for (double rate : {8000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        Instance lv2(GetParam(), rate);
        ASSERT_TRUE(lv2.started());
        lv2.activate();
        for (const auto& channel : lv2.render(signalFor(lv2.inputs, 4096)))
            for (float sample : channel)
                ASSERT_TRUE(std::isfinite(sample));
    }
}

// Control outputs show the level the legacy module's meter shows after the same audio.
TEST_P(Lv2Bundle, LevelOutputsShowTheLegacyMeter) {
    Instance lv2(GetParam());
    const Channels input = signalFor(lv2.inputs);
    lv2.activate();
    lv2.render(input);
    auto legacy = fxtest::loadPlugin(GetParam());
    renderLegacy(*legacy, input);
    for (const Port& port : lv2.ports) {
        // Only control outputs are read.
        if (port.audio || port.input) continue;
        const float level = lv2.controls[port.index];
        EXPECT_GT(level, 0.0f) << port.symbol << ": the test signal moves no meter";
        // The level is scaled to 32767 and truncated toward zero: 0.5 gives 16383.5, compared as
        // 16383.
        EXPECT_EQ(static_cast<int>(double(level) * 32767.0), legacy->vu()) << port.symbol;
    }
}

// What an effect shows while it is made (trio's notices) reaches the host's log where it
// offers one, as notes, and standard error where not: what the legacy module writes to
// standard error with its message boxes sent there.
TEST_P(Lv2Bundle, MessagesGoToTheHostsLogOrStandardError) {
    // Kept so FX_MESSAGE_BOX is restored afterwards; "stderr" sends the legacy module's message
    // boxes to standard error.
    const char* setting = std::getenv("FX_MESSAGE_BOX");
    const std::string kept = setting ? setting : "";
    setenv("FX_MESSAGE_BOX", "stderr", 1);
    const std::string legacy = standardErrorOf([&] { fxtest::loadPlugin(GetParam()); });
    std::string logged;
    std::vector<LV2_URID> types;
    LV2_URID note = 0;
    const std::string unlogged = standardErrorOf([&] {
        Instance lv2(GetParam());
        // Copied inside the lambda, before the instance and its log are destroyed.
        logged = lv2.log.text;
        types = lv2.log.types;
        // Mapped through the same map, so the id matches what the plug-in got for Note; a URI it
        // never mapped gets a new id.
        note = UridMap::map(&lv2.map, LV2_LOG__Note);
    });
    const std::string withoutLog = standardErrorOf([&] { Instance lv2(GetParam(), kRate, false); });
    if (setting)
        setenv("FX_MESSAGE_BOX", kept.c_str(), 1);
    else
        unsetenv("FX_MESSAGE_BOX");
    EXPECT_EQ(logged, legacy);
    EXPECT_EQ(unlogged, "");
    EXPECT_EQ(withoutLog, legacy);
    // With no messages at all, types is empty and this checks nothing.
    for (LV2_URID type : types)
        EXPECT_EQ(type, note);
}

#ifdef FX_COUNTS_ALLOCATIONS
// run allocates nothing: not with every control moved, in place, nor with audio ports
// unconnected.
TEST_P(Lv2Bundle, RunsWithoutAllocating) {
    Instance lv2(GetParam());
    const std::uint32_t frames = 600;
    // Audio ports are connected directly here, with the same inputs-first numbering as render.
    Channels in = signalFor(lv2.inputs, static_cast<int>(frames));
    Channels out(static_cast<std::size_t>(lv2.outputs), std::vector<float>(frames));
    std::uint32_t audio = 0;
    for (const Port& port : lv2.ports)
        if (port.audio) {
            const std::uint32_t c = audio++;
            lv2.connect(port.index, port.input
                                        ? in[c].data()
                                        : out[c - static_cast<std::uint32_t>(lv2.inputs)].data());
        }
    lv2.activate();
    // One run before counting starts, so work done on the first run is not counted.
    lv2.run(frames);

    fxtest::startCountingAllocations();
    // Each control input is moved, run, put back and run for zero frames.
    for (const Port& port : lv2.ports) {
        if (port.audio || !port.input) continue;
        lv2.controls[port.index] = otherNumber(port);
        lv2.run(frames);
        lv2.controls[port.index] = port.initial;
        lv2.run(0);
    }
    for (const Port& port : lv2.ports)
        if (port.audio && !port.input) lv2.connect(port.index, in[0].data());
    lv2.run(frames);
    // Every audio port is disconnected with a null pointer before the last run.
    for (const Port& port : lv2.ports)
        if (port.audio) lv2.connect(port.index, nullptr);
    lv2.run(frames);
    EXPECT_EQ(fxtest::stopCountingAllocations(), 0);
}
#endif

// One test instance per effect name, with the name as its suffix, so names must be valid Google
// Test identifiers.
INSTANTIATE_TEST_SUITE_P(Plugins, Lv2Bundle, ::testing::ValuesIn(fxtest::pluginNames()),
                         [](const auto& info) { return info.param; });

} // namespace
