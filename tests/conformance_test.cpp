// Every plug-in in build/plugins goes through the same host-like paces: a scan, every
// opcode with its expected answer, every parameter and program, indices outside both
// tables, values and sample rates no host should send, processing at the common rates
// and block sizes and in any split into blocks, adding into outputs that hold audio, the
// level meter, the tail dying away to exact silence, several threads creating instances
// at once, and parameter changes racing processing. What differs between plug-ins (text
// limits, feedback paths, an editor, the meter, what programs hold, an output bound) is
// one row per plug-in in `kRows`: a new plug-in is run through everything the day it
// lands in the folder, and fails until it has its row.
//
// The processing rows (block splits, in place, the tail, a bad block, allocations,
// parameter changes between blocks) run on both formats through fxhost::EffectInstance:
// the legacy module in build/plugins and, where the build made it, the LV2 bundle in
// build/lv2; and the LV2 bundle plays bit for bit what the legacy module plays. The rows
// about the record itself (opcodes, texts, programs, rates) are the legacy module's.

#include "allocation_counter.h"
#include "plugin_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <malloc.h>

namespace {

using fxhost::EffectInstance;
using fxhost::Format;
using fxhost::Plugin;
using fxtest::Path;
using fxtest::Signal;

// The longest texts each plug-in may write, terminator not counted.
struct TextLimits {
    std::size_t name, label, display, programName;
};

// A parameter set to a value.
struct Setting {
    int parameter;
    float value;
};

// How a plug-in's output dies away once its input falls silent.
struct Tail {
    // Whether the effect feeds its output back (an echo's repeats, a flanger's
    // recirculation): its tail is then as long as its feedback makes it.
    bool feedback;
    // The settings that make the tail longest, where that still ends (high feedback;
    // short delays, so that the repeats come often and the run stays short).
    std::vector<Setting> longest;
    // Seconds of silence in which the output must have reached exact zero.
    double silentWithin;
};

enum class Meter {
    AtZero,            // zero whatever is played
    ShowsTheReduction, // the gain reduction of a loud input, back at zero after silence
};

// What a plug-in's programs hold.
struct Programs {
    // Whether each program holds values of its own, which selecting it brings back; where
    // not, a program is only a number, and selecting one leaves every value as it is.
    bool holdValues;
    // How many characters of a name longer than the field are kept: the field's length,
    // or fewer where the plug-in cuts a name that does not fit shorter than one that does.
    std::size_t longNameKeeps;
};

constexpr float kUnbounded = INFINITY;

// What the suite knows of each plug-in. A plug-in without a row of its own fails
// `HasARowOfItsOwn` and every test that needs its row, until its row is added here.
struct PluginRow {
    const char* plugin;
    TextLimits limits;
    // Parameters whose read-back is not the value as set but a value derived from it (a
    // lower limit, a mode). Setting what they read back must read back the same again.
    std::vector<int> derivedReadBack;
    // Indices past the parameter table whose name is still answered.
    std::vector<int> namedPastTheEnd;
    bool hasEditor;
    // Settings, besides the first program's, that keep every moving part moving.
    std::vector<Setting> moving;
    Tail tail;
    // What the level meter (opcode 9) shows.
    Meter meter;
    Programs programs;
    // The largest magnitude an output sample may reach from an input that peaks at 1.0,
    // whatever values the parameters and the sample rate are given (kUnbounded where the
    // effect's gains and feedback have no fixed top).
    float hostileBound;
    // Pairs of parameters (lower, upper) that a store rule keeps ordered in every answer.
    std::vector<std::pair<int, int>> orderedPairs = {};
    // Whether setting a parameter to the value it has leaves the sound as it is (trio's
    // phaser sweep starts afresh at any change).
    bool resendKeepsOutput = true;
};

// clang-format off
const PluginRow kRows[] = {
    // plug-in      name label display program  derived    named past the end  editor
    {"driftecho",   {10,  8,    8,     23},     {},        {},                 false,
     {},
     // Feedback 0.9 at 250 bpm, a sixteenth of a beat: a repeat every 661 samples.
     {true, {{3, 0.9f}, {0, 1.0f}, {1, 0.0f}, {2, 0.0f}}, 20.0},
     // meter                  programs: hold values, long name keeps   hostile bound
     Meter::AtZero,            {true,  23},                             kUnbounded},
    {"gain",        { 9,  8,    8,     31},     {},        {},                 false,
     // Rate 1 (a 4 Hz sweep), Phase 0.3.
     {{0, 1.0f}, {4, 0.3f}},
     {false, {}, 0.1},
     // One program, only a number. Each output is a delayed input, or half of it and
     // half of a dry one.
     Meter::AtZero,            {false, 31},                             1.0f,
     // Min never above Max.
     {{1, 2}}},
    {"jetstream",   {10,  9,   10,     23},     {},        {17, 18},           false,
     {},
     // FeedBack 0.95 (a factor of 0.9).
     {true, {{6, 0.95f}}, 2.0},
     Meter::AtZero,            {true,  23},                             kUnbounded,
     // Setting the pre-delay restarts its ring's positions, the phase separation the LFO.
     {}, false},
    {"pulsar",      {10,  8,    8,     35},     {},        {},                 false,
     {},
     {false, {}, 0.1},
     // A name longer than the field keeps 34 characters, one that fits all 35. The
     // volume's top is +6 dB.
     Meter::AtZero,            {true,  34},                             2.0f},
    {"squeezer",    {12,  2,    8,     23},     {},        {},                 true,
     {},
     {false, {}, 0.1},
     // One program, only a number.
     Meter::ShowsTheReduction, {false, 23},                             kUnbounded},
    {"swirl",       {12, 22,   19,     23},     {1, 3, 5}, {},                 false,
     {},
     // Feedback 0.9.
     {true, {{2, 0.9f}}, 2.0},
     Meter::AtZero,            {true,  23},                             kUnbounded,
     // Setting the Delay parks the sweep at its bottom, whatever the value.
     {}, false},
    {"trio",        {11, 11,    9,     23},     {},        {},                 false,
     {},
     // Phaser and chorus on, every feedback at 0.9, the echo at its shortest.
     {true, {{0, 1.0f}, {2, 0.95f}, {5, 0.9f}, {4, 0.0f}, {8, 1.0f}, {12, 0.95f}}, 5.0},
     Meter::AtZero,            {true,  23},                             kUnbounded,
     // Any change starts the phaser's sweep afresh.
     {}, false},
    {"twinecho",    {10,  8,    8,     23},     {},        {},                 false,
     {},
     // Both feedbacks 0.9 at 250 bpm, a sixteenth of a beat: repeats every 661 samples.
     {true, {{4, 0.9f}, {5, 0.9f}, {0, 1.0f}, {1, 0.0f}, {2, 0.0f}, {3, 0.0f}}, 20.0},
     Meter::AtZero,            {true,  23},                             kUnbounded},
};
// clang-format on

// The row of a plug-in, or null when it has none yet.
const PluginRow* findRow(const std::string& plugin) {
    for (const auto& row : kRows)
        if (plugin == row.plugin) return &row;
    return nullptr;
}

// The row of a plug-in; a test that needs it stops here while there is none.
const PluginRow& rowOf(const std::string& plugin) {
    const PluginRow* found = findRow(plugin);
    if (!found) throw std::runtime_error("no row for " + plugin + " in kRows");
    return *found;
}

bool contains(const std::vector<int>& list, int value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

template <class Effect> void apply(Effect& effect, const std::vector<Setting>& settings) {
    for (const Setting& s : settings)
        effect.setParameter(s.parameter, s.value);
}

constexpr std::size_t kBufferSize = 256;
constexpr char kUntouched = 0x01;

// A text operation into a buffer of ours: the plug-in either leaves the buffer as it was,
// or writes a terminated text of at most `limit` characters. Returns the text, if any.
std::string checkedText(Plugin& plugin, std::int32_t opcode, std::int32_t index,
                        std::size_t limit) {
    char buffer[kBufferSize];
    std::memset(buffer, kUntouched, sizeof buffer);
    plugin.dispatch(opcode, index, 0, buffer);
    const char* end = static_cast<const char*>(std::memchr(buffer, 0, sizeof buffer));
    if (!end) {
        for (char c : buffer)
            EXPECT_EQ(c, kUntouched)
                << "opcode " << opcode << " index " << index << ": text without terminator";
        return {};
    }
    const std::size_t length = static_cast<std::size_t>(end - buffer);
    EXPECT_LE(length, limit) << "opcode " << opcode << " index " << index << ": \"" << buffer
                             << "\"";
    return std::string(buffer, length);
}

bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A number as a message shows it: "nan", "1e-45", "1e+30".
std::string shown(float value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// One processing run: `frames` samples of a signal, in blocks, through one path.
struct RenderPlan {
    float rate;
    int block;
    Signal signal;
    bool replacing;
    bool inPlace;
};

// One way of processing an instance: the legacy record's accumulating `process` or its
// `processReplacing`, or EffectInstance::process (an LV2 plug-in's run; processReplacing
// for a legacy module).
class Runner {
public:
    Runner(Plugin& plugin, bool replacing)
        : record(&plugin), accumulating(!replacing), inputs(plugin.numInputs()),
          outputs(plugin.numOutputs()) {}
    Runner(EffectInstance& effect, Path path)
        : record(effect.legacy()), instance(&effect), accumulating(path == Path::Accumulating),
          inputs(effect.numInputs()), outputs(effect.numOutputs()) {}

    void operator()(float** in, float** out, int frames) const {
        if (accumulating)
            record->process(in, out, frames);
        else if (instance)
            instance->process(in, out, frames);
        else
            record->processReplacing(in, out, frames);
    }
    int numInputs() const { return inputs; }
    int numOutputs() const { return outputs; }
    const char* name() const { return accumulating ? "accumulating" : "replacing"; }

private:
    Plugin* record;
    EffectInstance* instance = nullptr;
    bool accumulating;
    int inputs, outputs;
};

// The ways an instance of the format processes: a legacy module both ways, an LV2 plug-in
// through its run.
std::vector<Path> pathsOf(const EffectInstance& effect) {
    if (effect.format() == Format::Lv2) return {Path::Replacing};
    return {Path::Accumulating, Path::Replacing};
}

// Runs `inputs` (one per input channel) through one path in blocks of the given
// lengths, repeated until the input is used up, and returns the outputs. Outputs start
// at zero, or in place hold the inputs they share buffers with. Lengths of 0 are sent as
// such. `beforeBlock`, where given, is called with the frames done before each block.
std::vector<std::vector<float>> renderInBlocks(const Runner& runner,
                                               const std::vector<std::vector<float>>& inputs,
                                               const std::vector<int>& lengths,
                                               bool inPlace = false,
                                               const std::function<void(int)>& beforeBlock = {}) {
    const int frames = static_cast<int>(inputs[0].size());
    const int numIn = runner.numInputs(), numOut = runner.numOutputs();
    std::vector<std::vector<float>> ins = inputs;
    std::vector<std::vector<float>> outs(numOut, std::vector<float>(frames, 0.0f));
    if (inPlace)
        for (int c = 0; c < std::min(numIn, numOut); ++c)
            outs[c] = ins[c];
    std::vector<float*> inPointers(numIn), outPointers(numOut);
    std::size_t next = 0;
    for (int done = 0; done < frames;) {
        const int n = std::min(lengths[next++ % lengths.size()], frames - done);
        for (int c = 0; c < numOut; ++c)
            outPointers[c] = outs[c].data() + done;
        for (int c = 0; c < numIn; ++c)
            inPointers[c] = inPlace && c < numOut ? outPointers[c] : ins[c].data() + done;
        if (beforeBlock) beforeBlock(done);
        runner(inPointers.data(), outPointers.data(), n);
        done += n;
    }
    return outs;
}

// Processes `blocks` blocks of 512 frames through one path; the input of block b comes
// from `input(b)` and feeds every input channel. Returns every output sample, block
// after block.
template <class Input>
std::vector<std::vector<float>> processBlocks(const Runner& runner, bool inPlace, int blocks,
                                              Input input) {
    constexpr int kBlock = 512;
    std::vector<float> source;
    for (int b = 0; b < blocks; ++b) {
        const std::vector<float> block = input(b);
        source.insert(source.end(), block.begin(), block.end());
    }
    return renderInBlocks(runner, std::vector<std::vector<float>>(runner.numInputs(), source),
                          {kBlock}, inPlace);
}

// The legacy module started at the plan's rate and block size, the signal through one
// path in blocks of that size, and suspended again.
std::vector<std::vector<float>> render(Plugin& plugin, const RenderPlan& run, int frames) {
    plugin.setSampleRate(run.rate);
    plugin.setBlockSize(run.block);
    plugin.resume();
    const auto source = fxtest::makeSignal(run.signal, frames, run.rate);
    auto outs = renderInBlocks(Runner(plugin, run.replacing),
                               std::vector<std::vector<float>>(plugin.numInputs(), source),
                               {run.block}, run.inPlace);
    plugin.suspend();
    return outs;
}

class Conformance : public ::testing::TestWithParam<std::string> {
protected:
    std::unique_ptr<Plugin> load() { return fxtest::loadPlugin(GetParam()); }
    // The plug-in's row; a test that needs it stops here while there is none.
    const PluginRow& row() const { return rowOf(GetParam()); }
};

// The processing rows, on each plug-in in each format. LV2 cases skip where the build
// made no bundles (FX_LV2 off, as in the thread sanitizer's build).
class Processing : public ::testing::TestWithParam<std::tuple<std::string, Format>> {
protected:
    void SetUp() override {
        if (format() == Format::Lv2 && !fxtest::lv2BundleBuilt(plugin()))
            GTEST_SKIP() << "this build has no LV2 bundle of " << plugin();
    }
    const std::string& plugin() const { return std::get<0>(GetParam()); }
    Format format() const { return std::get<1>(GetParam()); }
    const PluginRow& row() const { return rowOf(plugin()); }
    // Started at the rate, told the longest block.
    std::unique_ptr<EffectInstance> open(float sampleRate, int maxBlockFrames) const {
        fxhost::InstanceOptions options;
        options.sampleRate = sampleRate;
        options.maxBlockFrames = maxBlockFrames;
        return fxtest::openInstance(plugin(), format(), options);
    }
};

// Every plug-in has its own limits and answers in the table above; a new one gets none
// lent to it.
TEST_P(Conformance, HasARowOfItsOwn) {
    EXPECT_NE(findRow(GetParam()), nullptr) << "add a row for " << GetParam() << " to kRows";
}

TEST_P(Conformance, ScanLoadsAndCloses) {
    auto plugin = load();
    EXPECT_EQ(plugin->record().magic, 0x56737450);
    EXPECT_GE(plugin->numInputs(), 1);
    EXPECT_GE(plugin->numOutputs(), 1);
    EXPECT_EQ(plugin->record().object != nullptr, true);
    if (sizeof(void*) == 8) {
        EXPECT_TRUE(plugin->canReplace()) << "64-bit hosts refuse it otherwise";
    }
    EXPECT_EQ(plugin->close(), 1);
}

// What an opcode answers, where it differs between plug-ins.
enum class Answer {
    Zero,
    Identify,    // the fixed code
    LastProgram, // the program that opcode 2 made current just before
    EditorRect,  // 1 with a rectangle from a plug-in with an editor, else 0 and nothing
    CanAutomate, // 1 for a parameter in the table where 64-bit hosts are served, else 0
};

// What an opcode is sent with.
enum class Argument {
    Text, // a text buffer holding a name
    LastProgram,
    Rate,   // 48000 Hz in opt
    Frames, // 256 in value
    On,     // 1 in value
    RectAddress,
    ChunkAddress,
    Window, // a window of the host's: plug-ins without an editor do nothing with it
};

struct OpcodeCase {
    std::int32_t opcode;
    std::int32_t index;
    Argument argument;
    Answer answer;
};

// Every opcode a host may send, in order, with its answer. Opcode 1 (close) is sent last,
// through the host library; the editor of the plug-in that has one is opened by its own
// tests, which give it a real window.
// clang-format off
const OpcodeCase kOpcodeCases[] = {
    {opOpen,            0, Argument::Text,         Answer::Zero},
    {opSetProgram,      0, Argument::LastProgram,  Answer::Zero},
    {opGetProgram,      0, Argument::Text,         Answer::LastProgram},
    {opSetProgramName,  0, Argument::Text,         Answer::Zero},
    {opGetProgramName,  0, Argument::Text,         Answer::Zero},
    {opGetParamLabel,   0, Argument::Text,         Answer::Zero},
    {opGetParamDisplay, 0, Argument::Text,         Answer::Zero},
    {opGetParamName,    0, Argument::Text,         Answer::Zero},
    {opGetVu,           0, Argument::Text,         Answer::Zero}, // nothing processed yet
    {opSetSampleRate,   0, Argument::Rate,         Answer::Zero},
    {opSetBlockSize,    0, Argument::Frames,       Answer::Zero},
    {opSuspendResume,   0, Argument::On,           Answer::Zero},
    {opEditGetRect,     0, Argument::RectAddress,  Answer::EditorRect},
    {opEditOpen,        0, Argument::Window,       Answer::Zero},
    {opEditClose,       0, Argument::Text,         Answer::Zero},
    {16,                0, Argument::Text,         Answer::Zero},
    {17,                0, Argument::Text,         Answer::Zero},
    {18,                0, Argument::Text,         Answer::Zero},
    {opEditIdle,        0, Argument::Text,         Answer::Zero},
    {20,                0, Argument::Text,         Answer::Zero},
    {21,                0, Argument::Text,         Answer::Zero},
    {opIdentify,        0, Argument::Text,         Answer::Identify},
    {opGetChunk,        0, Argument::ChunkAddress, Answer::Zero},
    {opSetChunk,        0, Argument::Text,         Answer::Zero},
    {25,                0, Argument::Text,         Answer::Zero},
    {opCanBeAutomated,  0, Argument::Text,         Answer::CanAutomate},
    {opCanBeAutomated, -1, Argument::Text,         Answer::Zero},
    {opCanBeAutomated, 1000, Argument::Text,       Answer::Zero},
    {27,                0, Argument::Text,         Answer::Zero},
    {40,                0, Argument::Text,         Answer::Zero},
    {-1,                0, Argument::Text,         Answer::Zero},
    {INT32_MIN,         0, Argument::Text,         Answer::Zero},
    {INT32_MAX,         0, Argument::Text,         Answer::Zero},
};
// clang-format on

TEST_P(Conformance, AnswersEveryOpcodeAsExpected) {
    auto plugin = load();
    const PluginRow& r = row();
    EXPECT_EQ((plugin->flags() & flagHasEditor) != 0, r.hasEditor);
    // 64-bit hosts are served wherever pointers are 64-bit.
    const bool servesAutomationQuery = sizeof(void*) == 8;
    const std::int32_t lastProgram = plugin->numPrograms() - 1;
    for (const OpcodeCase& c : kOpcodeCases) {
        if (c.opcode == opEditOpen && r.hasEditor) continue;
        char text[kBufferSize] = "Conformance";
        ERect sentinel{};
        ERect* rect = &sentinel;
        void* chunk = text;
        int window = 0;
        FxIntPtr value = 0;
        void* ptr = text;
        float opt = 0.0f;
        switch (c.argument) {
        case Argument::Text:
            break;
        case Argument::LastProgram:
            value = lastProgram;
            break;
        case Argument::Rate:
            opt = 48000.0f;
            break;
        case Argument::Frames:
            value = 256;
            break;
        case Argument::On:
            value = 1;
            break;
        case Argument::RectAddress:
            ptr = &rect;
            break;
        case Argument::ChunkAddress:
            ptr = &chunk;
            break;
        case Argument::Window:
            ptr = &window;
            break;
        }
        FxIntPtr expected = 0;
        switch (c.answer) {
        case Answer::Zero:
            break;
        case Answer::Identify:
            expected = 0x4E764566;
            break;
        case Answer::LastProgram:
            expected = lastProgram;
            break;
        case Answer::EditorRect:
            expected = r.hasEditor ? 1 : 0;
            break;
        case Answer::CanAutomate:
            expected = servesAutomationQuery ? 1 : 0;
            break;
        }
        EXPECT_EQ(plugin->dispatch(c.opcode, c.index, value, ptr, opt), expected)
            << "opcode " << c.opcode << " index " << c.index;
        if (c.argument == Argument::RectAddress) {
            if (r.hasEditor) {
                ASSERT_NE(rect, nullptr);
                EXPECT_GT(rect->right - rect->left, 0);
                EXPECT_GT(rect->bottom - rect->top, 0);
            } else {
                EXPECT_EQ(rect, &sentinel) << "no editor: the host's pointer is left";
            }
        }
        if (c.argument == Argument::ChunkAddress) {
            EXPECT_EQ(chunk, text) << "no chunk: the host's pointer is left";
        }
    }
    EXPECT_EQ(plugin->close(), 1);
}

TEST_P(Conformance, EveryParameterIsSetReadBackAndShown) {
    auto plugin = load();
    const TextLimits l = row().limits;
    const int numParams = plugin->numParams();
    for (int i = 0; i < numParams; ++i)
        checkedText(*plugin, opGetParamName, i, l.name);
    for (float value : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.3f}) {
        // Every parameter at the same value, last to first and then first to last: a
        // plug-in that keeps two of them in order (a lower limit never above an upper one)
        // holds the first one back until the other has followed, and one whose switch
        // ignores the parameters it guards while it is off takes them while it is on.
        for (int i = numParams - 1; i >= 0; --i)
            plugin->setParameter(i, value);
        for (int i = 0; i < numParams; ++i)
            plugin->setParameter(i, value);
        for (int i = 0; i < numParams; ++i) {
            if (contains(row().derivedReadBack, i)) {
                const float readBack = plugin->parameter(i);
                plugin->setParameter(i, readBack);
                EXPECT_EQ(plugin->parameter(i), readBack)
                    << "parameter " << i << " set to " << value;
            } else {
                EXPECT_EQ(plugin->parameter(i), value) << "parameter " << i;
            }
            checkedText(*plugin, opGetParamLabel, i, l.label);
            checkedText(*plugin, opGetParamDisplay, i, l.display);
        }
    }
}

TEST_P(Conformance, EveryProgramIsSelectedAndRenamed) {
    auto plugin = load();
    const TextLimits l = row().limits;
    const std::string longName(200, 'x');
    for (int p = 0; p < plugin->numPrograms(); ++p) {
        plugin->setProgram(p);
        EXPECT_EQ(plugin->program(), p);
        checkedText(*plugin, opGetProgramName, 0, l.programName);
        const std::string name = "Program " + std::to_string(p);
        plugin->setProgramName(name);
        EXPECT_EQ(checkedText(*plugin, opGetProgramName, 0, l.programName), name);
        plugin->setProgramName(longName);
        const std::string cut = checkedText(*plugin, opGetProgramName, 0, l.programName);
        EXPECT_EQ(longName.compare(0, cut.size(), cut), 0) << "a long name is cut, not garbled";
    }
    plugin->setProgram(plugin->numPrograms()); // ignored
    EXPECT_EQ(plugin->program(), plugin->numPrograms() - 1);
}

// What a host reads of the current program: every value and display, and its name.
struct ProgramAnswers {
    std::vector<float> values;
    std::vector<std::string> displays;
    std::string name;
    bool operator==(const ProgramAnswers&) const = default;
};

ProgramAnswers programAnswers(Plugin& plugin) {
    ProgramAnswers answers;
    for (int i = 0; i < plugin.numParams(); ++i) {
        answers.values.push_back(plugin.parameter(i));
        answers.displays.push_back(plugin.parameterDisplay(i));
    }
    answers.name = plugin.programName();
    return answers;
}

// Values and a name given to one program stay with it: every other program answers as it
// did before, and selecting the edited one again brings back its values, displays and
// name, which the effect then plays as a fresh instance given them does. Where a program
// is only a number, selecting one leaves the values as they were edited.
TEST_P(Conformance, EachProgramKeepsItsOwnValuesAndName) {
    const PluginRow& r = row();
    auto plugin = load();
    const int numPrograms = plugin->numPrograms();
    const int edited = numPrograms - 1;
    std::vector<ProgramAnswers> before;
    for (int p = 0; p < numPrograms; ++p) {
        plugin->setProgram(p);
        before.push_back(programAnswers(*plugin));
    }
    // Every value moved well away from the program's own, from the last parameter to the
    // first: a switch keeps guarding the values set before it, an upper limit goes up
    // before the lower one.
    plugin->setProgram(edited);
    const std::vector<Setting> edits = [&] {
        std::vector<Setting> settings;
        for (int i = plugin->numParams() - 1; i >= 0; --i) {
            const float own = before[edited].values[i];
            settings.push_back({i, own < 0.5f ? own + 0.3f : own - 0.3f});
        }
        return settings;
    }();
    apply(*plugin, edits);
    plugin->setProgramName("Edited");
    const ProgramAnswers afterEdits = programAnswers(*plugin);
    ASSERT_NE(afterEdits.values, before[edited].values);
    for (int p = 0; p < numPrograms; ++p) {
        plugin->setProgram(p);
        ASSERT_EQ(plugin->program(), p);
        const ProgramAnswers now = programAnswers(*plugin);
        const ProgramAnswers& expected =
            p == edited || !r.programs.holdValues ? afterEdits : before[p];
        EXPECT_EQ(now.values, expected.values) << "program " << p;
        EXPECT_EQ(now.displays, expected.displays) << "program " << p;
        EXPECT_EQ(now.name, p == edited ? afterEdits.name : before[p].name) << "program " << p;
    }
    plugin->setProgram(edited);
    EXPECT_EQ(programAnswers(*plugin), afterEdits);
    auto fresh = load();
    fresh->setProgram(edited);
    apply(*fresh, edits);
    const RenderPlan run{44100.0f, 512, Signal::Noise, false, false};
    EXPECT_EQ(render(*plugin, run, 8192), render(*fresh, run, 8192))
        << "not what the edited values play";
}

// A program name that fits the field is kept whole, and a longer one is cut to its first
// characters, as many as the row says.
TEST_P(Conformance, AProgramNameIsCutToTheField) {
    const PluginRow& r = row();
    const std::size_t field = r.limits.programName;
    const std::string characters =
        "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ, 0123456789-";
    std::string text;
    for (std::size_t i = 0; i < 300; ++i)
        text += characters[i % characters.size()];
    auto plugin = load();
    for (int program : {0, plugin->numPrograms() - 1}) {
        plugin->setProgram(program);
        for (std::size_t length : {std::size_t{0}, std::size_t{1}, field - 1, field, field + 1,
                                   field + 5, text.size()}) {
            plugin->setProgramName(text.substr(0, length));
            const std::size_t kept = length <= field ? length : r.programs.longNameKeeps;
            EXPECT_EQ(plugin->programName(), text.substr(0, kept))
                << "program " << program << ", a name of " << length << " characters";
        }
    }
}

// What the host's questions answer about every parameter.
std::vector<std::string> answers(Plugin& plugin);

// Indices outside the parameter table, and program numbers outside the program table,
// are answered with nothing: no value is taken, no text written, and every read reads 0.
TEST_P(Conformance, IndicesOutsideTheTablesChangeAndShowNothing) {
    auto plugin = load();
    const PluginRow& r = row();
    const int numParams = plugin->numParams();
    const int numPrograms = plugin->numPrograms();
    plugin->setProgram(numPrograms - 1);
    const std::vector<std::string> before = answers(*plugin);
    const std::string programName = plugin->programName();
    for (int index :
         {-1, -2, numParams, numParams + 1, numParams + 10, 1000, INT32_MAX, INT32_MIN}) {
        plugin->setParameter(index, 0.7f);
        EXPECT_EQ(plugin->parameter(index), 0.0f) << "parameter " << index;
        for (std::int32_t opcode : {opGetParamLabel, opGetParamDisplay, opGetParamName}) {
            const auto text = plugin->queryText(opcode, index);
            if (opcode == opGetParamName && contains(r.namedPastTheEnd, index)) {
                ASSERT_TRUE(text.has_value()) << "parameter " << index;
                EXPECT_LE(text->size(), r.limits.name) << "parameter " << index;
            } else {
                EXPECT_FALSE(text.has_value())
                    << "opcode " << opcode << " parameter " << index << ": \"" << *text << "\"";
            }
        }
    }
    for (FxIntPtr program : {FxIntPtr{-1}, FxIntPtr{-1000}, FxIntPtr{numPrograms},
                             FxIntPtr{numPrograms + 1}, FxIntPtr{INT32_MAX}, FxIntPtr{INT32_MIN}}) {
        EXPECT_EQ(plugin->dispatch(opSetProgram, 0, program), 0) << "program " << program;
        EXPECT_EQ(plugin->program(), numPrograms - 1) << "program " << program;
    }
    EXPECT_EQ(plugin->programName(), programName);
    EXPECT_EQ(answers(*plugin), before) << "a value or text changed";
}

TEST_P(Conformance, ProcessingStaysFiniteAndBoundedAtEveryRateAndBlockSize) {
    constexpr int kFrames = 4096;
    constexpr float kBound = 8.0f; // inputs peak at 1.0; no default program gains that much
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        auto plugin = load();
        for (int block : {1, 64, 512, 4096})
            for (Signal signal : {Signal::Silence, Signal::Saw, Signal::Square, Signal::Noise})
                for (bool replacing : {false, true})
                    for (bool inPlace : {false, true}) {
                        if (replacing && !plugin->canReplace()) continue;
                        const RenderPlan run{rate, block, signal, replacing, inPlace};
                        const auto outs = render(*plugin, run, kFrames);
                        // Accumulating in place adds the effect to the input it holds.
                        const float bound = inPlace && !replacing ? kBound + 1.0f : kBound;
                        for (const auto& channel : outs)
                            for (float sample : channel)
                                ASSERT_TRUE(std::isfinite(sample) && std::fabs(sample) <= bound)
                                    << sample << " at " << rate << " Hz, block " << block << ", "
                                    << fxtest::signalName(signal)
                                    << (replacing ? ", replacing" : "")
                                    << (inPlace ? ", in place" : "");
                    }
    }
}

// `process` adds the effect to what the outputs hold: each output ends as what it held
// plus what the same run leaves in cleared outputs. Each output holds audio of its own,
// the run goes past the first repeat of the longest default echo, in one block and in
// blocks of 333, at the defaults and at the row's moving settings.
TEST_P(Conformance, ProcessAddsIntoOutputsThatHoldAudio) {
    constexpr int kFrames = 48000;
    const auto input = fxtest::makeSignal(Signal::Noise, kFrames, 44100.0f, 7);
    const auto saw = fxtest::makeSignal(Signal::Saw, kFrames, 44100.0f);
    for (bool moving : {false, true})
        for (int block : {kFrames, 333}) {
            auto clean = load();
            auto loaded = load();
            for (auto* p : {clean.get(), loaded.get()}) {
                if (moving) apply(*p, row().moving);
                p->resume();
            }
            const int numIn = clean->numInputs(), numOut = clean->numOutputs();
            std::vector<std::vector<float>> ins(numIn, input);
            std::vector<std::vector<float>> cleared(numOut, std::vector<float>(kFrames, 0.0f));
            std::vector<std::vector<float>> held(numOut, saw);
            for (int c = 0; c < numOut; ++c)
                for (float& x : held[c])
                    x = 0.5f * x + (c % 2 ? -0.5f : 0.25f) * float(c + 1);
            std::vector<std::vector<float>> holding = held;
            for (int done = 0; done < kFrames; done += block) {
                const int n = std::min(block, kFrames - done);
                std::vector<float*> inPointers, clearedPointers, holdingPointers;
                for (auto& c : ins)
                    inPointers.push_back(c.data() + done);
                for (int c = 0; c < numOut; ++c) {
                    clearedPointers.push_back(cleared[c].data() + done);
                    holdingPointers.push_back(holding[c].data() + done);
                }
                clean->process(inPointers.data(), clearedPointers.data(), n);
                loaded->process(inPointers.data(), holdingPointers.data(), n);
            }
            for (int c = 0; c < numOut; ++c)
                for (int i = 0; i < kFrames; ++i)
                    ASSERT_NEAR(holding[c][i] - held[c][i], cleared[c][i], 1e-6f)
                        << (moving ? "moving" : "defaults") << ", blocks of " << block
                        << ", channel " << c << " sample " << i;
        }
}

// The level meter shows what the row says, on either path: nothing whatever is played,
// or the gain reduction while a loud input plays, which silence takes back to zero.
TEST_P(Conformance, LevelMeterStaysAtZeroOrShowsTheReduction) {
    constexpr float kRate = 44100.0f;
    auto probe = load();
    for (bool replacing : {false, true}) {
        if (replacing && !probe->canReplace()) continue;
        const char* path = replacing ? "replacing" : "accumulating";
        auto plugin = load();
        plugin->setSampleRate(kRate);
        plugin->setBlockSize(512);
        apply(*plugin, row().moving);
        plugin->resume();
        const std::vector<std::vector<float>> noise(
            plugin->numInputs(), fxtest::makeSignal(Signal::Noise, 40000, kRate, 3));
        const std::vector<std::vector<float>> silence(plugin->numInputs(),
                                                      std::vector<float>(2 * 44100, 0.0f));
        const Runner runner(*plugin, replacing);
        renderInBlocks(runner, noise, {512});
        const int loud = plugin->vu();
        renderInBlocks(runner, silence, {512});
        const int quiet = plugin->vu();
        switch (row().meter) {
        case Meter::AtZero:
            EXPECT_EQ(loud, 0) << path << ", after noise";
            break;
        case Meter::ShowsTheReduction:
            EXPECT_GT(loud, 0) << path << ", after noise";
            EXPECT_LE(loud, 32767) << path << ": more reduction than the input's peak";
            break;
        }
        EXPECT_EQ(quiet, 0) << path << ", after silence";
    }
}

// A host's block of input no real audio holds (a glitching plug-in upstream, a corrupt
// file). What follows it is clean.
struct BadBlock {
    const char* name;
    float (*sample)(int i);
};
const BadBlock kBadBlocks[] = {
    {"all NaN", [](int) { return NAN; }},
    {"one NaN", [](int i) { return i == 100 ? NAN : 0.25f; }},
    {"+inf", [](int i) { return i % 7 == 0 ? INFINITY : 0.5f; }},
    {"-inf", [](int) { return -INFINITY; }},
    {"1e30", [](int) { return 1e30f; }},
    {"alternating FLT_MAX", [](int i) { return i % 2 ? FLT_MAX : -FLT_MAX; }},
};

// Values no host should send, and a few ordinary ones to meet them.
const float kHostileValues[] = {NAN,    INFINITY, -INFINITY, -1.0f,  -2.0f,        1e30f,
                                -1e30f, 2.0f,     3.5f,      1e-45f, 0.123456789f, 0.5f};

// Sample rates no host should set, and the common ones around them.
const float kHostileRates[] = {44100.0f, 0.0f, -44100.0f, NAN, 1e30f, 1.0f, 192000.0f};

// Whatever number a parameter is given, it reads back bit for bit, NaN as the same NaN;
// the row's derived read-backs, whose laws are their effects' own, aside.
TEST_P(Conformance, AnyValueReadsBackAsSet) {
    const PluginRow& r = row();
    for (float value : kHostileValues) {
        auto plugin = load();
        // Last to first: a switch is set after the values it guards, an upper limit
        // before the lower one.
        for (int i = plugin->numParams() - 1; i >= 0; --i)
            plugin->setParameter(i, value);
        for (int i = 0; i < plugin->numParams(); ++i) {
            const float readBack = plugin->parameter(i);
            EXPECT_TRUE(contains(r.derivedReadBack, i) || sameBits(readBack, value))
                << "parameter " << i << " set to " << value << " reads " << readBack;
        }
    }
}

// Hostile values and rates never make the output other than finite and within the row's
// bound, on either path, nor a text longer than its field. Fresh instances are started
// at each rate with every parameter at each value, set before and after the start, and
// play a few blocks. Then one running instance meets every pair of values (one on the
// even parameters, the other on the odd ones, so that neighbours such as two limits meet
// both ways round), set first to last and last to first, at every rate, set while running
// and while suspended, with a block after each.
TEST_P(Conformance, HostileValuesAndRatesKeepTheOutputFiniteAndTheTextsInTheirFields) {
    const PluginRow& r = row();
    constexpr int kBlock = 512;
    constexpr int kFreshBlocks = 16;
    const auto square = fxtest::makeSignal(Signal::Square, kBlock, 44100.0f);
    const auto noise = fxtest::makeSignal(Signal::Noise, kBlock * kFreshBlocks, 44100.0f, 4);
    auto noiseBlock = [&](int b) {
        return std::vector<float>(noise.begin() + b * kBlock, noise.begin() + (b + 1) * kBlock);
    };
    auto expectTextsInFields = [&](Plugin& plugin) {
        for (int i = 0; i < plugin.numParams(); ++i) {
            checkedText(plugin, opGetParamDisplay, i, r.limits.display);
            checkedText(plugin, opGetParamLabel, i, r.limits.label);
        }
    };
    // Blocks through each path; `where` names the case.
    auto play = [&](Plugin& plugin, int blocks, const auto& input, const std::string& where) {
        for (bool replacing : {false, true}) {
            if (replacing && !plugin.canReplace()) continue;
            for (const auto& channel :
                 processBlocks(Runner(plugin, replacing), false, blocks, input))
                for (float sample : channel)
                    ASSERT_TRUE(std::isfinite(sample) && std::fabs(sample) <= r.hostileBound)
                        << sample << " with " << where
                        << (replacing ? ", replacing" : ", accumulating");
        }
    };

    for (float rate : kHostileRates)
        for (float value : kHostileValues)
            for (bool beforeStart : {true, false}) {
                auto plugin = load();
                plugin->setSampleRate(rate);
                plugin->setBlockSize(kBlock);
                if (!beforeStart) plugin->resume();
                for (int i = plugin->numParams() - 1; i >= 0; --i)
                    plugin->setParameter(i, value);
                if (beforeStart) plugin->resume();
                expectTextsInFields(*plugin);
                play(*plugin, kFreshBlocks, noiseBlock,
                     "a fresh instance given " + shown(value) +
                         (beforeStart ? " before" : " after") + " its start at " + shown(rate) +
                         " Hz");
                if (HasFatalFailure()) return;
            }

    auto plugin = load();
    const int numParams = plugin->numParams();
    plugin->setBlockSize(kBlock);
    plugin->resume();
    for (bool whileRunning : {true, false})
        for (float rate : kHostileRates) {
            if (whileRunning) {
                plugin->setSampleRate(rate);
            } else {
                plugin->suspend();
                plugin->setSampleRate(rate);
                plugin->resume();
            }
            for (float a : kHostileValues)
                for (float b : kHostileValues)
                    for (bool upward : {true, false}) {
                        for (int n = 0; n < numParams; ++n) {
                            const int i = upward ? n : numParams - 1 - n;
                            plugin->setParameter(i, i % 2 ? b : a);
                        }
                        expectTextsInFields(*plugin);
                        play(
                            *plugin, 1, [&](int) { return upward ? square : noiseBlock(0); },
                            shown(a) + " and " + shown(b) + " set " +
                                (upward ? "first to last" : "last to first") + " at " +
                                shown(rate) + " Hz" + (whileRunning ? ", set while running" : ""));
                        if (HasFatalFailure()) return;
                    }
        }
}

// Hosts unload a module when its last instance goes and load it again later: a round of
// load, 200 instances created and closed in random order, and unload must leave the
// heap as it found it.
TEST_P(Conformance, ReloadingTheModuleLeavesNoMemoryBehind) {
#if defined(FX_SANITIZED_HEAP)
    GTEST_SKIP() << "the sanitizers' allocators keep their own books";
#else
    std::mt19937 random(11);
    auto round = [&] {
        auto resident = load(); // the module stays loaded while the round's instances live
        std::vector<std::unique_ptr<Plugin>> instances;
        for (int i = 0; i < 200; ++i)
            instances.push_back(load());
        std::shuffle(instances.begin(), instances.end(), random);
        instances.clear();
    };
    round();
    round();
    const std::size_t before = mallinfo2().uordblks;
    constexpr int kRounds = 5;
    for (int r = 0; r < kRounds; ++r)
        round();
    const std::size_t after = mallinfo2().uordblks;
    EXPECT_LT(after > before ? (after - before) / kRounds : 0, 8192u) << "bytes per round";
#endif
}

// Hosts scan and create instances from several threads at once; module-wide state
// must be built safely (this test also runs in the ThreadSanitizer build).
TEST_P(Conformance, InstancesLiveOnFourThreadsAtOnce) {
    std::atomic<int> failures{0};
    auto drive = [&](unsigned seed) {
        std::mt19937 random(seed);
        for (int round = 0; round < 6; ++round) {
            try {
                auto plugin = load();
                plugin->open();
                plugin->setSampleRate(48000.0f);
                plugin->resume();
                for (int i = 0; i < plugin->numParams(); ++i) {
                    plugin->setParameter(i, std::uniform_real_distribution<float>(0, 1)(random));
                    plugin->parameterDisplay(i);
                }
                render(*plugin, {48000.0f, 256, Signal::Noise, false, false}, 2048);
                plugin->close();
            } catch (const std::exception&) {
                ++failures;
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t)
        threads.emplace_back(drive, t + 1);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

// ---- Processing, in both formats.

// The output does not depend on how the host cuts the input into blocks: blocks of any
// fixed length, and lengths that change from block to block (empty ones among them),
// give exactly the output of one whole run, on every path.
TEST_P(Processing, BlockSplitsDoNotChangeTheOutput) {
    constexpr int kFrames = 48000; // past the first repeat of the longest default echo
    std::vector<std::vector<int>> splits;
    for (int block : {1, 2, 3, 7, 64, 511, 4096})
        splits.push_back({block});
    std::mt19937 random(17);
    for (int maxLength : {16, 700, 5000}) {
        std::vector<int> lengths;
        for (int i = 0; i < 97; ++i)
            lengths.push_back(std::uniform_int_distribution<int>(0, maxLength)(random));
        lengths.push_back(1); // never a run of empty blocks only
        splits.push_back(lengths);
    }
    // Told the whole run as the longest block, so that it is one call on every path.
    auto start = [&] {
        auto effect = open(44100.0f, kFrames);
        apply(*effect, row().moving);
        return effect;
    };
    auto probe = start();
    std::vector<std::vector<float>> inputs;
    for (int c = 0; c < probe->numInputs(); ++c)
        inputs.push_back(fxtest::makeSignal(c % 2 ? Signal::Saw : Signal::Noise, kFrames, 44100.0f,
                                            static_cast<unsigned>(c + 5)));
    for (Path path : pathsOf(*probe)) {
        auto whole = start();
        const auto expected = renderInBlocks(Runner(*whole, path), inputs, {kFrames});
        for (const auto& lengths : splits) {
            auto effect = start();
            const Runner runner(*effect, path);
            // Empty and negative blocks, without buffers, before the real ones change nothing.
            float* none[8] = {};
            for (int frames : {0, -5})
                runner(none, none, frames);
            const auto outs = renderInBlocks(runner, inputs, lengths);
            for (std::size_t c = 0; c < outs.size(); ++c) {
                const auto differs =
                    std::mismatch(outs[c].begin(), outs[c].end(), expected[c].begin());
                ASSERT_TRUE(differs.first == outs[c].end())
                    << runner.name() << ", blocks of " << lengths[0]
                    << (lengths.size() > 1 ? " and on (random)" : "") << ": output " << c
                    << " differs first at sample " << (differs.first - outs[c].begin());
            }
        }
    }
}

// A change between blocks applies from the start of the next block, at the same frame
// however the blocks before and after it are cut: a random parameter changes at each
// of a run's segment boundaries, and the segments go through in one block each or cut
// into blocks of other lengths.
TEST_P(Processing, ParameterChangesBetweenBlocksApplyAtTheSameFrameWhateverTheSplit) {
    constexpr int kSegment = 2000, kSegments = 12;
    auto probe = open(44100.0f, 4096);
    const int numParams = probe->numParams();
    std::mt19937 random(23);
    std::vector<Setting> changes;
    for (int s = 1; s < kSegments; ++s)
        changes.push_back({static_cast<int>(random() % unsigned(numParams)),
                           std::uniform_real_distribution<float>(0.0f, 1.0f)(random)});
    const auto noise = fxtest::makeSignal(Signal::Noise, kSegment * kSegments, 44100.0f, 8);
    auto play = [&](Path path, const std::vector<int>& lengths) {
        auto effect = open(44100.0f, 4096);
        const Runner runner(*effect, path);
        std::vector<std::vector<float>> all(effect->numOutputs());
        for (int s = 0; s < kSegments; ++s) {
            if (s > 0) effect->setParameter(changes[s - 1].parameter, changes[s - 1].value);
            const std::vector<float> segment(noise.begin() + s * kSegment,
                                             noise.begin() + (s + 1) * kSegment);
            const auto outs = renderInBlocks(
                runner, std::vector<std::vector<float>>(effect->numInputs(), segment), lengths);
            for (std::size_t c = 0; c < outs.size(); ++c)
                all[c].insert(all[c].end(), outs[c].begin(), outs[c].end());
        }
        return all;
    };
    for (Path path : pathsOf(*probe)) {
        const auto expected = play(path, {kSegment});
        for (const std::vector<int>& lengths :
             std::vector<std::vector<int>>{{1}, {7}, {333}, {0, 5, 700, 1, 64}}) {
            ASSERT_EQ(play(path, lengths), expected)
                << Runner(*probe, path).name() << ", blocks of " << lengths[0]
                << (lengths.size() > 1 ? " and on" : "");
        }
    }
}

// Processing in place gives what processing into separate buffers gives, at any block
// length (the accumulating path adds into the input it holds in place, so only the
// replacing one is compared).
TEST_P(Processing, InPlaceEqualsSeparateBuffers) {
    constexpr int kFrames = 8192;
    auto separate = open(44100.0f, 4096);
    auto inPlace = open(44100.0f, 4096);
    const std::vector<std::vector<float>> inputs(
        separate->numInputs(), fxtest::makeSignal(Signal::Noise, kFrames, 44100.0f));
    for (int block : {1, 100, 4096}) {
        const auto a = renderInBlocks(Runner(*separate, Path::Replacing), inputs, {block});
        const auto b = renderInBlocks(Runner(*inPlace, Path::Replacing), inputs, {block}, true);
        ASSERT_EQ(a, b) << "block " << block;
    }
}

// An LV2 plug-in's own run on buffers connected once (EffectInstance::lv2Run, what the
// benchmark times per call) plays what process() plays, and process() afterwards plays
// through its own buffers again; a legacy module has no such run.
TEST_P(Processing, Lv2RunOnHeldBuffersPlaysWhatProcessPlays) {
    constexpr int kBlock = 64, kBlocks = 40, kFrames = kBlock * kBlocks;
    auto reference = open(44100.0f, kBlock);
    auto direct = open(44100.0f, kBlock);
    const int numIn = direct->numInputs(), numOut = direct->numOutputs();
    std::vector<std::vector<float>> heldIn(numIn, std::vector<float>(kBlock));
    std::vector<std::vector<float>> heldOut(numOut, std::vector<float>(kBlock));
    std::vector<float*> inPointers, outPointers;
    for (auto& channel : heldIn)
        inPointers.push_back(channel.data());
    for (auto& channel : heldOut)
        outPointers.push_back(channel.data());
    const fxhost::Lv2Run run = direct->lv2Run(inPointers.data(), outPointers.data());
    if (format() == Format::Legacy) {
        EXPECT_FALSE(run);
        return;
    }
    ASSERT_TRUE(run);

    const std::vector<std::vector<float>> inputs(
        numIn, fxtest::makeSignal(Signal::Noise, kFrames, 44100.0f));
    const auto expected = renderInBlocks(Runner(*reference, Path::Replacing), inputs, {kBlock});
    // The first half through the held buffers, the rest through process().
    constexpr int kHalf = kFrames / 2;
    std::vector<std::vector<float>> played(numOut);
    for (int done = 0; done < kHalf; done += kBlock) {
        for (int c = 0; c < numIn; ++c)
            std::copy_n(inputs[c].begin() + done, kBlock, heldIn[c].begin());
        run(kBlock);
        for (int c = 0; c < numOut; ++c)
            played[c].insert(played[c].end(), heldOut[c].begin(), heldOut[c].end());
    }
    std::vector<std::vector<float>> rest(numIn);
    for (int c = 0; c < numIn; ++c)
        rest[c].assign(inputs[c].begin() + kHalf, inputs[c].end());
    const auto after = renderInBlocks(Runner(*direct, Path::Replacing), rest, {kBlock});
    for (int c = 0; c < numOut; ++c)
        played[c].insert(played[c].end(), after[c].begin(), after[c].end());
    EXPECT_EQ(played, expected);
}

// After a burst and then silence the output dies away to exact zeros, within the row's
// time, and never passes through subnormal numbers on the way (they would slow every
// host that does not flush them). Effects with feedback are run at the settings that
// make their tail longest.
TEST_P(Processing, TailReachesExactSilenceWithoutSubnormals) {
    constexpr float kRate = 44100.0f;
    constexpr int kBlock = 4410;
    // Silent for a second on end, longer than any repeat of the rows' settings: silent
    // for good.
    constexpr int kSilentBlocksForGood = 10;
    const Tail& tail = row().tail;
    auto probe = open(kRate, kBlock);
    for (Path path : pathsOf(*probe)) {
        auto effect = open(kRate, kBlock);
        apply(*effect, tail.longest);
        const Runner runner(*effect, path);
        const std::vector<std::vector<float>> burst(
            effect->numInputs(), fxtest::makeSignal(Signal::Noise, 8192, kRate, 9));
        renderInBlocks(runner, burst, {512});
        const std::vector<std::vector<float>> silence(effect->numInputs(),
                                                      std::vector<float>(kBlock, 0.0f));
        const int maxBlocks =
            static_cast<int>(tail.silentWithin * kRate / kBlock) + kSilentBlocksForGood;
        int silentBlocks = 0;
        int soundingBlocks = 0;
        for (int block = 0; block < maxBlocks && silentBlocks < kSilentBlocksForGood; ++block) {
            bool silent = true;
            for (const auto& channel : renderInBlocks(runner, silence, {kBlock}))
                for (float sample : channel) {
                    ASSERT_NE(std::fpclassify(sample), FP_SUBNORMAL)
                        << runner.name() << ", after " << block * kBlock / double(kRate)
                        << " s of silence";
                    silent = silent && sample == 0.0f;
                }
            silentBlocks = silent ? silentBlocks + 1 : 0;
            soundingBlocks += silent ? 0 : 1;
        }
        if (tail.feedback) {
            // Longer than the burst's last pass through a delay without feedback.
            EXPECT_GT(soundingBlocks, 1)
                << runner.name() << ": a feedback path rings on after its input";
        }
        EXPECT_EQ(silentBlocks, kSilentBlocksForGood)
            << runner.name() << ": the tail never reached silence in " << tail.silentWithin << " s"
            << (tail.feedback ? " (feedback)" : "");
    }
}

// One bad block never kills a plug-in: nothing non-finite comes out, and from the next
// block on the output is exactly that of an instance started afresh with the same
// settings and fed the same clean blocks.
TEST_P(Processing, ABadBlockIsSilencedAndTheNextStartsAfresh) {
    constexpr int kBefore = 20, kAfter = 40;
    const auto noise = fxtest::makeSignal(Signal::Noise, 512 * (kBefore + kAfter + 1), 44100.0f, 3);
    auto clean = [&](int b) {
        std::vector<float> block(noise.begin() + 512 * b, noise.begin() + 512 * (b + 1));
        for (float& x : block)
            x *= 0.5f;
        return block;
    };
    auto start = [&] { return open(44100.0f, 512); };
    auto probe = start();
    for (Path path : pathsOf(*probe))
        for (bool inPlace : {false, true}) {
            const std::string where =
                std::string(Runner(*probe, path).name()) + (inPlace ? ", in place" : "");
            auto fresh = start();
            const auto expected = processBlocks(Runner(*fresh, path), inPlace, kAfter,
                                                [&](int b) { return clean(kBefore + 1 + b); });
            for (const BadBlock& bad : kBadBlocks) {
                auto effect = start();
                const auto all =
                    processBlocks(Runner(*effect, path), inPlace, kBefore + 1 + kAfter, [&](int b) {
                        if (b != kBefore) return clean(b);
                        std::vector<float> block(512);
                        for (int i = 0; i < 512; ++i)
                            block[i] = bad.sample(i);
                        return block;
                    });
                for (std::size_t c = 0; c < all.size(); ++c) {
                    for (float sample : all[c])
                        ASSERT_TRUE(std::isfinite(sample)) << bad.name << ", " << where;
                    const std::vector<float> after(all[c].end() - 512 * kAfter, all[c].end());
                    ASSERT_EQ(after, expected[c]) << bad.name << ", " << where << ", output " << c
                                                  << ": not the output of a fresh start";
                }
            }
        }
}

// Processing allocates nothing: at any block length, on every path, in place, and when
// a block starts by applying parameter changes, a suspend and a resume (LV2: deactivate
// and activate), or ends by clearing the state after a bad block; on the legacy module
// also program changes and a rate changed while running. The host's calls between
// blocks come from the same thread and are counted too.
TEST_P(Processing, ProcessingNeverAllocates) {
#if !defined(FX_COUNTS_ALLOCATIONS)
    GTEST_SKIP() << "the sanitizers' allocators keep their own books";
#else
    constexpr int kLongest = 4096;
    const int lengths[] = {1, 64, 512, kLongest, 0, 333};
    for (float sampleRate : {44100.0f, 192000.0f}) {
        auto effect = open(sampleRate, kLongest);
        Plugin* legacy = effect->legacy();
        const int numParams = effect->numParams();
        const auto noise = fxtest::makeSignal(Signal::Noise, kLongest, sampleRate, 5);
        std::vector<std::vector<float>> ins(effect->numInputs(), noise);
        std::vector<std::vector<float>> outs(effect->numOutputs(), std::vector<float>(kLongest));
        std::vector<float*> inPointers, outPointers, inPlacePointers;
        for (auto& c : ins)
            inPointers.push_back(c.data());
        for (auto& c : outs)
            outPointers.push_back(c.data());
        for (int c = 0; c < effect->numInputs(); ++c)
            inPlacePointers.push_back(c < effect->numOutputs() ? outs[c].data() : ins[c].data());
        effect->process(inPointers.data(), outPointers.data(), kLongest);
        std::mt19937 random(2);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);

        fxtest::startCountingAllocations();
        for (int b = 0; b < 240; ++b) {
            switch (b % 8) {
            case 0:
                for (int i = 0; i < numParams; ++i)
                    effect->setParameter(i, unit(random));
                break;
            case 1:
                if (legacy)
                    legacy->setProgram(
                        static_cast<int>(random() % unsigned(legacy->numPrograms())));
                break;
            case 2:
                if (legacy) legacy->setSampleRate(b % 16 == 2 ? 2.0f * sampleRate : sampleRate);
                break;
            case 3:
                effect->restart();
                break;
            case 4:
                std::fill(ins[0].begin(), ins[0].end(), NAN);
                break;
            case 5:
                std::copy(noise.begin(), noise.end(), ins[0].begin());
                break;
            default:
                effect->setParameter(static_cast<int>(random() % unsigned(numParams)),
                                     unit(random) * 3.0f - 1.0f);
                break;
            }
            const int frames = lengths[b % std::size(lengths)];
            const Path path = legacy && b % 3 != 1 ? Path::Accumulating : Path::Replacing;
            float** inputs = b % 5 == 2 ? inPlacePointers.data() : inPointers.data();
            Runner(*effect, path)(inputs, outPointers.data(), frames);
        }
        EXPECT_EQ(fxtest::stopCountingAllocations(), 0) << "allocations at " << sampleRate << " Hz";
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Plugins, Processing,
                         ::testing::Combine(::testing::ValuesIn(fxtest::pluginNames()),
                                            ::testing::Values(Format::Legacy, Format::Lv2)),
                         [](const auto& info) {
                             return std::get<0>(info.param) + "_" +
                                    fxhost::formatName(std::get<1>(info.param));
                         });

// The LV2 bundle plays bit for bit what the legacy module plays for the same settings:
// the row's moving settings, then a random parameter changed every 1500 frames or so
// between blocks, in blocks of one frame, of odd lengths, in place, at several rates.
// A value goes to the LV2 plug-in first; the value it takes for the port's number is
// what the legacy module is given, and only where that number changed.
TEST_P(Conformance, Lv2PlaysBitForBitWhatTheLegacyModulePlays) {
    if (!fxtest::lv2BundleBuilt(GetParam()))
        GTEST_SKIP() << "this build has no LV2 bundle of " << GetParam();
    struct Case {
        const char* what;
        float rate;
        std::vector<int> lengths;
        bool inPlace;
    };
    const Case cases[] = {
        {"blocks of 1", 44100.0f, {1}, false},
        {"odd lengths", 44100.0f, {1, 3, 127, 511, 33, 999, 5, 0}, false},
        {"in place, blocks of 512", 44100.0f, {512}, true},
        {"in place, odd lengths at 96 kHz", 96000.0f, {777, 1, 4095, 63}, true},
        {"blocks of 64 at 48 kHz", 48000.0f, {64}, false},
    };
    constexpr int kFrames = 24000, kChangeEvery = 1500;
    for (const Case& c : cases) {
        fxhost::InstanceOptions options;
        options.sampleRate = c.rate;
        options.maxBlockFrames = 4096;
        auto lv2 = fxtest::openInstance(GetParam(), Format::Lv2, options);
        auto legacy = fxtest::openInstance(GetParam(), Format::Legacy, options);
        ASSERT_EQ(lv2->numInputs(), legacy->numInputs());
        ASSERT_EQ(lv2->numOutputs(), legacy->numOutputs());
        ASSERT_EQ(lv2->numParams(), legacy->numParams());
        // The setting the LV2 plug-in plays (its rules over the ports' values), at each
        // frame it changes: the legacy module is given that setting at that frame.
        const int count = lv2->numParams();
        auto playing = [&] {
            std::vector<float> setting(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i)
                setting[static_cast<std::size_t>(i)] = lv2->playingParameter(i);
            return setting;
        };
        struct Sent {
            int frame;
            std::vector<float> setting;
        };
        std::vector<Sent> sent;
        std::vector<float> lv2Plays = playing();
        // What the legacy module has taken: a new instance's setting, as the LV2 one's.
        std::vector<float> legacyHas = lv2Plays;
        auto setLv2 = [&](int frame, int parameter, float value) {
            lv2->setParameter(parameter, value);
            std::vector<float> now = playing();
            if (now == lv2Plays) return;
            lv2Plays = now;
            if (!sent.empty() && sent.back().frame == frame)
                sent.back().setting = now;
            else
                sent.push_back({frame, now});
        };
        for (const Setting& s : row().moving)
            setLv2(0, s.parameter, s.value);
        std::mt19937 random(31);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        int nextChange = kChangeEvery;
        auto changeLv2 = [&](int done) {
            if (done < nextChange) return;
            nextChange += kChangeEvery;
            const int parameter = static_cast<int>(random() % unsigned(lv2->numParams()));
            // Now and then an end of the range.
            const unsigned pick = random() % 8;
            setLv2(done, parameter, pick == 0 ? 0.0f : pick == 1 ? 1.0f : unit(random));
        };
        // The legacy module takes values one at a time through its store rules: each
        // changed value is sent twice, so that a pair a rule keeps ordered ends where the
        // setting has it whichever moved first; a value a rule refused (a section switched
        // off) is sent again with every later setting until it is taken.
        const auto& derived = row().derivedReadBack;
        std::size_t replayed = 0;
        auto replayOnLegacy = [&](int done) {
            for (; replayed < sent.size() && sent[replayed].frame == done; ++replayed) {
                const std::vector<float>& setting = sent[replayed].setting;
                std::vector<float> answered(setting.size());
                for (int i = 0; i < count; ++i)
                    answered[static_cast<std::size_t>(i)] = legacy->parameter(i);
                for (int pass = 0; pass < 2; ++pass)
                    for (int i = 0; i < count; ++i)
                        if (!sameBits(setting[static_cast<std::size_t>(i)],
                                      legacyHas[static_cast<std::size_t>(i)]))
                            legacy->setParameter(i, setting[static_cast<std::size_t>(i)]);
                for (int i = 0; i < count; ++i) {
                    const auto k = static_cast<std::size_t>(i);
                    const bool refused =
                        std::find(derived.begin(), derived.end(), i) == derived.end() &&
                        !sameBits(setting[k], legacyHas[k]) &&
                        sameBits(legacy->parameter(i), answered[k]);
                    if (!refused) legacyHas[k] = setting[k];
                }
            }
        };
        std::vector<std::vector<float>> inputs;
        for (int ch = 0; ch < lv2->numInputs(); ++ch)
            inputs.push_back(fxtest::makeSignal(ch % 2 ? Signal::Saw : Signal::Noise, kFrames,
                                                c.rate, static_cast<unsigned>(ch + 2)));
        const auto played =
            renderInBlocks(Runner(*lv2, Path::Replacing), inputs, c.lengths, c.inPlace, changeLv2);
        const auto expected = renderInBlocks(Runner(*legacy, Path::Replacing), inputs, c.lengths,
                                             c.inPlace, replayOnLegacy);
        ASSERT_EQ(replayed, sent.size()) << c.what;
        EXPECT_GE(sent.size(), 8u) << c.what << ": too few changes reached the legacy module";
        for (std::size_t ch = 0; ch < played.size(); ++ch) {
            std::size_t first = played[ch].size();
            for (std::size_t i = 0; i < played[ch].size() && first == played[ch].size(); ++i)
                if (!sameBits(played[ch][i], expected[ch][i])) first = i;
            EXPECT_EQ(first, played[ch].size())
                << c.what << ", output " << ch << ": LV2 plays " << played[ch][first]
                << " where the legacy module plays " << expected[ch][first] << " at sample "
                << first;
        }
    }
}

// ---- LV2: the controls are the setting, whatever order they came in.

// A control of an LV2 instance set to a normalised value, in the order given.
struct ControlMove {
    int parameter;
    float value;
};

// The outputs of `effect` for the same input every time: noise on every input channel,
// in blocks of 300 frames.
std::vector<std::vector<float>> listen(fxhost::EffectInstance& effect) {
    constexpr int kFrames = 3000;
    std::vector<std::vector<float>> inputs;
    for (int ch = 0; ch < effect.numInputs(); ++ch)
        inputs.push_back(
            fxtest::makeSignal(Signal::Noise, kFrames, 44100.0f, static_cast<unsigned>(ch + 11)));
    return renderInBlocks(Runner(effect, Path::Replacing), inputs, {300});
}

// A new LV2 instance with `setting` (every control in index order), activated.
std::unique_ptr<fxhost::EffectInstance> freshLv2With(const std::string& plugin,
                                                     const std::vector<float>& setting) {
    auto fresh = fxtest::openInstance(plugin, Format::Lv2);
    for (std::size_t i = 0; i < setting.size(); ++i)
        fresh->setParameter(static_cast<int>(i), setting[i]);
    return fresh;
}

// Whether two renders are the same bit for bit; where not, the first sample that differs.
::testing::AssertionResult sameRender(const std::vector<std::vector<float>>& a,
                                      const std::vector<std::vector<float>>& b) {
    for (std::size_t ch = 0; ch < a.size(); ++ch)
        for (std::size_t i = 0; i < a[ch].size(); ++i)
            if (!sameBits(a[ch][i], b[ch][i]))
                return ::testing::AssertionFailure() << "output " << ch << " sample " << i << ": "
                                                     << a[ch][i] << " against " << b[ch][i];
    return ::testing::AssertionSuccess();
}

// Random settings, each reached one control at a time in a random order, some controls
// through another value first, with runs of random length between; then deactivate and
// activate. From there the instance plays bit for bit what a new instance made with the
// setting plays, as a restored session or a loaded preset must.
TEST_P(Conformance, Lv2PlaysItsControlsWhateverOrderTheyCameIn) {
    if (!fxtest::lv2BundleBuilt(GetParam()))
        GTEST_SKIP() << "this build has no LV2 bundle of " << GetParam();
    constexpr int kSettings = 60;
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto anyValue = [&] {
        const auto pick = random() % 6;
        return pick == 0 ? 0.0f : pick == 1 ? 1.0f : unit(random);
    };
    const std::vector<float> noise = fxtest::makeSignal(Signal::Noise, 400, 44100.0f, 5);
    for (int s = 0; s < kSettings; ++s) {
        auto moved = fxtest::openInstance(GetParam(), Format::Lv2);
        const int count = moved->numParams();
        std::vector<float> setting(static_cast<std::size_t>(count));
        for (float& value : setting)
            value = anyValue();
        std::vector<int> order(static_cast<std::size_t>(count));
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), random);
        auto runFor = [&](int frames) {
            std::vector<std::vector<float>> ins(
                static_cast<std::size_t>(moved->numInputs()),
                std::vector<float>(noise.begin(), noise.begin() + frames));
            renderInBlocks(Runner(*moved, Path::Replacing), ins, {frames});
        };
        for (int index : order) {
            if (random() % 3 == 0) {
                moved->setParameter(index, anyValue());
                runFor(1 + static_cast<int>(random() % 300));
            }
            moved->setParameter(index, setting[static_cast<std::size_t>(index)]);
            if (random() % 2 == 0) runFor(1 + static_cast<int>(random() % 300));
        }
        moved->restart();
        auto fresh = freshLv2With(GetParam(), setting);
        EXPECT_TRUE(sameRender(listen(*moved), listen(*fresh))) << "setting " << s;
    }
}

// Named cases of the above: a control order that a rule of the legacy record, applied
// one value at a time, would turn into another sound.
TEST(Lv2Settings, ARestoredSettingPlaysAsItWasSaved) {
    struct Move {
        const char* what;
        const char* plugin;
        std::vector<ControlMove> moves; // to the setting, in this order
    };
    // gain: Min 0.30 and Max 0.50 (566.8 Hz and 341.9 Hz), restored Min first while Max
    // still stands at its default of 0.22. trio: the phaser's depth, feedback and rate set
    // while the phaser is off, then the phaser switched on.
    const Move cases[] = {
        {"gain's limits restored Min first", "gain", {{1, 0.30f}, {2, 0.50f}}},
        {"gain's limits restored Max first", "gain", {{2, 0.50f}, {1, 0.30f}}},
        {"trio's phaser set while off, then on",
         "trio",
         {{0, 0.0f}, {1, 0.9f}, {2, 0.2f}, {3, 0.7f}, {0, 1.0f}}},
    };
    for (const Move& c : cases) {
        if (!fxtest::lv2BundleBuilt(c.plugin)) continue;
        auto moved = fxtest::openInstance(c.plugin, Format::Lv2);
        std::vector<float> setting(static_cast<std::size_t>(moved->numParams()));
        for (int i = 0; i < moved->numParams(); ++i)
            setting[static_cast<std::size_t>(i)] = moved->parameter(i);
        for (const ControlMove& move : c.moves) {
            moved->setParameter(move.parameter, move.value);
            listen(*moved); // a run between every two moves
            setting[static_cast<std::size_t>(move.parameter)] = moved->parameter(move.parameter);
        }
        moved->restart();
        auto fresh = freshLv2With(c.plugin, setting);
        const auto played = listen(*fresh);
        EXPECT_TRUE(sameRender(listen(*moved), played)) << c.what;
        // What plays is what was restored: the legacy module given the setting (twice, so
        // that its rules, one value at a time, take every value) plays it too.
        auto legacy = fxtest::openInstance(c.plugin, Format::Legacy);
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t i = 0; i < setting.size(); ++i)
                legacy->setParameter(static_cast<int>(i), setting[i]);
        EXPECT_TRUE(sameRender(played, listen(*legacy))) << c.what << ", legacy";
    }
}

INSTANTIATE_TEST_SUITE_P(Plugins, Conformance, ::testing::ValuesIn(fxtest::pluginNames()),
                         [](const auto& info) { return info.param; });

// What the host's questions answer about every parameter.
std::vector<std::string> answers(Plugin& plugin) {
    std::vector<std::string> all;
    for (int i = 0; i < plugin.numParams(); ++i) {
        all.push_back(std::to_string(plugin.parameter(i)));
        for (std::int32_t opcode : {opGetParamName, opGetParamLabel, opGetParamDisplay})
            all.push_back(plugin.queryText(opcode, i).value_or("(untouched)"));
    }
    return all;
}

// ---- Threads: what the host reads back is what the effect plays.

// Every program's values and the current program, as the questions answer them.
struct Answers {
    int program;
    std::vector<float> values; // the current program's
};

Answers answersOf(Plugin& plugin) {
    Answers answers{plugin.program(), {}};
    for (int i = 0; i < plugin.numParams(); ++i)
        answers.values.push_back(plugin.parameter(i));
    return answers;
}

// Store rules hold in every answer.
void expectRulesHold(const PluginRow& row, const Answers& answers, const std::string& where) {
    for (const auto& [lower, upper] : row.orderedPairs)
        EXPECT_LE(answers.values[lower], answers.values[upper])
            << where << ": parameter " << lower << " above " << upper;
}

Plugin* started(Plugin& plugin, float sampleRate) {
    plugin.setSampleRate(sampleRate);
    plugin.setBlockSize(64);
    plugin.resume();
    return &plugin;
}

// A fresh instance given, on one thread, the answers of another. Values go in from the
// last parameter to the first, so that a switch is set after the values it guards and
// an upper limit before the lower one: then every answer is taken as it is.
std::unique_ptr<Plugin> freshWith(const std::string& name, float sampleRate,
                                  const Answers& answers) {
    auto fresh = fxtest::loadPlugin(name);
    started(*fresh, sampleRate);
    fresh->setProgram(answers.program);
    for (int i = fresh->numParams() - 1; i >= 0; --i)
        fresh->setParameter(i, answers.values[i]);
    return fresh;
}

// After a block of NaN, which puts every signal state back to a fresh start, one second of
// noise in blocks of 64 frames through `process`.
std::vector<std::vector<float>> afterAClearingBlock(Plugin& plugin, float sampleRate) {
    constexpr int kBlock = 64;
    const int frames = static_cast<int>(sampleRate);
    const auto noise = fxtest::makeSignal(Signal::Noise, frames, sampleRate, 9);
    std::vector<std::vector<float>> all(plugin.numOutputs());
    std::vector<std::vector<float>> ins(plugin.numInputs(), std::vector<float>(kBlock, NAN));
    std::vector<std::vector<float>> outs(plugin.numOutputs(), std::vector<float>(kBlock));
    std::vector<float*> inPointers, outPointers;
    for (auto& c : ins)
        inPointers.push_back(c.data());
    for (auto& c : outs)
        outPointers.push_back(c.data());
    plugin.process(inPointers.data(), outPointers.data(), kBlock);
    for (int done = 0; done + kBlock <= frames; done += kBlock) {
        for (auto& c : ins)
            std::copy(noise.begin() + done, noise.begin() + done + kBlock, c.begin());
        for (auto& c : outs)
            std::fill(c.begin(), c.end(), 0.0f);
        plugin.process(inPointers.data(), outPointers.data(), kBlock);
        for (std::size_t c = 0; c < outs.size(); ++c)
            all[c].insert(all[c].end(), outs[c].begin(), outs[c].end());
    }
    return all;
}

// Once the threads have stopped, the instance answers as some one-at-a-time order of the
// calls leaves it, and it plays bit for bit what a fresh instance given those answers
// plays. Nothing is set again before comparing.
void expectPlaysWhatItAnswers(const PluginRow& row, Plugin& plugin, float sampleRate,
                              const std::string& where) {
    const Answers answers = answersOf(plugin);
    expectRulesHold(row, answers, where);
    auto fresh = freshWith(row.plugin, sampleRate, answers);
    const Answers freshAnswers = answersOf(*fresh);
    ASSERT_EQ(freshAnswers.program, answers.program) << where;
    for (std::size_t i = 0; i < answers.values.size(); ++i)
        ASSERT_TRUE(sameBits(freshAnswers.values[i], answers.values[i]))
            << where << ": a fresh instance cannot be given parameter " << i << " = "
            << answers.values[i] << " (it answers " << freshAnswers.values[i] << ")";
    const auto played = afterAClearingBlock(plugin, sampleRate);
    const auto expected = afterAClearingBlock(*fresh, sampleRate);
    for (std::size_t c = 0; c < played.size(); ++c) {
        std::size_t differing = 0;
        for (std::size_t i = 0; i < played[c].size(); ++i)
            differing += !sameBits(played[c][i], expected[c][i]);
        EXPECT_EQ(differing, 0u) << where << ", output " << c
                                 << ": samples that differ from what the answers play";
    }
}

// A storm: a host thread sets random parameters and programs while the audio thread
// plays automation between blocks of 1 to 64 frames, through both paths.
void storm(const PluginRow& row, unsigned seed) {
    constexpr float kRate = 44100.0f;
    auto plugin = fxtest::loadPlugin(row.plugin);
    started(*plugin, kRate);
    const int numParams = plugin->numParams(), numPrograms = std::max(plugin->numPrograms(), 1);
    std::atomic<bool> stop{false};
    std::thread host([&] {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int call = 0; call < 3000; ++call) {
            if (random() % 8 == 0)
                plugin->setProgram(static_cast<int>(random() % unsigned(numPrograms)));
            else
                plugin->setParameter(static_cast<int>(random() % unsigned(numParams)),
                                     unit(random));
            if (call % 64 == 0) std::this_thread::yield();
        }
        stop = true;
    });
    std::mt19937 random(seed + 1000);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto noise = fxtest::makeSignal(Signal::Noise, 64, kRate, seed);
    std::vector<std::vector<float>> ins(plugin->numInputs(), noise);
    std::vector<std::vector<float>> outs(plugin->numOutputs(), std::vector<float>(64));
    std::vector<float*> inPointers, outPointers;
    for (auto& c : ins)
        inPointers.push_back(c.data());
    for (auto& c : outs)
        outPointers.push_back(c.data());
    while (!stop.load()) {
        if (random() % 2)
            plugin->setParameter(static_cast<int>(random() % unsigned(numParams)), unit(random));
        const int frames = static_cast<int>(random() % 64) + 1;
        if (plugin->canReplace() && random() % 2)
            plugin->processReplacing(inPointers.data(), outPointers.data(), frames);
        else
            plugin->process(inPointers.data(), outPointers.data(), frames);
    }
    host.join();
    expectPlaysWhatItAnswers(row, *plugin, kRate, "seed " + std::to_string(seed));
}

class Threads : public Conformance {};

TEST_P(Threads, AfterAStormTheEffectPlaysWhatItAnswers) {
#if defined(FX_SANITIZED_HEAP)
    constexpr unsigned kSeeds = 6;
#else
    constexpr unsigned kSeeds = 60;
#endif
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
        storm(row(), seed);
        if (HasFatalFailure()) return;
    }
}

// A host that never resumes, with a second thread re-sending every parameter's value
// unchanged while blocks of a saw run: no block is lost to the re-sends. Where re-sending
// a value changes nothing in the effect, every block is the one a single thread gets;
// elsewhere no block is silent that a single thread hears.
TEST_P(Threads, ResendsWithoutResumeLeaveNoBlockSilentOrStale) {
    constexpr float kRate = 44100.0f;
    constexpr int kBlock = 64, kBlocks = 2000;
    const auto saw = fxtest::makeSignal(Signal::Saw, kBlock * kBlocks, kRate);
    auto run = [&](bool resending) {
        auto plugin = load();
        plugin->setSampleRate(kRate);
        plugin->setBlockSize(kBlock);
        std::atomic<bool> stop{false};
        std::thread resender([&] {
            while (resending && !stop.load())
                for (int i = 0; i < plugin->numParams(); ++i)
                    plugin->setParameter(i, plugin->parameter(i));
        });
        std::vector<std::vector<float>> blocks;
        std::vector<std::vector<float>> ins(plugin->numInputs(), std::vector<float>(kBlock));
        std::vector<std::vector<float>> outs(plugin->numOutputs(), std::vector<float>(kBlock));
        std::vector<float*> inPointers, outPointers;
        for (auto& c : ins)
            inPointers.push_back(c.data());
        for (auto& c : outs)
            outPointers.push_back(c.data());
        for (int b = 0; b < kBlocks; ++b) {
            for (auto& c : ins)
                std::copy(saw.begin() + b * kBlock, saw.begin() + (b + 1) * kBlock, c.begin());
            for (auto& c : outs)
                std::fill(c.begin(), c.end(), 0.0f);
            plugin->process(inPointers.data(), outPointers.data(), kBlock);
            std::vector<float> frame;
            for (auto& c : outs)
                frame.insert(frame.end(), c.begin(), c.end());
            blocks.push_back(std::move(frame));
        }
        stop = true;
        resender.join();
        return blocks;
    };
    const auto alone = run(false);
    const auto resent = run(true);
    auto silent = [](const std::vector<float>& block) {
        return std::all_of(block.begin(), block.end(), [](float x) { return x == 0.0f; });
    };
    int silentBlocks = 0, otherBlocks = 0;
    for (int b = 0; b < kBlocks; ++b) {
        silentBlocks += silent(resent[b]) && !silent(alone[b]);
        otherBlocks += resent[b] != alone[b];
    }
    EXPECT_EQ(silentBlocks, 0) << "blocks silent only because values were re-sent";
    if (row().resendKeepsOutput) {
        EXPECT_EQ(otherBlocks, 0) << "blocks that differ";
    }
}

// A host as real ones are: the audio thread processes (both paths, any block length);
// the main thread sets parameters, changes programs, renames them and asks every
// question meanwhile; a second thread plays automation. Afterwards the instance plays
// what it answers, at the common rate and at a high one, where the longest delays need
// the largest buffers.
TEST_P(Threads, ChangesAndQuestionsDuringProcessingEndWhereTheAnswersSay) {
    for (float sampleRate : {44100.0f, 192000.0f}) {
        auto plugin = load();
        started(*plugin, sampleRate);
        std::atomic<bool> stop{false};
        std::atomic<long> framesDone{0};
        std::thread audio([&] {
            std::mt19937 random(3);
            const int numIn = plugin->numInputs(), numOut = plugin->numOutputs();
            std::vector<std::vector<float>> ins(numIn,
                                                fxtest::makeSignal(Signal::Noise, 512, 44100.0f));
            std::vector<std::vector<float>> outs(numOut, std::vector<float>(512));
            std::vector<float*> inPointers, outPointers;
            for (auto& c : ins)
                inPointers.push_back(c.data());
            for (auto& c : outs)
                outPointers.push_back(c.data());
            while (!stop.load(std::memory_order_relaxed)) {
                const int n = std::uniform_int_distribution<int>(1, 512)(random);
                for (auto& c : outs)
                    std::fill(c.begin(), c.end(), 0.0f);
                if (plugin->canReplace() && n % 2)
                    plugin->processReplacing(inPointers.data(), outPointers.data(), n);
                else
                    plugin->process(inPointers.data(), outPointers.data(), n);
                framesDone += n;
            }
        });
        std::thread automation([&] {
            std::mt19937 random(5);
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            while (!stop.load(std::memory_order_relaxed))
                for (int i = 0; i < plugin->numParams(); ++i)
                    plugin->setParameter(i, unit(random));
        });
        std::mt19937 random(4);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        char text[kBufferSize];
        for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
            for (int i = 0; i < plugin->numParams(); ++i) {
                plugin->setParameter(i, unit(random));
                plugin->parameter(i);
                plugin->dispatch(opGetParamDisplay, i, 0, text);
                plugin->dispatch(opGetParamLabel, i, 0, text);
                plugin->dispatch(opGetParamName, i, 0, text);
            }
            if (round % 8 == 0) {
                plugin->setProgram(round / 8 % std::max(plugin->numPrograms(), 1));
                plugin->dispatch(opGetProgramName, 0, 0, text);
                char programName[] = "stress";
                plugin->dispatch(opSetProgramName, 0, 0, programName);
            }
            plugin->dispatch(opGetVu);
        }
        stop = true;
        automation.join();
        audio.join();
        EXPECT_GT(framesDone.load(), 0);
        expectPlaysWhatItAnswers(row(), *plugin, sampleRate,
                                 "at " + std::to_string(int(sampleRate)) + " Hz");
    }
}

INSTANTIATE_TEST_SUITE_P(Plugins, Threads, ::testing::ValuesIn(fxtest::pluginNames()),
                         [](const auto& info) { return info.param; });

// A host keeps a plug-in in a session by its identifier alone: no two of the suite share
// one, or a host lists one of them only and reopens one in the other's place.
TEST(Suite, EveryPlugInHasAnIdentifierOfItsOwn) {
    std::map<std::int32_t, std::string> owners;
    for (const std::string& name : fxtest::pluginNames()) {
        const std::int32_t id = fxtest::loadPlugin(name)->uniqueId();
        const auto [place, added] = owners.emplace(id, name);
        EXPECT_TRUE(added) << name << " has the identifier of " << place->second;
        for (int shift : {24, 16, 8, 0}) {
            const int c = (id >> shift) & 0xFF;
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << name << ": identifier of printable characters";
        }
    }
}

} // namespace
