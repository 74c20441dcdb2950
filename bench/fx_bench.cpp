// Processing cost of every plug-in module in the plug-in folder, driven as a host drives
// it: 44100 Hz, blocks of 512 frames, the default program, white noise at -12 dBFS. Each
// plug-in is measured beside a loop that only adds its inputs into its outputs over the
// same buffers, the floor any processing stands on.
//
// Each plug-in is also run through the host library's format-neutral EffectInstance in
// both its formats, the legacy module and its LV2 bundle, with the same buffers and
// blocks: the cost of each format's way into the same processing.
//
// Plug-ins with a parameter named "Feedback" (or several, "Feedback 1", "Feedback 2"...)
// also get a tail pair: blocks of a loud signal with every such feedback at 0.9, and
// blocks of silence long after such a burst, when the echoes have decayed below the
// smallest normal float. Processors that slow down on subnormal numbers show it as a
// tail far dearer than the loud part.
//
// Where a plug-in has code compiled for a wider target than the baseline and chooses it
// for the processor (framework/core/simd.h), its block axis runs a second time with the
// baseline code chosen (NAME/baseline-code/blocks/N): the two side by side in one run.
// Plug-ins without such code run the same code twice.
//
// The framework's fixed cost per processing call is measured on an effect that does
// nothing (bench/empty_effect.cpp), in both formats side by side: its legacy module and
// its LV2 bundle, both in the build's bench/ folder, opened through EffectInstance, their
// buffers held in place, and their own processing entries called with nothing between
// (the record's processReplacing, the LV2 descriptor's run).
//
// Other builds of the same plug-ins can be measured beside these in the same run, on the
// block axis only: FX_BENCH_BESIDE=label=build-folder[,label=build-folder...] takes the
// modules in each build folder's plugins/ and its empty effect in bench/ (module and
// bundle), and names their benchmarks NAME/label/blocks/N (scripts/bench-wide.sh puts a
// build for a wider processor target beside the baseline this way).
//
// Usage: fx_bench [benchmark flags] [plug-in folder [LV2 bundle folder]]
#include "denormal_guard.h"
#include "effect_instance.h"
#include "plugin_host.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

constexpr float kSampleRate = 44100.0f;
constexpr int kBlock = 512;
// The block lengths of the per-call axis: hosts played live run 32 to 128 frames.
constexpr int kAxisBlocks[] = {16, 32, 64, kBlock};
// The benchmarks of the effect that does nothing, framework/FORMAT/blocks/N
// (FX_BENCH_EMPTY_EFFECT names another build's module of it; its bundle lies beside it).
const std::string kFramework = "framework";
const std::string kFrameworkFlushed = "framework_flushed";
// The formats as the benchmarks of the empty effect name them.
struct FormatRow {
    fxhost::Format format;
    const char* label;
};
constexpr FormatRow kFormatRows[] = {{fxhost::Format::Legacy, "legacy"},
                                     {fxhost::Format::Lv2, "lv2"}};
// One second of input (86 blocks), walked a block at a time so that consecutive blocks
// differ as they do in use.
constexpr int kSignalFrames = 86 * kBlock;
constexpr float kModerateLevel = 0.25f; // -12 dBFS peak
constexpr float kLoudLevel = 1.0f;      // full scale

constexpr float kTailFeedback = 0.9f;
constexpr int kBurstBlocks = 2 * kSignalFrames / kBlock; // two seconds
// Silence until the outputs have stayed below the smallest normal float this long, so
// that every slot of a delay line up to that length has decayed as far; given up after
// the longest silence, when the echo never dies away.
constexpr int kQuietBlocks = 10 * kSignalFrames / kBlock;
constexpr long kLongestSilenceBlocks = 1200L * kSignalFrames / kBlock;

// Uniform white noise in -level..level, the same on every run.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state(seed) {}
    float next(float level) {
        state = state * 1664525u + 1013904223u;
        return level * (static_cast<float>(state >> 8) * (2.0f / 16777216.0f) - 1.0f);
    }

private:
    std::uint32_t state;
};

// The host's input channels: a second of noise per channel, handed out block by block
// (the second is a whole number of blocks of every length measured).
class Signal {
public:
    Signal(int channels, float level, int block = kBlock)
        : samples(static_cast<std::size_t>(channels), std::vector<float>(kSignalFrames)),
          pointers(static_cast<std::size_t>(channels)), block(block) {
        Noise noise(0x5EED1234u);
        for (auto& channel : samples)
            for (float& s : channel)
                s = noise.next(level);
    }

    int channels() const { return static_cast<int>(samples.size()); }
    bool atStart() const { return position == 0; }

    float** next() {
        for (std::size_t c = 0; c < samples.size(); ++c)
            pointers[c] = samples[c].data() + position;
        position = (position + block) % kSignalFrames;
        return pointers.data();
    }

private:
    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
    int block;
    int position = 0;
};

// A plug-in started as a host starts one, with its buffers. Plug-ins without inputs or
// outputs still get one channel of each, so that the baseline has something to move.
struct Runner {
    std::unique_ptr<fxhost::Plugin> plugin;
    int block;
    Signal input;
    fxhost::AudioBuffers output;

    Runner(const std::string& path, float level, int block = kBlock)
        : plugin(start(path, block)), block(block),
          input(std::max(1, plugin->numInputs()), level, block),
          output(std::max(1, plugin->numOutputs()), block) {}

    static std::unique_ptr<fxhost::Plugin> start(const std::string& path, int block) {
        auto plugin = fxhost::Plugin::load(path);
        plugin->open();
        plugin->setSampleRate(kSampleRate);
        plugin->setBlockSize(block);
        plugin->setProgram(0);
        plugin->resume();
        return plugin;
    }

    // `process` adds into the outputs; they are cleared whenever the input starts over, so
    // that they stay at signal level however long the benchmark runs.
    void process() {
        if (input.atStart()) output.clear();
        plugin->process(input.next(), output.pointers(), block);
    }

    void processReplacing() { plugin->processReplacing(input.next(), output.pointers(), block); }

    float outputPeak() const {
        float peak = 0.0f;
        for (int c = 0; c < output.channels(); ++c)
            for (int i = 0; i < block; ++i)
                peak = std::max(peak, std::fabs(output.channel(c)[i]));
        return peak;
    }
};

// A plug-in opened through EffectInstance in one format, at the same rate and blocks as
// Runner, its outputs replaced by every block.
struct InstanceRunner {
    std::unique_ptr<fxhost::EffectInstance> effect;
    Signal input;
    fxhost::AudioBuffers output;

    explicit InstanceRunner(const std::string& source)
        : effect(start(source)), input(std::max(1, effect->numInputs()), kModerateLevel),
          output(std::max(1, effect->numOutputs()), kBlock) {}

    static std::unique_ptr<fxhost::EffectInstance> start(const std::string& source) {
        fxhost::InstanceOptions options;
        options.sampleRate = kSampleRate;
        options.maxBlockFrames = kBlock;
        // Notices an effect logs while it is made would otherwise interleave with the table.
        options.lv2Log = fxhost::LogTarget::Collect;
        return fxhost::openEffect(source, options);
    }

    void process() { effect->process(input.next(), output.pointers(), kBlock); }
};

// The effect that does nothing, opened through EffectInstance in one format at one block
// length, with buffers that stay where they are (noise in, outputs apart from the inputs,
// as most hosts keep theirs): the legacy record's processReplacing, or the LV2 plug-in's
// run with its ports connected once to those buffers.
struct CallRunner {
    std::unique_ptr<fxhost::EffectInstance> effect;
    int block;
    fxhost::AudioBuffers input;
    fxhost::AudioBuffers output;
    fxhost::Plugin* record;
    fxhost::Lv2Run run;

    CallRunner(const std::string& source, int block)
        : effect(start(source, block)), block(block),
          input(std::max(1, effect->numInputs()), block),
          output(std::max(1, effect->numOutputs()), block), record(effect->legacy()),
          run(effect->lv2Run(input.pointers(), output.pointers())) {
        Noise noise(0x5EED1234u);
        for (int c = 0; c < input.channels(); ++c)
            for (int i = 0; i < block; ++i)
                input.channel(c)[i] = noise.next(kModerateLevel);
        if (!record && !run) throw fxhost::LoadError(source + ": no processing entry to call");
    }

    static std::unique_ptr<fxhost::EffectInstance> start(const std::string& source, int block) {
        fxhost::InstanceOptions options;
        options.sampleRate = kSampleRate;
        options.maxBlockFrames = block;
        options.lv2Log = fxhost::LogTarget::Collect;
        return fxhost::openEffect(source, options);
    }
};

void reportFrames(benchmark::State& state, int block = kBlock) {
    state.SetItemsProcessed(state.iterations() * block);
    // A rate counter is divided by the measured seconds; inverted, a per-iteration value
    // of frames * 1e-9 reads as nanoseconds per frame.
    state.counters["ns_per_frame"] = benchmark::Counter(
        block * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The runner a benchmark keeps across the library's repeated calls of it, made on the
// first call.
template <class R> using Slot = std::shared_ptr<std::unique_ptr<R>>;
using RunnerSlot = Slot<Runner>;

// False, with the benchmark marked as failed, when the plug-in cannot start.
template <class R, class Prepare>
bool prepared(benchmark::State& state, Slot<R>& runner, Prepare prepare) {
    if (*runner) return true;
    try {
        *runner = prepare();
        return true;
    } catch (const fxhost::LoadError& e) {
        state.SkipWithError(e.what());
        return false;
    }
}

// Loud noise at the tail's feedback, long enough for the echoes to build up.
std::unique_ptr<Runner> loudRunner(const std::string& path, const std::vector<int>& feedbacks) {
    auto runner = std::make_unique<Runner>(path, kLoudLevel);
    for (int feedback : feedbacks)
        runner->plugin->setParameter(feedback, kTailFeedback);
    for (int b = 0; b < kBurstBlocks; ++b)
        runner->process();
    return runner;
}

// The loud burst, then silence until the echoes have decayed below the normal range.
// Returns the seconds of silence it took, or -1 when they never got there.
double settleIntoTail(Runner& runner) {
    runner.input = Signal(runner.input.channels(), 0.0f);
    long quiet = 0;
    long block = 0;
    for (; block < kLongestSilenceBlocks && quiet < kQuietBlocks; ++block) {
        runner.output.clear();
        runner.plugin->process(runner.input.next(), runner.output.pointers(), kBlock);
        quiet = runner.outputPeak() < FLT_MIN ? quiet + 1 : 0;
    }
    if (quiet < kQuietBlocks) return -1.0;
    return static_cast<double>(block * kBlock) / double(kSampleRate);
}

// The indices of the parameters named "Feedback", or "Feedback" and a number (case and
// padding aside).
std::vector<int> feedbackParameters(fxhost::Plugin& plugin) {
    std::vector<int> found;
    for (int p = 0; p < plugin.numParams(); ++p) {
        std::string name = plugin.parameterName(p);
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
            name.pop_back();
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string_view rest(name);
        if (!rest.starts_with("feedback")) continue;
        rest.remove_prefix(8);
        while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front())))
            rest.remove_prefix(1);
        if (std::all_of(rest.begin(), rest.end(), [](unsigned char c) { return std::isdigit(c); }))
            found.push_back(p);
    }
    return found;
}

// How the host's thread treats subnormal numbers while it calls the plug-in.
enum class HostMode {
    Gradual, // as a program starts: subnormals kept, so the plug-in sets its own mode
    Flushes, // as many hosts' audio threads: flushed already, which the plug-in keeps
};

// Which copy of a plug-in's code runs where it has one compiled for a wider target than
// the baseline (framework/core/simd.h): the one it chooses for the processor, or the baseline.
enum class Code { Chosen, Baseline };

// The baseline is chosen by FX_SIMD=baseline while the plug-in is made; the environment
// is left as it was.
template <class Make> auto madeWith(Code code, Make make) {
    if (code == Code::Chosen) return make();
    const char* before = std::getenv("FX_SIMD");
    const std::string kept = before ? before : "";
    setenv("FX_SIMD", "baseline", 1);
    auto made = make();
    if (before)
        setenv("FX_SIMD", kept.c_str(), 1);
    else
        unsetenv("FX_SIMD");
    return made;
}

// The label of the benchmarks that run the baseline copies.
const std::string kBaselineCode = "baseline-code";

// One processing path of a plug-in at the moderate level: a block per iteration.
void registerPath(const std::string& benchmarkName, const std::string& path, void (Runner::*step)(),
                  int block = kBlock, HostMode mode = HostMode::Gradual, Code code = Code::Chosen) {
    RunnerSlot slot = std::make_shared<std::unique_ptr<Runner>>();
    benchmark::RegisterBenchmark(benchmarkName.c_str(), [=](benchmark::State& state) mutable {
        if (!prepared(state, slot, [&] {
                return madeWith(
                    code, [&] { return std::make_unique<Runner>(path, kModerateLevel, block); });
            }))
            return;
        Runner& r = **slot;
        std::optional<DenormalGuard> flushing;
        if (mode == HostMode::Flushes) flushing.emplace();
        for (auto _ : state)
            (r.*step)();
        flushing.reset();
        reportFrames(state, block);
    });
}

// The name of the path a host takes at `block` frames (in another build: `label`).
std::string axisName(const std::string& name, int block, const std::string& label = "") {
    return name + (label.empty() ? "" : "/" + label) + "/blocks/" + std::to_string(block);
}

// Another build measured beside this one (FX_BENCH_BESIDE).
struct OtherBuild {
    std::string label;
    std::filesystem::path folder;
};

std::vector<OtherBuild> otherBuilds() {
    std::vector<OtherBuild> builds;
    const char* setting = std::getenv("FX_BENCH_BESIDE");
    std::string_view rest = setting ? setting : "";
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        const std::size_t equals = item.find('=');
        if (equals == 0 || equals == std::string_view::npos || equals + 1 == item.size())
            throw std::invalid_argument("FX_BENCH_BESIDE takes label=build-folder, not \"" +
                                        std::string(item) + "\"");
        builds.push_back(
            {std::string(item.substr(0, equals)), std::filesystem::path(item.substr(equals + 1))});
    }
    return builds;
}

// The path a host takes (processReplacing where the record offers it) at every block
// length of the axis.
void registerBlockAxis(const std::string& name, const std::string& path, bool canReplace,
                       HostMode mode = HostMode::Gradual, const std::string& label = "",
                       Code code = Code::Chosen) {
    for (int block : kAxisBlocks)
        registerPath(axisName(name, block, label), path,
                     canReplace ? &Runner::processReplacing : &Runner::process, block, mode, code);
}

// The empty effect's processing entry in one format at every block length of the axis:
// framework/FORMAT[/label]/blocks/N, one call per iteration and nothing else in the loop.
void registerCallAxis(const std::string& name, const FormatRow& row, const std::string& source,
                      HostMode mode = HostMode::Gradual, const std::string& label = "") {
    for (int block : kAxisBlocks) {
        Slot<CallRunner> slot = std::make_shared<std::unique_ptr<CallRunner>>();
        const std::string benchmarkName = axisName(name + "/" + row.label, block, label);
        benchmark::RegisterBenchmark(benchmarkName.c_str(), [=](benchmark::State& state) mutable {
            if (!prepared(state, slot, [&] { return std::make_unique<CallRunner>(source, block); }))
                return;
            CallRunner& r = **slot;
            std::optional<DenormalGuard> flushing;
            if (mode == HostMode::Flushes) flushing.emplace();
            if (r.record) {
                fxhost::Plugin& record = *r.record;
                float** in = r.input.pointers();
                float** out = r.output.pointers();
                for (auto _ : state)
                    record.processReplacing(in, out, block);
            } else {
                const fxhost::Lv2Run run = r.run;
                const auto frames = static_cast<std::uint32_t>(block);
                for (auto _ : state)
                    run(frames);
            }
            flushing.reset();
            reportFrames(state, block);
        });
    }
}

// The empty effect's module and, beside it, its bundle: where each format's benchmarks
// find it. A build without LV2 bundles has no LV2 source.
std::string emptyEffectSource(const std::filesystem::path& module, fxhost::Format format) {
    if (format == fxhost::Format::Legacy) return module.string();
    const std::filesystem::path bundle = module.parent_path() / (module.stem().string() + ".lv2");
    return std::filesystem::exists(bundle / "manifest.ttl") ? bundle.string() : std::string();
}

// The plug-in in one format through EffectInstance: a block per iteration.
void registerInstance(const std::string& benchmarkName, const std::string& source) {
    Slot<InstanceRunner> slot = std::make_shared<std::unique_ptr<InstanceRunner>>();
    benchmark::RegisterBenchmark(benchmarkName.c_str(), [=](benchmark::State& state) mutable {
        if (!prepared(state, slot, [&] { return std::make_unique<InstanceRunner>(source); }))
            return;
        InstanceRunner& r = **slot;
        for (auto _ : state)
            r.process();
        reportFrames(state);
    });
}

// Whether the module offers processReplacing, and its feedback parameters; nothing where
// it does not load, which a benchmark then reports.
std::optional<std::pair<bool, std::vector<int>>> probePlugin(const std::string& path,
                                                             const std::string& name) {
    try {
        auto probe = fxhost::Plugin::load(path);
        return std::pair{probe->canReplace(), feedbackParameters(*probe)};
    } catch (const fxhost::LoadError& e) {
        const std::string message = e.what();
        benchmark::RegisterBenchmark((name + "/load").c_str(), [message](benchmark::State& state) {
            state.SkipWithError(message.c_str());
        });
        return std::nullopt;
    }
}

void registerPlugin(const std::filesystem::path& module, const std::filesystem::path& lv2Folder,
                    const std::vector<OtherBuild>& others) {
    const std::string path = module.string();
    const std::string name = module.stem().string();

    const auto probed = probePlugin(path, name);
    if (!probed) return;
    const bool canReplace = probed->first;
    const std::vector<int> feedbacks = probed->second;

    registerPath(name + "/process", path, &Runner::process);
    registerBlockAxis(name, path, canReplace);
    registerBlockAxis(name, path, canReplace, HostMode::Gradual, kBaselineCode, Code::Baseline);
    for (const OtherBuild& other : others) {
        const std::filesystem::path otherModule = other.folder / "plugins" / module.filename();
        if (!std::filesystem::exists(otherModule)) continue;
        if (const auto otherProbed = probePlugin(otherModule.string(), name + "/" + other.label))
            registerBlockAxis(name, otherModule.string(), otherProbed->first, HostMode::Gradual,
                              other.label);
    }
    registerInstance(name + "/instance/legacy", path);
    registerInstance(name + "/instance/lv2", (lv2Folder / (name + ".lv2")).string());

    // The same buffers and block walk as process, with the plug-in call replaced by a plain
    // sum of the inputs into the outputs.
    RunnerSlot baselineSlot = std::make_shared<std::unique_ptr<Runner>>();
    benchmark::RegisterBenchmark(
        (name + "/baseline").c_str(), [=](benchmark::State& state) mutable {
            if (!prepared(state, baselineSlot,
                          [&] { return std::make_unique<Runner>(path, kModerateLevel); }))
                return;
            Runner& r = **baselineSlot;
            const int inputs = r.input.channels();
            const int outputs = r.output.channels();
            for (auto _ : state) {
                if (r.input.atStart()) r.output.clear();
                float** in = r.input.next();
                float** out = r.output.pointers();
                for (int o = 0; o < outputs; ++o) {
                    const float* source = in[o % inputs];
                    float* target = out[o];
                    for (int i = 0; i < kBlock; ++i)
                        target[i] += source[i];
                }
                benchmark::ClobberMemory();
            }
            reportFrames(state);
        });

    if (feedbacks.empty()) return;

    RunnerSlot loudSlot = std::make_shared<std::unique_ptr<Runner>>();
    benchmark::RegisterBenchmark(
        (name + "/tail_loud").c_str(), [=](benchmark::State& state) mutable {
            if (!prepared(state, loudSlot, [&] { return loudRunner(path, feedbacks); })) return;
            Runner& r = **loudSlot;
            for (auto _ : state)
                r.process();
            reportFrames(state);
        });

    RunnerSlot tailSlot = std::make_shared<std::unique_ptr<Runner>>();
    auto settledSeconds = std::make_shared<double>(0.0);
    auto tailPeak = std::make_shared<float>(0.0f);
    benchmark::RegisterBenchmark(
        (name + "/tail_silent").c_str(), [=](benchmark::State& state) mutable {
            if (!prepared(state, tailSlot, [&] {
                    auto runner = loudRunner(path, feedbacks);
                    *settledSeconds = settleIntoTail(*runner);
                    *tailPeak = runner->outputPeak();
                    return runner;
                }))
                return;
            if (*settledSeconds < 0.0) {
                state.SkipWithError("the echoes never decayed below the normal float range");
                return;
            }
            Runner& r = **tailSlot;
            for (auto _ : state)
                r.process();
            reportFrames(state);
            // How long the silence before the measurement was, and how far the tail had sunk
            // (0 where the plug-in flushes subnormals).
            state.counters["silence_s"] = *settledSeconds;
            state.counters["tail_peak"] = static_cast<double>(*tailPeak);
        });
}

std::vector<std::filesystem::path> findPlugins(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file() && entry.path().extension() == ".so")
            found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

// The console table, then one line per plug-in that puts its figures side by side.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter(bool colour, std::vector<OtherBuild> others)
        : ConsoleReporter(colour ? OO_ColorTabular : OO_Tabular), others(std::move(others)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        // The table would print the nanoseconds with the seconds sign it gives inverted
        // rates; the value is final by now, so it is shown as a plain number.
        std::vector<Run> shown = runs;
        for (Run& run : shown) {
            const auto counter = run.counters.find("ns_per_frame");
            if (counter != run.counters.end())
                counter->second.flags = benchmark::Counter::kDefaults;
        }
        ConsoleReporter::ReportRuns(shown);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // With repetitions, the median stands for the benchmark: the figure a stray
            // slow run moves least.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            const auto counter = run.counters.find("ns_per_frame");
            if (counter != run.counters.end())
                nsPerFrame[run.run_name.function_name] = counter->second.value;
        }
    }

    // One line per plug-in with the pairs that were measured (a filter may leave some
    // out), then the block axis and the framework's own cost per call.
    void printSummary(const std::vector<std::filesystem::path>& plugins) const {
        std::printf("\nns per frame (%d-frame blocks at %.0f Hz):\n", kBlock, double(kSampleRate));
        for (const auto& module : plugins) {
            const std::string name = module.stem().string();
            std::string line;
            const auto add = [&line](const char* format, auto... figures) {
                char text[160];
                std::snprintf(text, sizeof text, format, figures...);
                line += line.empty() ? "" : ", ";
                line += text;
            };
            const double process = figure(name + "/process");
            const double baseline = figure(name + "/baseline");
            if (process > 0.0 && baseline > 0.0)
                add("process %.2f, baseline %.2f (%.1fx)", process, baseline, process / baseline);
            const double legacy = figure(name + "/instance/legacy");
            const double lv2 = figure(name + "/instance/lv2");
            if (legacy > 0.0 && lv2 > 0.0)
                add("instance legacy %.2f / LV2 %.2f (LV2 %+.1f %%)", legacy, lv2,
                    (lv2 / legacy - 1.0) * 100.0);
            const double loud = figure(name + "/tail_loud");
            const double tail = figure(name + "/tail_silent");
            if (loud > 0.0 && tail > 0.0)
                add("tail %.2f / loud %.2f = %.2f (target <= 1.5)", tail, loud, tail / loud);
            if (!line.empty()) std::printf("  %-10s %s\n", name.c_str(), line.c_str());
        }
        printBlockAxis(plugins);
        printFixedCosts();
    }

    // ns per frame at each block length, and each against the longest block's.
    // The plug-in with its baseline code chosen, and each other build, get a row below
    // the plug-in's, with their time against its own at 32 and at the longest block.
    void printBlockAxis(const std::vector<std::filesystem::path>& plugins) const {
        std::printf("\nns per frame by block length (the path a host takes):\n  %-22s", "");
        for (int block : kAxisBlocks)
            std::printf("%9d", block);
        std::printf("   32 vs %d   against the first row at 32, %d\n", kBlock, kBlock);
        for (const auto& module : plugins) {
            const std::string name = module.stem().string();
            printAxisRow(name, "");
            printAxisRow(name, kBaselineCode);
            for (const OtherBuild& other : others)
                printAxisRow(name, other.label);
        }
    }

    void printAxisRow(const std::string& name, const std::string& label) const {
        const double longest = figure(axisName(name, kBlock, label));
        const double at32 = figure(axisName(name, 32, label));
        if (longest <= 0.0 && at32 <= 0.0) return;
        const std::string shown = label.empty() ? name : name + " (" + label + ")";
        std::printf("  %-22s", shown.c_str());
        for (int block : kAxisBlocks) {
            const double perFrame = figure(axisName(name, block, label));
            if (perFrame > 0.0)
                std::printf("%9.2f", perFrame);
            else
                std::printf("%9s", "-"); // not measured: left out by a filter
        }
        if (longest > 0.0 && at32 > 0.0)
            std::printf("   x%.2f    ", at32 / longest);
        else
            std::printf("%11s", "");
        const double firstLongest = figure(axisName(name, kBlock));
        const double firstAt32 = figure(axisName(name, 32));
        if (!label.empty() && firstLongest > 0.0 && firstAt32 > 0.0 && longest > 0.0 && at32 > 0.0)
            std::printf("   x%.2f, x%.2f", at32 / firstAt32, longest / firstLongest);
        std::printf("\n");
    }

    // The empty effect's time per call in each format: the framework's fixed cost. Other
    // builds' rows end with this build's time against theirs in the same format.
    void printFixedCosts() const {
        std::printf("\nframework's own cost per call, ns (an effect that does nothing, its entry "
                    "called directly):\n  %-38s",
                    "");
        for (int block : kAxisBlocks)
            std::printf("%9d", block);
        std::printf("   this build against it at 16, 32\n");
        for (const FormatRow& row : kFormatRows)
            printFixedCostRow(kFramework, row, "", "");
        for (const OtherBuild& other : others)
            for (const FormatRow& row : kFormatRows)
                printFixedCostRow(kFramework, row, other.label, other.label);
        for (const FormatRow& row : kFormatRows)
            printFixedCostRow(kFrameworkFlushed, row, "", "the host flushes subnormals");
    }

    void printFixedCostRow(const std::string& name, const FormatRow& row, const std::string& label,
                           const std::string& how) const {
        const std::string rowName = name + "/" + row.label;
        const auto perCall = [&](int block, const std::string& of) {
            return figure(axisName(rowName, block, of)) * block;
        };
        bool any = false;
        for (int block : kAxisBlocks)
            any = any || perCall(block, label) > 0.0;
        if (!any) return;
        const std::string shown =
            std::string(fxhost::formatName(row.format)) + (how.empty() ? "" : " (" + how + ")");
        std::printf("  %-38s", shown.c_str());
        for (int block : kAxisBlocks) {
            const double ns = perCall(block, label);
            if (ns > 0.0)
                std::printf("%9.1f", ns);
            else
                std::printf("%9s", "-"); // not measured: left out by a filter
        }
        if (!label.empty() && perCall(16, label) > 0.0 && perCall(16, "") > 0.0 &&
            perCall(32, label) > 0.0 && perCall(32, "") > 0.0)
            std::printf("   x%.2f, x%.2f", perCall(16, "") / perCall(16, label),
                        perCall(32, "") / perCall(32, label));
        std::printf("\n");
    }

private:
    double figure(const std::string& benchmark) const {
        const auto found = nsPerFrame.find(benchmark);
        return found == nsPerFrame.end() ? 0.0 : found->second;
    }

    std::vector<OtherBuild> others;
    std::map<std::string, double> nsPerFrame;
};

} // namespace

int main(int argc, char** argv) {
    // The summary belongs to the console table; other formats get the library's output
    // only. The table is coloured as the library would colour it.
    bool console = true;
    bool colour = isatty(STDOUT_FILENO) != 0;
    for (int a = 1; a < argc; ++a) {
        const std::string_view argument = argv[a];
        if (argument.starts_with("--benchmark_format="))
            console = argument == "--benchmark_format=console";
        if (argument.starts_with("--benchmark_color="))
            colour = argument == "--benchmark_color=true" || argument == "--benchmark_color=yes" ||
                     (argument == "--benchmark_color=auto" && isatty(STDOUT_FILENO));
    }

    // Instances are created for every benchmark: message boxes would wait for OK each time.
    setenv("FX_MESSAGE_BOX", "off", 0);

    benchmark::Initialize(&argc, argv);
    if (argc > 3 || (argc >= 2 && argv[1][0] == '-') || (argc == 3 && argv[2][0] == '-')) {
        benchmark::ReportUnrecognizedArguments(argc, argv);
        return 1;
    }
    const std::filesystem::path folder = argc >= 2 ? argv[1] : FX_BENCH_PLUGIN_DIR;
    const std::filesystem::path lv2Folder = argc == 3 ? argv[2] : FX_BENCH_LV2_DIR;
    const auto plugins = findPlugins(folder);
    if (plugins.empty()) {
        std::fprintf(stderr, "fx_bench: no plug-in modules (*.so) in %s\n", folder.c_str());
        return 1;
    }
    std::vector<OtherBuild> others;
    try {
        others = otherBuilds();
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "fx_bench: %s\n", e.what());
        return 1;
    }
    for (const auto& module : plugins)
        registerPlugin(module, lv2Folder, others);
    // The effect that does nothing in each format, called as a program calls it and as a
    // host that flushes subnormals already does; each other build's beside it.
    const char* emptyEffect = std::getenv("FX_BENCH_EMPTY_EFFECT");
    if (!emptyEffect || !*emptyEffect) emptyEffect = FX_BENCH_EMPTY_EFFECT;
    for (const FormatRow& row : kFormatRows) {
        const std::string source = emptyEffectSource(emptyEffect, row.format);
        if (source.empty()) continue;
        registerCallAxis(kFramework, row, source);
        registerCallAxis(kFrameworkFlushed, row, source, HostMode::Flushes);
    }
    for (const OtherBuild& other : others) {
        const std::filesystem::path otherEmpty = other.folder / "bench" / "empty_effect.so";
        if (!std::filesystem::exists(otherEmpty)) continue;
        for (const FormatRow& row : kFormatRows) {
            const std::string source = emptyEffectSource(otherEmpty, row.format);
            if (!source.empty())
                registerCallAxis(kFramework, row, source, HostMode::Gradual, other.label);
        }
    }

    if (console) {
        SummaryReporter reporter(colour, others);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.printSummary(plugins);
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    // The benchmarks own the plug-in instances: closing them here, while the modules and
    // the host library are certainly still there, rather than during static destruction.
    benchmark::ClearRegisteredBenchmarks();
    benchmark::Shutdown();
    return 0;
}
