/*
 * Turns a plug-in's observable behaviour into text, once as a plain report and once as a hostile
 * one, with every float written as its bit pattern. writeReport opens one instance for the record,
 * the identify and editor answers and every program's texts, releases it, then opens a fresh
 * instance for each entry of kSettings and processes the fixed input through it, accumulating and,
 * when the flags allow, replacing. writeHostileReport runs six passes in a fixed order, each on
 * fresh instances, and writes answers and outputs with the same writers. Every instance comes from
 * openPlugin, and every run resumes before it processes, in blocks cycled from a table of lengths.
 */
#include "report.h"

#include "plugin_host.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace fxcheck {

namespace {

// The rate of the texts; each run has its own (see kSettings).
constexpr float kSampleRate = 44100.0f;
// Declared to every instance by openPlugin; it equals the largest entry of kBlockLengths and the
// one length of kRegularBlocks, so ordinary runs never hand over more frames than declared.
constexpr int kBlockSize = 512;
// Frames per run and per input channel: at the lowest rate of kSettings, 2000 Hz, a run lasts
// 32768 / 2000 = 16.384 seconds.
constexpr int kRunFrames = 32768;
// Irregular block lengths, 0 and 1 included, cycled through a run.
constexpr int kBlockLengths[] = {512, 1, 0, 37, 256, 500, 64, 7, 333};
// A 32768-frame run gives 4096 lines per channel and a 4096-frame hostile run 512; the inner bound
// in writeOutputs cuts a shorter last line for any other length.
constexpr int kSamplesPerLine = 8;
// What the outputs hold before a replacing run: it must not survive.
constexpr float kStaleOutput = 1234.5f;

// Reports compare floats by these bits, so -0.0 differs from 0.0, a NaN shows its payload and no
// printing precision hides a difference.
std::uint32_t bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

// The fixed input of every run, made with integer arithmetic only so that every build
// feeds the same bits: a noise burst, then silence with a click every 5000 frames, so
// that tails and echoes decay through the subnormal range.
std::vector<float> inputSignal(int channel) {
    std::vector<float> signal(kRunFrames, 0.0f);
    // Each channel seeds the generator differently, so channels carry different noise; unsigned
    // arithmetic wraps modulo 2^32, which keeps the sequence the same on every build.
    std::uint32_t state = 0x2545F491u + static_cast<std::uint32_t>(channel) * 0x9E3779B9u;
    for (int i = 0; i < 4096; ++i) {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits, shifted to -0x800000..0x7FFFFF and divided by 2^24, give samples in
        // [-0.5, 0.5); a 24-bit integer and a power-of-two division are exact in float, so no
        // rounding can differ. For example state >> 8 == 0 gives -0.5.
        signal[i] = static_cast<float>(static_cast<std::int32_t>(state >> 8) - 0x800000) /
                    static_cast<float>(0x1000000);
    }
    // Clicks at frames 4096, 9096, 14096, 19096, 24096 and 29096, positive on even channels and
    // negative on odd ones.
    for (int i = 4096; i < kRunFrames; i += 5000)
        signal[i] = channel % 2 ? -0.75f : 0.75f;
    return signal;
}

void writeText(std::FILE* out, const std::optional<std::string>& text) {
    // An absent answer prints as (untouched), apart from an empty text, which prints as two quote
    // marks.
    if (!text) {
        std::fputs("(untouched)", out);
        return;
    }
    std::fputc('"', out);
    for (unsigned char c : *text) {
        // Printable ASCII passes as is; the quote, the backslash and every other byte become \xHH,
        // so a tab shows as \x09 and no text can end early or be misread.
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
            std::fputc(c, out);
        else
            std::fprintf(out, "\\x%02X", c);
    }
    std::fputc('"', out);
}

// Reads the record through the AEffect struct of this build's headers, so it shows what the
// compiled layout finds; ioRatio is printed as its float bits.
void writeRecord(fxhost::Plugin& plugin, std::FILE* out) {
    const AEffect& r = plugin.record();
    std::fprintf(out,
                 "record magic=%08X programs=%d params=%d inputs=%d outputs=%d flags=%08X "
                 "initialDelay=%d realtimeQualities=%d offlineQualities=%d ioRatio=%08X "
                 "uniqueID=%08X version=%d\n",
                 static_cast<unsigned>(r.magic), r.numPrograms, r.numParams, r.numInputs,
                 r.numOutputs, static_cast<unsigned>(r.flags), r.initialDelay, r.realtimeQualities,
                 r.offlineQualities, bits(r.ioRatio), static_cast<unsigned>(r.uniqueID), r.version);
}

// What a host asks besides the record: the identify answer and the editor's size.
void writeAnswers(fxhost::Plugin& plugin, std::FILE* out) {
    // The answer is narrowed to 32 bits before printing, so on a 64-bit build only its low half
    // shows.
    std::fprintf(out, "identify %08X\n", static_cast<unsigned>(plugin.dispatch(opIdentify)));
    // Stays null unless the plug-in writes a rectangle through the pointer; then only the answer
    // is printed.
    ERect* rect = nullptr;
    const FxIntPtr answer = plugin.dispatch(opEditGetRect, 0, 0, &rect);
    std::fprintf(out, "editor rect answer=%d", static_cast<int>(answer));
    if (rect)
        std::fprintf(out, " top=%d left=%d bottom=%d right=%d", rect->top, rect->left, rect->bottom,
                     rect->right);
    std::fputc('\n', out);
}

void writeParameters(fxhost::Plugin& plugin, std::FILE* out) {
    for (int i = 0; i < plugin.numParams(); ++i) {
        std::fprintf(out, "param %d value=%08X automatable=%d name=", i, bits(plugin.parameter(i)),
                     static_cast<int>(plugin.dispatch(opCanBeAutomated, i)));
        writeText(out, plugin.queryText(opGetParamName, i));
        std::fputs(" label=", out);
        writeText(out, plugin.queryText(opGetParamLabel, i));
        std::fputs(" display=", out);
        writeText(out, plugin.queryText(opGetParamDisplay, i));
        std::fputc('\n', out);
    }
}

// The outputs are written only after the whole run, so the block lengths never show in the layout.
void writeOutputs(const std::vector<std::vector<float>>& outputs, std::FILE* out) {
    for (std::size_t c = 0; c < outputs.size(); ++c) {
        std::fprintf(out, "output %zu\n", c);
        for (std::size_t i = 0; i < outputs[c].size(); i += kSamplesPerLine) {
            std::fputs("samples", out);
            for (std::size_t k = i; k < i + kSamplesPerLine && k < outputs[c].size(); ++k)
                std::fprintf(out, " %08X", bits(outputs[c][k]));
            std::fputc('\n', out);
        }
    }
}

// Load, open, rate, block size, in this order and nothing more: callers select programs and set
// parameters, then resume before processing. A load failure propagates as the exception of
// Plugin::load.
std::unique_ptr<fxhost::Plugin> openPlugin(const std::string& path,
                                           float sampleRate = kSampleRate) {
    auto plugin = fxhost::Plugin::load(path);
    plugin->open();
    plugin->setSampleRate(sampleRate);
    plugin->setBlockSize(kBlockSize);
    return plugin;
}

// How a run sets the effect up before it resumes.
struct Setting {
    const char* name;
    // Handed to openPlugin, so it is in place before the program and parameters are set.
    float sampleRate;
    int program;       // selected first
    float everyParam;  // then written to every parameter, unless negative
    bool spreadParams; // or every parameter a different value
};

// Low rates among them, so that echoes of several seconds fall inside a run.
constexpr Setting kSettings[] = {
    {"program-0", 11025.0f, 0, -1.0f, false}, {"last-program", 44100.0f, -1, -1.0f, false},
    {"all-0", 22050.0f, 0, 0.0f, false},      {"all-1", 2000.0f, 0, 1.0f, false},
    {"spread", 4000.0f, 0, -1.0f, true},
};

void runSetting(const std::string& path, const Setting& setting, bool replacing, std::FILE* out) {
    // Each run opens its own instance, so no echo, program or parameter of an earlier run leaks
    // in.
    auto plugin = openPlugin(path, setting.sampleRate);
    // A negative program means the last one; with no programs, max(0 - 1, 0) selects 0.
    plugin->setProgram(setting.program < 0 ? std::max(plugin->numPrograms() - 1, 0)
                                           : setting.program);
    // Should a setting ask for both, spreadParams wins because it writes second. The spread gives
    // parameter 0 the value 11/99, parameter 1 48/99 and parameter 3 (3 * 37 + 11) % 100 = 22 over
    // 99, always within 0 to 1.
    for (int i = 0; i < plugin->numParams(); ++i) {
        if (setting.everyParam >= 0.0f) plugin->setParameter(i, setting.everyParam);
        if (setting.spreadParams)
            plugin->setParameter(i, static_cast<float>((i * 37 + 11) % 100) / 99.0f);
    }
    // Resumed only once rate, program and parameters are in place; the parameter texts written
    // next are those the run starts with.
    plugin->resume();
    std::fprintf(out, "run %s %s rate=%g\n", setting.name, replacing ? "replacing" : "accumulating",
                 double(setting.sampleRate));
    writeParameters(*plugin, out);

    std::vector<std::vector<float>> inputs;
    for (int c = 0; c < plugin->numInputs(); ++c)
        inputs.push_back(inputSignal(c));
    // Replacing runs start from kStaleOutput, so a sample the plug-in leaves unwritten shows as
    // that value's bits; accumulating runs start from zero, so what is added is the plug-in's
    // output alone.
    std::vector<std::vector<float>> outputs(
        static_cast<std::size_t>(plugin->numOutputs()),
        std::vector<float>(kRunFrames, replacing ? kStaleOutput : 0.0f));
    std::vector<float*> in(inputs.size()), outPointers(outputs.size());
    std::size_t lengthIndex = 0;
    for (int done = 0; done < kRunFrames;) {
        // The lengths repeat every 1710 frames, 0 and 1 included; after 19 cycles, 32490 frames,
        // the next 512 is clamped to the remaining 278, which ends the run.
        const int frames =
            std::min(kBlockLengths[lengthIndex++ % std::size(kBlockLengths)], kRunFrames - done);
        for (std::size_t c = 0; c < in.size(); ++c)
            in[c] = inputs[c].data() + done;
        for (std::size_t c = 0; c < outPointers.size(); ++c)
            outPointers[c] = outputs[c].data() + done;
        if (replacing)
            plugin->processReplacing(in.data(), outPointers.data(), frames);
        else
            plugin->process(in.data(), outPointers.data(), frames);
        done += frames;
    }
    // Read after the whole run, so it reflects the state the run left.
    std::fprintf(out, "vu %d\n", plugin->vu());
    writeOutputs(outputs, out);
}

} // namespace

std::string moduleName(const std::string& path) {
    // find_last_of gives npos without a separator, and npos + 1 wraps to 0, so start is then the
    // beginning.
    const std::size_t start = path.find_last_of("/\\") + 1;
    const std::size_t dot = path.rfind('.');
    // A dot before start lies in a folder name and is ignored: C:\fx\delay.dll gives delay,
    // v1.2/echo gives echo.
    return path.substr(start,
                       dot == std::string::npos || dot < start ? std::string::npos : dot - start);
}

void writeReport(const std::string& path, std::FILE* out) {
    std::fprintf(out, "fxcheck report 1 plugin %s\n", moduleName(path).c_str());
    auto plugin = openPlugin(path);
    writeRecord(*plugin, out);
    writeAnswers(*plugin, out);
    // program() is read back after each setProgram, so a plug-in that ignores the selection shows
    // a different current number.
    for (int p = 0; p < plugin->numPrograms(); ++p) {
        plugin->setProgram(p);
        std::fprintf(out, "program %d current=%d name=", p, plugin->program());
        writeText(out, plugin->queryText(opGetProgramName));
        std::fputc('\n', out);
        writeParameters(*plugin, out);
    }
    // Released before the runs, which each load their own instance.
    plugin.reset();

    // A throwaway instance, opened only to read the flags and destroyed at the end of this
    // statement.
    const bool canReplace = (openPlugin(path)->flags() & flagCanReplacing) != 0;
    for (const Setting& setting : kSettings) {
        // Each setting writes its accumulating run first and, only when the flags claim replacing,
        // its replacing run next.
        runSetting(path, setting, false, out);
        if (canReplace) runSetting(path, setting, true, out);
    }
}

namespace {

// What hostile hosts send: values no parameter range holds, indices outside every table,
// names longer than any field, rates and block sizes no real session has, and inputs no
// real audio holds.
// clang-format off
constexpr float kHostileValues[] = {
    NAN, -NAN, INFINITY, -INFINITY, 1e30f, -1e30f, FLT_MAX, -FLT_MAX,
    -1.0f, 2.0f, -0.0f, FLT_MIN / 2.0f, 1.0000001f,
};
// Joined in hostileIndices by indices just past the instance's parameter count.
constexpr std::int32_t kHostileIndices[] = {INT_MIN, -1000000, -5, -1, INT_MAX};
constexpr float kHostileRates[] = {
    0.0f, 1.0f, 100.0f, 8000.0f, 384000.0f, 1e6f, -44100.0f, NAN, INFINITY, -INFINITY,
    FLT_MAX, FLT_MIN / 2.0f,
};
constexpr std::int32_t kHostileBlockSizes[] = {INT_MIN, -1, 0, 1, 3, 1 << 20, INT_MAX};
constexpr int kHostileProgramNameLengths[] = {0, 23, 24, 25, 31, 32, 200, 1000};
// clang-format on
constexpr int kHostileFrames = 4096;
// Block lengths of a run with the declared block size at an extreme: longer and shorter
// ones than declared.
constexpr int kOddBlockLengths[] = {1, 4096, 0, 7, 513, 64};

// sample gets the position within the bad block, 0 to 511: one-NaN puts its NaN at frame 2048 +
// 100 = 2148, and +inf puts infinity at every seventh position, 74 of the 512.
struct BadInput {
    const char* name;
    float (*sample)(int i);
};
const BadInput kBadInputs[] = {
    {"all-NaN", [](int) { return NAN; }},
    {"one-NaN", [](int i) { return i == 100 ? NAN : 0.25f; }},
    {"+inf", [](int i) { return i % 7 == 0 ? INFINITY : 0.5f; }},
    {"-inf", [](int) { return -INFINITY; }},
    {"1e30", [](int) { return 1e30f; }},
    {"alternating-FLT_MAX", [](int i) { return i % 2 ? FLT_MAX : -FLT_MAX; }},
};

void writeFloat(std::FILE* out, const char* name, float value) {
    std::fprintf(out, " %s=%08X", name, bits(value));
}

// Every parameter's value and texts, on one line each.
void writeParameterAnswers(fxhost::Plugin& plugin, std::FILE* out) {
    // Only value and display, read after the values or rates that preceded them; names and labels
    // are probed in hostileIndices.
    for (int i = 0; i < plugin.numParams(); ++i) {
        std::fprintf(out, "  param %d", i);
        writeFloat(out, "value", plugin.parameter(i));
        std::fputs(" display=", out);
        writeText(out, plugin.queryText(opGetParamDisplay, i));
        std::fputc('\n', out);
    }
}

// Processes the fixed input through the path the plug-in offers (replacing if it can),
// in blocks of the given lengths, cycled; `bad` replaces the fifth block of 512 frames.
// In place, each output channel starts as the input and is handed over as both.
std::vector<std::vector<float>> hostileRun(fxhost::Plugin& plugin, std::span<const int> lengths,
                                           bool inPlace, bool replacing,
                                           const BadInput* bad = nullptr) {
    const int numIn = plugin.numInputs(), numOut = plugin.numOutputs();
    std::vector<std::vector<float>> inputs;
    for (int c = 0; c < numIn; ++c) {
        std::vector<float> signal = inputSignal(c);
        // Cut to kHostileFrames, which keeps the whole noise burst and drops the clicks that start
        // at frame 4096.
        signal.resize(kHostileFrames);
        // The bad block covers frames 2048 to 2559; with kRegularBlocks it arrives as one whole
        // call.
        if (bad)
            for (int i = 0; i < 512; ++i)
                signal[2048 + i] = bad->sample(i);
        inputs.push_back(std::move(signal));
    }
    std::vector<std::vector<float>> outputs(static_cast<std::size_t>(numOut),
                                            std::vector<float>(kHostileFrames, 0.0f));
    // Channels beyond the shorter side keep their own buffers: with one input and two outputs,
    // output 0 starts as the input and output 1 as silence.
    if (inPlace)
        for (int c = 0; c < std::min(numIn, numOut); ++c)
            outputs[c] = inputs[c];
    std::vector<float*> in(inputs.size()), outPointers(outputs.size());
    std::size_t lengthIndex = 0;
    for (int done = 0; done < kHostileFrames;) {
        // With kOddBlockLengths the run is one call of 1 frame and one of min(4096, 4095) = 4095;
        // kRegularBlocks gives eight calls of 512.
        const int frames = std::min(lengths[lengthIndex++ % lengths.size()], kHostileFrames - done);
        for (std::size_t c = 0; c < outPointers.size(); ++c)
            outPointers[c] = outputs[c].data() + done;
        for (std::size_t c = 0; c < in.size(); ++c)
            in[c] = inPlace && c < outPointers.size() ? outPointers[c] : inputs[c].data() + done;
        if (replacing)
            plugin.processReplacing(in.data(), outPointers.data(), frames);
        else
            plugin.process(in.data(), outPointers.data(), frames);
        done += frames;
    }
    return outputs;
}

constexpr int kRegularBlocks[] = {512};

void writeRun(fxhost::Plugin& plugin, std::span<const int> lengths, std::FILE* out,
              bool inPlace = false, const BadInput* bad = nullptr) {
    // Resumes whatever the caller set up, then processes replacing when the plug-in says it can,
    // otherwise accumulating.
    plugin.resume();
    writeOutputs(hostileRun(plugin, lengths, inPlace, plugin.canReplace(), bad), out);
}

void hostileValues(const std::string& path, std::FILE* out) {
    // A fresh instance for each of the 13 values, so no value's effect carries into the next;
    // FLT_MIN / 2 is subnormal and 1.0000001f is the float just above 1.
    for (float value : kHostileValues) {
        auto plugin = openPlugin(path);
        std::fprintf(out, "values every parameter set to %08X\n", bits(value));
        for (int i = 0; i < plugin->numParams(); ++i)
            plugin->setParameter(i, value);
        writeParameterAnswers(*plugin, out);
        writeRun(*plugin, kRegularBlocks, out);
    }
}

void hostileIndices(const std::string& path, std::FILE* out) {
    // One instance for every probe, so each out-of-range write follows the ones before; the
    // parameter answers after the loop show whether any real parameter took a 0.77 meant for a bad
    // index.
    auto plugin = openPlugin(path);
    const std::int32_t count = plugin->numParams();
    std::fputs("indices\n", out);
    std::vector<std::int32_t> indices(std::begin(kHostileIndices), std::end(kHostileIndices));
    // Indices counted from the instance: with 8 parameters these are 8, 9 and 1008.
    indices.insert(indices.end(), {count, count + 1, count + 1000});
    for (std::int32_t index : indices) {
        plugin->setParameter(index, 0.77f);
        std::fprintf(out, "  index %d", index);
        writeFloat(out, "value", plugin->parameter(index));
        std::fprintf(out, " automatable=%d",
                     static_cast<int>(plugin->dispatch(opCanBeAutomated, index)));
        for (auto [name, opcode] : {std::pair{"name", opGetParamName},
                                    {"label", opGetParamLabel},
                                    {"display", opGetParamDisplay}}) {
            std::fprintf(out, " %s=", name);
            writeText(out, plugin->queryText(opcode, index));
        }
        std::fputc('\n', out);
    }
    writeParameterAnswers(*plugin, out);
    const std::int32_t programs = plugin->numPrograms();
    // Each line prints what program() reports after the attempt, so a rejected number shows the
    // program left selected.
    for (std::int32_t program : {-1, programs, programs + 1, INT_MAX, INT_MIN}) {
        plugin->setProgram(program);
        std::fprintf(out, "  program %d selects %d name=", program, plugin->program());
        writeText(out, plugin->queryText(opGetProgramName));
        std::fputc('\n', out);
    }
    writeRun(*plugin, kRegularBlocks, out);
}

void hostileNames(const std::string& path, std::FILE* out) {
    // One instance; each name overwrites the previous one, and the line shows what the plug-in
    // gives back.
    auto plugin = openPlugin(path);
    std::fputs("names\n", out);
    for (int length : kHostileProgramNameLengths) {
        std::string name(static_cast<std::size_t>(length), 'n');
        // Letters a to z repeated, so a length of 30 ends in abcd and a cut shows where it fell.
        for (int i = 0; i < length; ++i)
            name[static_cast<std::size_t>(i)] = static_cast<char>('a' + i % 26);
        plugin->setProgramName(name);
        std::fprintf(out, "  length %d name=", length);
        writeText(out, plugin->queryText(opGetProgramName));
        std::fputc('\n', out);
    }
}

void hostileRates(const std::string& path, std::FILE* out) {
    for (float rate : kHostileRates) {
        auto plugin = openPlugin(path, rate);
        std::fprintf(out, "rate %08X\n", bits(rate));
        writeParameterAnswers(*plugin, out);
        writeRun(*plugin, kRegularBlocks, out);
    }
    for (std::int32_t blockSize : kHostileBlockSizes) {
        auto plugin = openPlugin(path);
        // Overrides the 512 openPlugin declared, so kOddBlockLengths hands over blocks both
        // shorter and longer than declared.
        plugin->setBlockSize(blockSize);
        std::fprintf(out, "block size %d\n", blockSize);
        writeRun(*plugin, kOddBlockLengths, out);
    }
}

void hostileInPlace(const std::string& path, std::FILE* out) {
    for (bool replacing : {false, true}) {
        auto plugin = openPlugin(path);
        // For a plug-in that can't replace, the section has only its accumulating part.
        if (replacing && !plugin->canReplace()) continue;
        // The same spread as the spread run of kSettings.
        for (int i = 0; i < plugin->numParams(); ++i)
            plugin->setParameter(i, static_cast<float>((i * 37 + 11) % 100) / 99.0f);
        plugin->resume();
        std::fprintf(out, "in place %s\n", replacing ? "replacing" : "accumulating");
        // kBlockLengths over 4096 frames: two cycles of 1710, then 512, 1, 0, 37 and the remaining
        // 126 of a 256.
        writeOutputs(hostileRun(*plugin, kBlockLengths, true, replacing), out);
    }
}

void hostileInputs(const std::string& path, std::FILE* out) {
    for (const BadInput& bad : kBadInputs) {
        // A fresh instance per bad input, at default settings, so nothing one bad input leaves
        // behind reaches the next.
        auto plugin = openPlugin(path);
        std::fprintf(out, "input %s\n", bad.name);
        writeRun(*plugin, kRegularBlocks, out, false, &bad);
    }
}

} // namespace

void writeHostileReport(const std::string& path, std::FILE* out) {
    std::fprintf(out, "fxcheck hostile 1 plugin %s\n", moduleName(path).c_str());
    hostileValues(path, out);
    hostileIndices(path, out);
    hostileNames(path, out);
    hostileRates(path, out);
    hostileInPlace(path, out);
    hostileInputs(path, out);
}

} // namespace fxcheck
