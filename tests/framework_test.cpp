// The effect core and the legacy record's glue through a small test effect, driven through
// the record's entry points as a host drives it. Built once per framework revision and
// with the 64-bit host additions on and off (FX_TEST_HOST_COMPATIBILITY).

#include "aeffeditor.h"
#include "audioeffect.h"
#include "denormal_guard.h"
#include "legacy_record.h"
#include "module_entry.h"
#include "module_options.h"
#include "sample_guard.h"
#include "test_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

// The framework's probes, for the tests below.
struct ChangePathProbe {
    static void set(LegacyRecord& glue, void (*probe)(void*), void* argument) {
        glue.probe = probe;
        glue.probeArgument = argument;
    }
    static void setInRecall(LegacyRecord& glue, void (*probe)(void*), void* argument) {
        glue.programs.probeRecall(probe, argument);
    }
    static void startCountsAt(LegacyRecord& glue, std::uint32_t count) {
        glue.hostSuspends = count;
        glue.hostResumes = count;
        glue.appliedSuspends = count;
        glue.appliedResumes = count;
    }
};

namespace {

ModuleOptions testOptions{kMinusInfinityDegree, kDefaultUniqueId, false,
                          FX_TEST_HOST_COMPATIBILITY != 0};

// What the test effect and editor were asked to do, in order.
std::vector<std::string> journal;

struct HostLog {
    struct Call {
        AEffect* effect;
        std::int32_t opcode, index;
        FxIntPtr value;
        float opt;
        bool effectHadValue; // the effect had taken the value when the host heard of it
    };
    std::vector<Call> calls;
    FxIntPtr answer = 0;
    FxIntPtr versionAnswer = 2;
};
HostLog hostLog;

// What the next test effect made on this thread is made with.
struct NextEffect {
    bool allocationFails = false;
    bool quiet = false; // nothing in the journal, for effects made on several threads
    bool editor = false;
    bool clip = false;
    bool replacing = false;
    bool chunks = false;
};
thread_local NextEffect nextEffect;

// An editor that keeps the base behaviour of every operation and notes each call it
// receives in `calls`; its redraws (`update`) and its end also go into the journal.
class TestEditor : public AEffEditor {
public:
    using AEffEditor::AEffEditor;
    ~TestEditor() override { journal.push_back("~editor"); }

    std::int32_t getRect(ERect** rect) override {
        calls.push_back("getRect");
        return AEffEditor::getRect(rect);
    }
    std::int32_t open(void* parentWindow) override {
        calls.push_back("open");
        return AEffEditor::open(parentWindow);
    }
    void close() override {
        calls.push_back("close");
        AEffEditor::close();
    }
    void idle() override {
        calls.push_back("idle");
        AEffEditor::idle();
    }
#if FX_FRAMEWORK_REVISION >= 2
    void draw(ERect* rect) override {
        calls.push_back("draw");
        AEffEditor::draw(rect);
    }
    std::int32_t mouse(std::int32_t x, std::int32_t y) override {
        calls.push_back("mouse");
        return AEffEditor::mouse(x, y);
    }
    std::int32_t key(std::int32_t code) override {
        calls.push_back("key");
        return AEffEditor::key(code);
    }
    void reservedA() override {
        calls.push_back("reservedA");
    }
    void reservedB() override {
        calls.push_back("reservedB");
    }
    void refreshLevels() override {
        calls.push_back("refreshLevels");
    }
#endif
    void update() override {
        calls.push_back("update");
        journal.push_back("update");
    }
    void postUpdate() override {
        calls.push_back("postUpdate");
        AEffEditor::postUpdate();
    }

    // The parent window the base `open` kept.
    void* window() const {
        return hostWindow;
    }

    std::vector<std::string> calls;
};

double sameNumber(float value) {
    return value;
}
// A lower and an upper limit that stay ordered, tied as a store rule ties them.
params::Ruled lowerLimit(float sent, float upper, const params::ProgramValues&) {
    return {true, sent <= upper ? sent : upper, upper};
}
params::Ruled upperLimit(float sent, float lower, const params::ProgramValues&) {
    return {true, sent, lower > sent ? sent : lower};
}

class TestEffect : public AudioEffect {
public:
    static constexpr int kPrograms = 3;
    static constexpr int kParams = 3;
    enum Parameter { kFirst, kLow, kHigh };

    TestEffect() : AudioEffect(kPrograms, kParams) {
        describeParameters(kParameters, kBank);
        replayParameters();
        if (nextEffect.allocationFails) ranOutOfMemory();
        offerEditor(nextEffect.editor);
        hasClip(nextEffect.clip);
        canProcessReplacing(nextEffect.replacing);
#if FX_FRAMEWORK_REVISION >= 2
        programsAreChunks(nextEffect.chunks);
#endif
        if (!quiet) journal.push_back("construct");
    }
    ~TestEffect() override {
        if (!quiet) journal.push_back("destroy");
    }

    // Processing state: what the effect was given, and when.
    void setParameter(std::int32_t index, float value) override {
        params[index] = value;
        if (logChanges)
            journal.push_back("param " + std::to_string(index) + " at " +
                              std::to_string(int(sampleRate)));
    }
    void setProgram(std::int32_t program) override {
        journal.push_back("setProgram " + std::to_string(program));
        AudioEffect::setProgram(program);
    }
    void setSampleRate(float rate) override {
        if (logChanges) journal.push_back("rate " + std::to_string(int(rate)));
        AudioEffect::setSampleRate(rate);
    }
    void suspend() override {
        journal.push_back("suspend");
    }
    void resume() override {
        journal.push_back("resume");
    }
    float getVu() override {
        return vu;
    }

    // Adds input 0 times (index + 1) into output `index`, and counts the calls.
    void process(float** inputs, float** outputs, std::int32_t frames) override {
        ++processCalls;
        for (int o = 0; o < numOutputs(); ++o)
            for (int i = 0; i < frames; ++i)
                outputs[o][i] += inputs[0][i] * float(o + 1);
    }

    // Texts only for parameter 0; the limits have none.
    static constexpr params::Parameter kParameters[kParams] = {
        {.symbol = "first",
         .name = "first",
         .label = "units",
         .initial = 0.0f,
         .display = params::floatText(sameNumber)},
        {.symbol = "low",
         .name = nullptr,
         .label = nullptr,
         .initial = 0.0f,
         .display = {},
         .storeRule = lowerLimit,
         .tiedTo = kHigh},
        {.symbol = "high",
         .name = nullptr,
         .label = nullptr,
         .initial = 1.0f,
         .display = {},
         .storeRule = upperLimit,
         .tiedTo = kLow},
    };
    static constexpr params::FactoryProgram kFactory[] = {{"Init"}};
    static constexpr params::Programs kBank = {.count = kPrograms,
                                               .keepValues = true,
                                               .factory = kFactory,
                                               .nameSize = 8,
                                               .longNameKeeps = 5};

    const bool quiet = nextEffect.quiet;
    bool logChanges = false;
    float params[kParams] = {};
    float vu = 0.0f;
    int processCalls = 0;
};

FxIntPtr FX_CDECL testHost(AEffect* effect, std::int32_t opcode, std::int32_t index, FxIntPtr value,
                           void*, float opt) {
    bool effectHadValue = false;
    if (effect && opcode == hostAutomate)
        effectHadValue = effect->getParameter(effect, index) == opt;
    hostLog.calls.push_back({effect, opcode, index, value, opt, effectHadValue});
    return opcode == hostVersion ? hostLog.versionAnswer : hostLog.answer;
}

// A host that answers its version and notes nothing, for several threads at once.
FxIntPtr FX_CDECL quietHost(AEffect*, std::int32_t opcode, std::int32_t, FxIntPtr, void*, float) {
    return opcode == hostVersion ? 1 : 0;
}

// The editor the glue made last.
TestEditor* madeEditor = nullptr;

} // namespace

const ModuleOptions& moduleOptions() {
    return testOptions;
}
ModuleOptions& testModuleOptions() {
    return testOptions;
}

AudioEffect* createEffect() {
    return new TestEffect();
}

AEffEditor* createEditor(AudioEffect&, EditorHost& host) {
    madeEditor = new TestEditor(host);
    return madeEditor;
}

namespace {

class Framework : public ::testing::Test {
protected:
    void SetUp() override {
        journal.clear();
        hostLog = HostLog();
        madeEditor = nullptr;
        open();
    }
    // A record of a new test effect, made as `next` says.
    void open(NextEffect next = {}) {
        nextEffect = next;
        record = runMain(testHost);
        nextEffect = {};
        ASSERT_NE(record, nullptr);
        glue = &LegacyRecord::of(record);
        effect = static_cast<TestEffect*>(&glue->audioEffect());
        journal.clear();
        hostLog.calls.clear();
    }
    void reopen(NextEffect next) {
        TearDown();
        open(next);
    }
    void TearDown() override {
        if (record) record->dispatcher(record, opClose, 0, 0, nullptr, 0.0f);
        record = nullptr;
    }
    FxIntPtr dispatch(std::int32_t opcode, std::int32_t index = 0, FxIntPtr value = 0,
                      void* ptr = nullptr, float opt = 0.0f) {
        return record->dispatcher(record, opcode, index, value, ptr, opt);
    }

    AEffect* record = nullptr;
    LegacyRecord* glue = nullptr;
    TestEffect* effect = nullptr;
};

TEST_F(Framework, FreshRecordHoldsTheDefaults) {
    EXPECT_EQ(record->magic, 0x56737450);
    EXPECT_EQ(record->numPrograms, 3);
    EXPECT_EQ(record->numParams, 3);
    EXPECT_EQ(record->numInputs, 1);
    EXPECT_EQ(record->numOutputs, 2);
    EXPECT_EQ(record->flags, FX_TEST_HOST_COMPATIBILITY ? flagCanReplacing : 0);
    EXPECT_EQ(record->reserved1, 0);
    EXPECT_EQ(record->reserved2, 0);
    EXPECT_EQ(record->initialDelay, 0);
    EXPECT_EQ(record->ioRatio, 1.0f);
    EXPECT_EQ(record->object, glue) << "the glue behind the record";
    EXPECT_EQ(record->user, nullptr);
    EXPECT_EQ(record->uniqueID, 0x4E6F4566);
    EXPECT_EQ(record->version, 1);
    EXPECT_NE(record->processReplacing, nullptr);
    for (char c : record->spare)
        EXPECT_EQ(c, 0);
    EXPECT_EQ(effect->getSampleRate(), 44100.0f);
    EXPECT_EQ(effect->getBlockSize(), 1024);
}

TEST_F(Framework, MainAsksForTheHostVersionFirst) {
    TearDown();
    hostLog = HostLog();
    record = runMain(testHost);
    ASSERT_FALSE(hostLog.calls.empty());
    EXPECT_EQ(hostLog.calls[0].effect, nullptr);
    EXPECT_EQ(hostLog.calls[0].opcode, hostVersion);
}

TEST_F(Framework, MainRefusesAHostThatDoesNotAnswerTheVersion) {
    journal.clear();
    hostLog.versionAnswer = 0;
    EXPECT_EQ(runMain(testHost), nullptr);
    EXPECT_TRUE(journal.empty()) << "no effect may be created";
    EXPECT_EQ(runMain(nullptr), nullptr);
}

// A failed allocation fails that instantiation only: the next one succeeds, and so do
// instantiations on other threads while one fails.
TEST_F(Framework, MainDiscardsOnlyTheEffectWhoseConstructionRanOutOfMemory) {
    nextEffect.allocationFails = true;
    journal.clear();
    EXPECT_EQ(runMain(testHost), nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"construct", "destroy"}));
    nextEffect = {};
    AEffect* next = runMain(testHost);
    ASSERT_NE(next, nullptr) << "the next instantiation starts afresh";
    next->dispatcher(next, opClose, 0, 0, nullptr, 0.0f);

    // One thread's instantiations all fail, another's all succeed, at the same time.
    std::atomic<int> wrong{0};
    auto instantiate = [&](bool fail) {
        nextEffect.quiet = true;
        for (int i = 0; i < 200; ++i) {
            nextEffect.allocationFails = fail;
            AEffect* made = runMain(quietHost);
            if ((made == nullptr) != fail) ++wrong;
            if (made) made->dispatcher(made, opClose, 0, 0, nullptr, 0.0f);
        }
    };
    std::thread failing(instantiate, true);
    std::thread succeeding(instantiate, false);
    failing.join();
    succeeding.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(Framework, CloseDestroysTheEffectAndAnswersOne) {
    EXPECT_EQ(dispatch(opClose), 1);
    record = nullptr;
    EXPECT_EQ(journal, (std::vector<std::string>{"destroy"}));
}

// A block of one frame, as the host's audio thread makes it.
void processOneFrame(AEffect* record) {
    float in[1] = {}, out0[1] = {}, out1[1] = {};
    float* ins[] = {in};
    float* outs[] = {out0, out1};
    record->process(record, ins, outs, 1);
}

TEST_F(Framework, EntryPointsForwardParametersUnchanged) {
    const float odd = std::nextafter(0.3f, 1.0f);
    record->setParameter(record, TestEffect::kFirst, odd);
    EXPECT_EQ(record->getParameter(record, TestEffect::kFirst), odd) << "answered at once";
    EXPECT_EQ(effect->params[TestEffect::kFirst], 0.0f) << "applied by the next block";
    processOneFrame(record);
    EXPECT_EQ(effect->params[TestEffect::kFirst], odd);
    EXPECT_EQ(record->getParameter(record, 7), 0.0f);
    record->setParameter(record, 7, 0.5f);
    record->setParameter(record, -1, 0.5f);
    EXPECT_EQ(record->getParameter(record, -1), 0.0f);
}

// The limits' rule holds in every answer, and processing gets what the answers say.
TEST_F(Framework, AStoreRuleShapesTheAnswersAndWhatIsApplied) {
    const struct {
        TestEffect::Parameter parameter;
        float sent, low, high;
    } steps[] = {
        {TestEffect::kLow, 0.5f, 0.5f, 1.0f},    {TestEffect::kHigh, 0.25f, 0.25f, 0.25f},
        {TestEffect::kLow, 0.75f, 0.25f, 0.25f}, {TestEffect::kHigh, 0.9f, 0.25f, 0.9f},
        {TestEffect::kLow, NAN, 0.9f, 0.9f},
    };
    for (const auto& step : steps) {
        record->setParameter(record, step.parameter, step.sent);
        processOneFrame(record);
        EXPECT_EQ(record->getParameter(record, TestEffect::kLow), step.low) << step.sent;
        EXPECT_EQ(record->getParameter(record, TestEffect::kHigh), step.high) << step.sent;
        EXPECT_EQ(effect->params[TestEffect::kLow], step.low) << step.sent;
        EXPECT_EQ(effect->params[TestEffect::kHigh], step.high) << step.sent;
    }
}

TEST_F(Framework, ChangesReachProcessingAtTheNextBlockAndQuestionsAtOnce) {
    for (bool resumed : {true, false}) {
        dispatch(opSuspendResume, 0, resumed ? 1 : 0);
        processOneFrame(record);
        journal.clear();
        record->setParameter(record, TestEffect::kFirst, 0.5f);
        EXPECT_EQ(record->getParameter(record, TestEffect::kFirst), 0.5f);
        EXPECT_EQ(effect->params[TestEffect::kFirst], 0.0f)
            << "processing state is the audio thread's";
        dispatch(opSetProgram, 0, 2);
        EXPECT_EQ(dispatch(opGetProgram), 2);
        EXPECT_EQ(record->getParameter(record, TestEffect::kFirst), 0.0f)
            << "program 2 holds the initial values";
        EXPECT_TRUE(journal.empty());
        processOneFrame(record);
        EXPECT_EQ(effect->params[TestEffect::kFirst], 0.0f);
        EXPECT_EQ(journal, (std::vector<std::string>{"setProgram 2"}));
        dispatch(opSetProgram, 0, 0);
        processOneFrame(record);
        EXPECT_EQ(effect->params[TestEffect::kFirst], 0.5f) << "program 0 kept its value";
        record->setParameter(record, TestEffect::kFirst, 0.0f);
    }
}

// Whatever came between two blocks is applied at the start of the next in the order a
// host sets an effect up: suspend, rate, block size, program, parameters in the replay
// order, resume; each from the values as they are then, once however often it changed.
TEST_F(Framework, ABlockAppliesWhatChangedInTheOrderOfASetUp) {
    effect->logChanges = true;
    record->setParameter(record, TestEffect::kFirst, 0.1f);
    dispatch(opSuspendResume, 0, 1);
    dispatch(opSetSampleRate, 0, 0, nullptr, 48000.0f);
    record->setParameter(record, TestEffect::kHigh, 0.2f);
    dispatch(opSuspendResume, 0, 0);
    dispatch(opSetSampleRate, 0, 0, nullptr, 96000.0f);
    dispatch(opSetBlockSize, 0, 77);
    dispatch(opSetProgram, 0, 1);
    dispatch(opSetProgram, 0, 0);
    dispatch(opSuspendResume, 0, 1);
    processOneFrame(record);
    effect->logChanges = false;
    EXPECT_EQ(journal,
              (std::vector<std::string>{"suspend", "rate 96000", "setProgram 0", "param 0 at 96000",
                                        "param 1 at 96000", "param 2 at 96000", "resume"}));
    EXPECT_EQ(effect->getBlockSize(), 77);
    EXPECT_EQ(effect->params[TestEffect::kFirst], 0.1f);
    EXPECT_EQ(effect->params[TestEffect::kLow], 0.0f);
    EXPECT_EQ(effect->params[TestEffect::kHigh], 0.2f);

    // Marked parameters alone, in the replay order; a value that changed twice once.
    journal.clear();
    effect->logChanges = true;
    record->setParameter(record, TestEffect::kHigh, 0.3f);
    record->setParameter(record, TestEffect::kFirst, 0.4f);
    record->setParameter(record, TestEffect::kFirst, 0.6f);
    processOneFrame(record);
    effect->logChanges = false;
    EXPECT_EQ(journal, (std::vector<std::string>{"param 0 at 96000", "param 1 at 96000",
                                                 "param 2 at 96000"}))
        << "the upper limit marks the lower one it may have moved";
    EXPECT_EQ(effect->params[TestEffect::kFirst], 0.6f);
}

// Any number of changes between two blocks: the next block takes the last of each.
TEST_F(Framework, ManyChangesBetweenTwoBlocksEndOnTheLastValues) {
    dispatch(opSuspendResume, 0, 1);
    for (int i = 0; i < 100000; ++i) {
        record->setParameter(record, TestEffect::kFirst, float(i));
        record->setParameter(record, TestEffect::kHigh, float(i));
    }
    dispatch(opSetSampleRate, 0, 0, nullptr, 96000.0f);
    dispatch(opSetBlockSize, 0, 77);
    processOneFrame(record);
    EXPECT_EQ(effect->params[TestEffect::kFirst], 99999.0f);
    EXPECT_EQ(effect->params[TestEffect::kHigh], 99999.0f);
    EXPECT_EQ(effect->getSampleRate(), 96000.0f);
    EXPECT_EQ(effect->getBlockSize(), 77);
}

// Two host threads set parameters and programs (a main thread and automation) while the
// audio thread processes. Once all have stopped and one block has started, processing
// holds exactly what the questions answer; nothing is set again to get there. Under the
// thread sanitizer this also shows that no state is shared without synchronisation.
TEST_F(Framework, ConcurrentChangesEndWhereTheAnswersSay) {
    dispatch(opSuspendResume, 0, 1);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load())
            processOneFrame(record);
    });
    auto setter = [&](unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> which(0, TestEffect::kParams - 1);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int i = 1; i <= 20000; ++i) {
            record->setParameter(record, which(random), unit(random));
            if (i % 1000 == 0) dispatch(opSetProgram, 0, which(random));
            char text[16];
            dispatch(opGetParamDisplay, TestEffect::kFirst, 0, text);
        }
    };
    std::thread automation(setter, 1);
    setter(2);
    automation.join();
    stop = true;
    audio.join();
    processOneFrame(record);
    for (int i = 0; i < TestEffect::kParams; ++i)
        EXPECT_EQ(effect->params[i], record->getParameter(record, i)) << i;
    EXPECT_LE(record->getParameter(record, TestEffect::kLow),
              record->getParameter(record, TestEffect::kHigh));
}

TEST_F(Framework, ProgramChangesStayInsideTheProgramTable) {
    dispatch(opSetProgram, 0, 2);
    dispatch(opSetProgram, 0, 3);  // equal to numPrograms: ignored
    dispatch(opSetProgram, 0, -1); // negative: ignored
    dispatch(opSetProgram, 0, FxIntPtr(INT32_MIN));
    processOneFrame(record);
    EXPECT_EQ(journal, (std::vector<std::string>{"setProgram 2"}));
    EXPECT_EQ(dispatch(opGetProgram), 2);
}

TEST_F(Framework, SuspendResumeFollowsTheValue) {
    for (FxIntPtr value : {0, 1, 7}) {
        dispatch(opSuspendResume, 0, value);
        processOneFrame(record);
    }
    EXPECT_EQ(journal, (std::vector<std::string>{"suspend", "resume", "resume"}));
    // Between two blocks: a suspend and a resume both reach the effect, in that order.
    journal.clear();
    dispatch(opSuspendResume, 0, 0);
    dispatch(opSuspendResume, 0, 1);
    processOneFrame(record);
    EXPECT_EQ(journal, (std::vector<std::string>{"suspend", "resume"}));
}

TEST_F(Framework, VuReachesTheHostAsTruncatedFractionOf32767) {
    const struct {
        float vu;
        FxIntPtr expected;
    } cases[] = {{0.5f, 16383},      {1.0f, 32767},       {2.0f, 65534},
                 {-0.5f, -16383},    {0.0f, 0},           {NAN, 0},
                 {1e30f, INT32_MAX}, {-1e30f, INT32_MIN}, {INFINITY, INT32_MAX}};
    for (const auto& c : cases) {
        effect->vu = c.vu;
        EXPECT_EQ(dispatch(opGetVu), c.expected) << "vu " << c.vu;
    }
}

TEST_F(Framework, SampleRateAndBlockSizeAreStored) {
    dispatch(opSetSampleRate, 0, 0, nullptr, 96000.0f);
    dispatch(opSetBlockSize, 0, 333);
    processOneFrame(record);
    EXPECT_EQ(effect->getSampleRate(), 96000.0f);
    EXPECT_EQ(effect->getBlockSize(), 333);
}

TEST_F(Framework, OpcodesWithoutActionAnswerZeroAndCallNothing) {
    reopen({.editor = true});
    ERect* rect = nullptr;
    dispatch(opEditGetRect, 0, 0, &rect);
    TestEditor* editor = madeEditor;
    ASSERT_NE(editor, nullptr);
    editor->calls.clear();
    char buffer[64] = {};
    for (std::int32_t opcode : {16, 17, 18, 20, 21, 25, 27, 40, -1, INT32_MIN, INT32_MAX})
        EXPECT_EQ(dispatch(opcode, 0, 0, buffer), 0) << opcode;
#if FX_FRAMEWORK_REVISION < 2
    EXPECT_EQ(dispatch(opGetChunk, 0, 0, buffer), 0);
    EXPECT_EQ(dispatch(opSetChunk, 0, 0, buffer), 0);
#endif
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(editor->calls, std::vector<std::string>{}) << "a stray editor call";
}

TEST_F(Framework, IdentifyAnswersTheFixedCode) {
    for (std::int32_t index : {0, 5, -3})
        EXPECT_EQ(dispatch(opIdentify, index, 99, nullptr, 1.5f), 0x4E764566);
}

// The bank keeps the names: the factory name, a new one whole where it fits the field,
// else cut to the characters the bank keeps.
TEST_F(Framework, ProgramNamesLiveInTheBank) {
    const struct {
        int program;
        const char* sent; // null: none sent
        const char* expected;
    } cases[] = {
        {0, nullptr, "Init"}, {1, "Seven..", "Seven.."}, {1, "Eight...", "Eight"},
        {2, "", ""},          {0, nullptr, "Init"},      {1, nullptr, "Eight"},
    };
    for (const auto& c : cases) {
        dispatch(opSetProgram, 0, c.program);
        if (c.sent) {
            std::string sent = c.sent;
            dispatch(opSetProgramName, 0, 0, sent.data());
        }
        char text[16];
        std::memset(text, 'x', sizeof text);
        dispatch(opGetProgramName, 0, 0, text);
        EXPECT_STREQ(text, c.expected) << c.program;
    }
}

TEST_F(Framework, TextOpcodesWithoutABufferDoNothing) {
    for (std::int32_t opcode = opSetProgramName; opcode <= opGetParamName; ++opcode)
        EXPECT_EQ(dispatch(opcode, 0, 0, nullptr), 0);
}

TEST_F(Framework, EditorOpcodesWithoutEditorAnswerZeroAndLeaveThePointer) {
    ERect sentinel{};
    ERect* rect = &sentinel;
    EXPECT_EQ(dispatch(opEditGetRect, 0, 0, &rect), 0);
    EXPECT_EQ(rect, &sentinel);
    EXPECT_EQ(dispatch(opEditOpen, 0, 0, &sentinel), 0);
    EXPECT_EQ(dispatch(opEditClose), 0);
    EXPECT_EQ(dispatch(opEditIdle), 0);
}

// The editor is made when the host first asks for it, on the host's thread; the record
// says it has one before that.
TEST_F(Framework, BaseEditorGivesNoRectangleAndKeepsTheWindow) {
    reopen({.editor = true});
    EXPECT_EQ(record->flags & flagHasEditor, flagHasEditor);
    EXPECT_EQ(madeEditor, nullptr) << "made on demand";
    ERect sentinel{};
    ERect* rect = &sentinel;
    EXPECT_EQ(dispatch(opEditGetRect, 0, 0, &rect), 0);
    EXPECT_EQ(rect, nullptr);
    TestEditor* editor = madeEditor;
    ASSERT_NE(editor, nullptr);
    int window = 0;
    EXPECT_EQ(dispatch(opEditOpen, 0, 0, &window), 0);
    EXPECT_EQ(editor->window(), &window);
    // The base `close` leaves it; a later `open` replaces it.
    EXPECT_EQ(dispatch(opEditClose), 0);
    EXPECT_EQ(editor->window(), &window);
    int otherWindow = 0;
    EXPECT_EQ(dispatch(opEditOpen, 0, 0, &otherWindow), 0);
    EXPECT_EQ(editor->window(), &otherWindow);
    EXPECT_EQ(editor->calls, (std::vector<std::string>{"getRect", "open", "close", "open"}));
    EXPECT_EQ(madeEditor, editor) << "one editor for the record's life";
}

TEST_F(Framework, PostedUpdatesBecomeOneRedrawAtTheNextIdle) {
    reopen({.editor = true});
    dispatch(opEditIdle);
    EXPECT_EQ(madeEditor, nullptr) << "idle asks for no editor";
    ERect* rect = nullptr;
    dispatch(opEditGetRect, 0, 0, &rect);
    TestEditor* editor = madeEditor;
    ASSERT_NE(editor, nullptr);
    dispatch(opEditIdle);
    EXPECT_TRUE(journal.empty()) << "idle without postUpdate redraws nothing";
    editor->postUpdate();
    editor->postUpdate();
    editor->postUpdate();
    dispatch(opEditIdle);
    dispatch(opEditIdle);
    EXPECT_EQ(journal, (std::vector<std::string>{"update"}));
    // A change from any thread posts one redraw.
    record->setParameter(record, TestEffect::kFirst, 0.25f);
    dispatch(opSetProgram, 0, 1);
    record->setParameter(record, 7, 0.25f); // no such parameter: nothing changes
    dispatch(opEditIdle);
    dispatch(opEditIdle);
    EXPECT_EQ(journal, (std::vector<std::string>{"update", "update"}));
}

TEST_F(Framework, EffectDestroysItsEditor) {
    reopen({.editor = true});
    ERect* rect = nullptr;
    dispatch(opEditGetRect, 0, 0, &rect);
    dispatch(opClose);
    record = nullptr;
    EXPECT_EQ(journal, (std::vector<std::string>{"~editor", "destroy"}));
}

// What the effect says it is reaches the record's flags.
TEST_F(Framework, TheEffectsCapabilitiesAreTheRecordsFlags) {
    reopen({.clip = true});
    EXPECT_EQ(record->flags & flagHasClip, flagHasClip);
    EXPECT_EQ(record->flags & flagHasEditor, 0);
    reopen({});
    EXPECT_EQ(record->flags & flagHasClip, 0);
    EXPECT_EQ((record->flags & flagCanReplacing) != 0, FX_TEST_HOST_COMPATIBILITY != 0)
        << "64-bit hosts always see the replacing flag";
    reopen({.replacing = true});
    EXPECT_EQ(record->flags & flagCanReplacing, flagCanReplacing);
#if FX_FRAMEWORK_REVISION >= 2
    reopen({.chunks = true});
    EXPECT_EQ(record->flags & flagProgramChunks, flagProgramChunks);
    void* data = &data;
    EXPECT_EQ(dispatch(opGetChunk, 0, 0, &data), 0);
    EXPECT_EQ(data, &data) << "the default chunk operation writes nothing";
    EXPECT_EQ(dispatch(opSetChunk, 1, 16, &data), 0);
#endif
}

TEST_F(Framework, HostWrappersPassTheirArguments) {
    hostLog.versionAnswer = 0;
    EXPECT_EQ(glue->getMasterVersion(), 1) << "an answer of 0 becomes 1";
    hostLog.versionAnswer = 7;
    EXPECT_EQ(glue->getMasterVersion(), 7);
    hostLog.answer = 0x1234;
    EXPECT_EQ(glue->getCurrentUniqueId(), 0x1234);
    EXPECT_FALSE(glue->isInputConnected(1));
    hostLog.answer = 0;
    EXPECT_TRUE(glue->isOutputConnected(3));
    glue->masterIdle();
    ASSERT_EQ(hostLog.calls.size(), 6u);
    const std::int32_t opcodes[] = {hostVersion,      hostVersion,      hostCurrentId,
                                    hostPinConnected, hostPinConnected, hostIdle};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(hostLog.calls[i].opcode, opcodes[i]);
        EXPECT_EQ(hostLog.calls[i].effect, record);
    }
    EXPECT_EQ(hostLog.calls[3].index, 1);
    EXPECT_EQ(hostLog.calls[3].value, 0) << "input pins";
    EXPECT_EQ(hostLog.calls[4].index, 3);
    EXPECT_EQ(hostLog.calls[4].value, 1) << "output pins";
}

TEST(FrameworkWithoutHost, WrappersGiveNeutralAnswers) {
    LegacyRecord glue(new TestEffect(), nullptr);
    EXPECT_EQ(glue.getMasterVersion(), 1);
    EXPECT_EQ(glue.getCurrentUniqueId(), 0);
    EXPECT_TRUE(glue.isInputConnected(0));
    EXPECT_TRUE(glue.isOutputConnected(0));
    glue.masterIdle();
    glue.setParameterAutomated(0, 0.25f);
    EXPECT_EQ(glue.getParameter(0), 0.25f);
}

TEST_F(Framework, AutomationReachesTheEffectBeforeTheHost) {
    glue->setParameterAutomated(0, 0.625f);
    ASSERT_EQ(hostLog.calls.size(), 1u);
    const auto& call = hostLog.calls[0];
    EXPECT_EQ(call.opcode, hostAutomate);
    EXPECT_EQ(call.index, 0);
    EXPECT_EQ(call.value, 0);
    EXPECT_EQ(call.opt, 0.625f);
    EXPECT_TRUE(call.effectHadValue);
}

// Whatever mode the host calls in, with or without flushing, the block runs flushed and
// the host gets its own mode back.
TEST_F(Framework, ProcessRunsUnderFlushToZeroAndGivesTheCallerItsMode) {
    const fpmode::Word hostMode = fpmode::read();
    for (const fpmode::Word callerMode :
         {hostMode & ~fpmode::kFlushBits, hostMode | fpmode::kFlushBits}) {
        SCOPED_TRACE(callerMode);
        float in[4] = {1e-40f, 1e-40f, 1.0f, 0.0f};
        float out0[4] = {}, out1[4] = {};
        float* ins[] = {in};
        float* outs[] = {out0, out1};
        fpmode::write(callerMode);
        record->process(record, ins, outs, 4);
        const fpmode::Word after = fpmode::read();
        fpmode::write(hostMode);
        EXPECT_EQ(after, callerMode);
        EXPECT_EQ(out0[0], 0.0f) << "a subnormal input must not reach the output";
        EXPECT_EQ(out1[2], 2.0f);
    }
}

// Whatever mode the caller is in (flushing or not, another rounding, status flags set),
// what runs under the guard runs in the processing mode, and the caller gets its own mode
// back exactly.
TEST(DenormalGuard, RunsInTheProcessingModeAndGivesTheCallerItsOwnBack) {
    const fpmode::Word hostMode = fpmode::read();
    const fpmode::Word plain = hostMode & ~fpmode::kFlushBits;
#if defined(__aarch64__)
    const fpmode::Word otherRounding = plain ^ (fpmode::Word{3} << 22);
    const fpmode::Word flagsSet = plain;
#else
    const fpmode::Word otherRounding = plain ^ 0x6000u;
    const fpmode::Word flagsSet = plain | 0x0021u; // precision and invalid raised before
#endif
    const fpmode::Word callers[] = {plain,         plain | fpmode::kFlushBits,
                                    otherRounding, otherRounding | fpmode::kFlushBits,
                                    flagsSet,      fpmode::kProcessingMode};
    for (const fpmode::Word caller : callers) {
        SCOPED_TRACE(caller);
        fpmode::write(caller);
        fpmode::Word inside;
        {
            DenormalGuard guard;
            inside = fpmode::read();
        }
        const fpmode::Word after = fpmode::read();
        fpmode::write(hostMode);
        EXPECT_EQ(inside, fpmode::kProcessingMode);
        EXPECT_EQ(after, caller);
    }
}

// Opcode 26 and the replacing path exist for 64-bit hosts only.
TEST_F(Framework, AutomatableAnswerFollowsTheParameterRange) {
    const FxIntPtr inRange = FX_TEST_HOST_COMPATIBILITY ? 1 : 0;
    EXPECT_EQ(dispatch(opCanBeAutomated, 0), inRange);
    EXPECT_EQ(dispatch(opCanBeAutomated, 2), inRange);
    EXPECT_EQ(dispatch(opCanBeAutomated, 3), 0);
    EXPECT_EQ(dispatch(opCanBeAutomated, -1), 0);
}

TEST_F(Framework, ReplacingGivesWhatProcessAddsIntoClearedOutputs) {
    constexpr int kFrames = 1000; // several scratch stretches
    std::vector<float> in(kFrames), out0(kFrames, 9.0f), out1(kFrames, 9.0f);
    for (int i = 0; i < kFrames; ++i)
        in[i] = float(i % 17) - 8.0f;
    float* ins[] = {in.data()};
    float* outs[] = {out0.data(), out1.data()};
    record->processReplacing(record, ins, outs, kFrames);
    if (!FX_TEST_HOST_COMPATIBILITY) {
        EXPECT_EQ(out0[0], 9.0f) << "the base replacing path does nothing";
        return;
    }
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(out0[i], in[i]) << i;
        ASSERT_EQ(out1[i], 2.0f * in[i]) << i;
    }

    // In place: the input is output 0.
    std::vector<float> shared = in, other(kFrames, 5.0f);
    float* sharedIns[] = {shared.data()};
    float* sharedOuts[] = {shared.data(), other.data()};
    record->processReplacing(record, sharedIns, sharedOuts, kFrames);
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(shared[i], in[i]) << i;
        ASSERT_EQ(other[i], 2.0f * in[i]) << i;
    }
    record->processReplacing(record, sharedIns, sharedOuts, 0);
    record->processReplacing(record, sharedIns, sharedOuts, -5);
}

// One odd sample at every place of blocks of every length up to a few registers' worth
// (the wide loop, its leftovers and both together); the rest of the block lies just
// inside both limits. The odd sample is also found, and only it silenced, as the last of
// two channels and of three scanned together. Blocks of whole register pairs are first
// judged by the samples' upper halves: the cases just above and below 1e10 share the
// limit's upper half and must be told apart in full.
TEST(SampleGuard, ScansFindOneOddSampleAnywhereAndSilenceOnlyNonFinite) {
    const float justAboveWild = std::bit_cast<float>(sample_guard::kWildLevel + 1);
    const float belowWildSameUpperHalf =
        std::bit_cast<float>(sample_guard::kWildLevel & 0xFFFF0000u);
    const float largestFinite = std::bit_cast<float>(sample_guard::kLargestFinite);
    const struct {
        float odd;
        bool wild, nonFinite;
    } cases[] = {
        {NAN, true, true},
        {INFINITY, true, true},
        {-INFINITY, true, true},
        {1.1e10f, true, false},
        {-3e38f, true, false},
        {1e10f, false, false},
        {-1e10f, false, false},
        {0.5f, false, false},
        {justAboveWild, true, false},
        {-justAboveWild, true, false},
        {belowWildSameUpperHalf, false, false},
        {-largestFinite, true, false},
    };
    for (const auto& c : cases) {
        for (std::int32_t frames = 1; frames <= 40; ++frames) {
            for (std::int32_t at = 0; at < frames; ++at) {
                std::vector<float> block(static_cast<std::size_t>(frames), -9.9e9f);
                block[static_cast<std::size_t>(at)] = c.odd;
                EXPECT_EQ(sample_guard::anyAbove(block.data(), frames, sample_guard::kWildLevel),
                          c.wild)
                    << c.odd << " at " << at << " of " << frames;
                EXPECT_EQ(sample_guard::silenceNonFinite(block.data(), frames), c.nonFinite)
                    << c.odd << " at " << at << " of " << frames;
                for (std::int32_t i = 0; i < frames; ++i) {
                    const float expected = i != at ? -9.9e9f : (c.nonFinite ? 0.0f : c.odd);
                    ASSERT_EQ(std::memcmp(&block[static_cast<std::size_t>(i)], &expected,
                                          sizeof expected),
                              0)
                        << c.odd << " at " << at << " of " << frames << ", sample " << i;
                }

                std::vector<float> clean(static_cast<std::size_t>(frames), 9.9e9f);
                for (std::int32_t count : {2, 3}) {
                    std::vector<float> odd = clean;
                    odd[static_cast<std::size_t>(at)] = c.odd;
                    float* channels[] = {clean.data(), clean.data(), clean.data()};
                    channels[count - 1] = odd.data();
                    EXPECT_EQ(
                        sample_guard::anyAbove(channels, count, frames, sample_guard::kWildLevel),
                        c.wild)
                        << count << " channels: " << c.odd << " at " << at << " of " << frames;
                    EXPECT_EQ(sample_guard::silenceNonFinite(channels, count, frames), c.nonFinite);
                    EXPECT_EQ(odd[static_cast<std::size_t>(at)] == 0.0f, c.nonFinite);
                    EXPECT_EQ(std::count(clean.begin(), clean.end(), 9.9e9f), frames);
                }
            }
        }
    }
}

// ---- Interleavings forced through the probes between the steps of a change.

// Runs `work` on a second thread, once, at the `at`-th probe the calling thread passes.
// On the change path, 1 is inside the store (the rule worked out, the value not yet
// stored) for a parameter, 2 between storing and marking; a program change has only the
// latter, as its 1. In a recall, the k-th probe comes before the k-th value the recall
// stores (in the replay order; values a rule refuses store nothing and have none).
class Interleaving {
public:
    enum class Seam { ChangePath, Recall };

    Interleaving(LegacyRecord& glue, int at, std::function<void()> work,
                 Seam seam = Seam::ChangePath)
        : glue(glue), at(at), seam(seam), work(std::move(work)) {
        probe(&Interleaving::reached, this);
    }
    ~Interleaving() { probe(nullptr, nullptr); }
    bool ran() const { return done; }

private:
    static void reached(void* self) {
        auto& interleaving = *static_cast<Interleaving*>(self);
        if (interleaving.done || ++interleaving.passed != interleaving.at) return;
        interleaving.done = true;
        std::thread other(interleaving.work);
        other.join();
    }

    void probe(void (*reachedProbe)(void*), void* argument) {
        if (seam == Seam::Recall)
            ChangePathProbe::setInRecall(glue, reachedProbe, argument);
        else
            ChangePathProbe::set(glue, reachedProbe, argument);
    }

    LegacyRecord& glue;
    int at;
    Seam seam;
    int passed = 0;
    bool done = false;
    std::function<void()> work;
};

TEST_F(Framework, ForcedInterleavingsEndWhereTheAnswersSay) {
    using P = TestEffect::Parameter;
    auto set = [&](P p, float v) { record->setParameter(record, p, v); };
    auto program = [&](int p) { dispatch(opSetProgram, 0, p); };
    auto block = [&] { processOneFrame(record); };
    const struct {
        const char* name;
        std::function<void()> first; // the interrupted thread's call
        int at;
        std::function<void()> second; // what another thread does meanwhile
        float first0, low0, high0;    // program 0 as answered afterwards
        int current;
    } cases[] = {
        {"stores and marks in opposite orders", [&] { set(P::kFirst, 0.25f); }, 2,
         [&] { set(P::kFirst, 0.75f), block(); }, 0.75f, 0.0f, 1.0f, 0},
        {"a block between storing and marking", [&] { set(P::kFirst, 0.25f); }, 2, block, 0.25f,
         0.0f, 1.0f, 0},
        {"a program change between storing and marking", [&] { set(P::kFirst, 0.25f); }, 2,
         [&] { program(1), block(); }, 0.25f, 0.0f, 1.0f, 1},
        {"a set between a program change and its mark", [&] { program(1); }, 1,
         [&] { set(P::kFirst, 0.5f), block(); }, 0.0f, 0.0f, 1.0f, 1},
        {"the upper limit lowered while the lower one is raised", [&] { set(P::kLow, 0.8f); }, 1,
         [&] { set(P::kHigh, 0.5f); }, 0.0f, 0.5f, 0.5f, 0},
        {"the lower limit raised while the upper one is lowered", [&] { set(P::kHigh, 0.3f); }, 1,
         [&] { set(P::kLow, 0.9f); }, 0.0f, 0.3f, 0.3f, 0},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        dispatch(opSuspendResume, 0, 1);
        block();
        {
            Interleaving interleaving(*glue, c.at, c.second);
            c.first();
            ASSERT_TRUE(interleaving.ran()) << c.name;
        }
        block();
        EXPECT_EQ(dispatch(opGetProgram), c.current) << c.name;
        for (int i = 0; i < TestEffect::kParams; ++i)
            EXPECT_EQ(effect->params[i], record->getParameter(record, i)) << c.name << ", " << i;
        EXPECT_EQ(glue->programValue(0, P::kFirst), c.first0) << c.name;
        EXPECT_EQ(glue->programValue(0, P::kLow), c.low0) << c.name;
        EXPECT_EQ(glue->programValue(0, P::kHigh), c.high0) << c.name;
    }
}

// ---- A set and a program change that race end as one thread making them in one of the
// two orders would have left them.

// An effect with the kinds of store rule the bank has to keep in a race: a section whose
// values are stored only while its switch is on (so that the current values keep what
// the program before set where a program switches it off), and a lower and an upper
// limit tied in one word. Its three programs differ in every value; the switch and a
// plain level are replayed before the section, the limits last. A new rate resets the
// program to 0.
enum RaceParameter { kSwitch, kSection, kLowLimit, kHighLimit, kLevel, kRaceParameters };

params::Ruled whileSwitchedOn(float sent, float tied, const params::ProgramValues& program) {
    return {program[kSwitch] > 0.0f, sent, tied};
}

class RaceEffect : public AudioEffect {
public:
    static constexpr int kPrograms = 3;

    RaceEffect() : AudioEffect(kPrograms, kRaceParameters) {
        describeParameters(kParameters, kBank);
        resetProgramWithRate();
        replayParameters();
    }

    // Processing state: the values processing was given last.
    void setParameter(std::int32_t index, float value) override { played[index] = value; }
    void process(float**, float**, std::int32_t) override {}

    static constexpr params::Parameter kParameters[kRaceParameters] = {
        {.symbol = "switch", .name = nullptr, .label = nullptr, .initial = 1.0f, .display = {}},
        {.symbol = "section",
         .name = nullptr,
         .label = nullptr,
         .initial = 0.0f,
         .display = {},
         .storeRule = whileSwitchedOn},
        {.symbol = "low",
         .name = nullptr,
         .label = nullptr,
         .initial = 0.0f,
         .display = {},
         .storeRule = lowerLimit,
         .tiedTo = kHighLimit},
        {.symbol = "high",
         .name = nullptr,
         .label = nullptr,
         .initial = 1.0f,
         .display = {},
         .storeRule = upperLimit,
         .tiedTo = kLowLimit},
        {.symbol = "level", .name = nullptr, .label = nullptr, .initial = 0.0f, .display = {}},
    };
    static constexpr float kZero[kRaceParameters] = {1.0f, 0.2f, 0.1f, 0.9f, 0.3f};
    static constexpr float kOne[kRaceParameters] = {0.0f, 0.6f, 0.5f, 0.6f, 0.7f};
    static constexpr float kTwo[kRaceParameters] = {1.0f, 0.8f, 0.3f, 0.4f, 0.5f};
    static constexpr params::FactoryProgram kFactory[] = {
        {"Zero", kZero}, {"One", kOne}, {"Two", kTwo}};
    static constexpr std::int32_t kReplayOrder[] = {kSwitch, kLevel, kSection, kLowLimit,
                                                    kHighLimit};
    static constexpr params::Programs kBank = {.count = kPrograms,
                                               .keepValues = true,
                                               .factory = kFactory,
                                               .nameSize = 8,
                                               .longNameKeeps = 7,
                                               .replayOrder = kReplayOrder};

    float played[kRaceParameters] = {};
};

// A race effect behind the legacy record, as a host holds it.
struct RaceRecord {
    RaceEffect* effect = new RaceEffect();
    LegacyRecord glue{effect, nullptr};
    AEffect* record() { return glue.getEffectRecord(); }
};

// One call of a host through the record.
struct HostCall {
    enum Kind { kSet, kProgram, kRate, kBlock } kind;
    std::int32_t index = 0; // the parameter or the program
    float value = 0.0f;     // the parameter's value or the rate
};
HostCall setTo(std::int32_t index, float value) {
    return {HostCall::kSet, index, value};
}
HostCall programCall(std::int32_t program) {
    return {HostCall::kProgram, program};
}
HostCall rateCall(float rate) {
    return {HostCall::kRate, 0, rate};
}
HostCall blockCall() {
    return {HostCall::kBlock};
}
template <class... Calls> std::vector<HostCall> calls(Calls... each) {
    return {each...};
}

void make(RaceRecord& raced, const HostCall& call) {
    AEffect* record = raced.record();
    switch (call.kind) {
    case HostCall::kSet:
        record->setParameter(record, call.index, call.value);
        break;
    case HostCall::kProgram:
        record->dispatcher(record, opSetProgram, 0, call.index, nullptr, 0.0f);
        break;
    case HostCall::kRate:
        record->dispatcher(record, opSetSampleRate, 0, 0, nullptr, call.value);
        break;
    case HostCall::kBlock:
        processOneFrame(record);
        break;
    }
}

// What the host's questions answer and what processing holds once the calls are over
// and a block has run.
struct RaceOutcome {
    FxIntPtr program;
    float current[kRaceParameters];
    float played[kRaceParameters];
    float records[RaceEffect::kPrograms][kRaceParameters];
    bool operator==(const RaceOutcome&) const = default;
};

RaceOutcome outcomeOf(RaceRecord& raced) {
    AEffect* record = raced.record();
    processOneFrame(record);
    RaceOutcome outcome{};
    outcome.program = record->dispatcher(record, opGetProgram, 0, 0, nullptr, 0.0f);
    for (int i = 0; i < kRaceParameters; ++i) {
        outcome.current[i] = record->getParameter(record, i);
        outcome.played[i] = raced.effect->played[i];
        for (int p = 0; p < RaceEffect::kPrograms; ++p)
            outcome.records[p][i] = raced.glue.programValue(p, i);
    }
    return outcome;
}

std::string shown(const RaceOutcome& outcome) {
    const auto row = [](const char* name, const float* values) {
        std::string text = name;
        for (int i = 0; i < kRaceParameters; ++i)
            text += " " + std::to_string(values[i]);
        return text + "\n";
    };
    std::string text = "program " + std::to_string(outcome.program) + "\n";
    text += row("current ", outcome.current);
    text += row("played  ", outcome.played);
    for (int p = 0; p < RaceEffect::kPrograms; ++p)
        text += row(("record " + std::to_string(p)).c_str(), outcome.records[p]);
    return text;
}

// A set and a program change (or a rate change that resets the program) are forced into
// each other at the probes: one call stops at a probe while another thread makes its
// calls. Afterwards the host's answers, what processing plays and every program's record
// are what one thread making the same calls in some order would have left: the stopped
// call before, between or after the other thread's calls.
TEST(ProgramRaces, ASetAndAProgramChangeEndAsOneThreadWouldLeaveThem) {
    using Seam = Interleaving::Seam;
    const struct {
        const char* name;
        std::vector<HostCall> before; // on one thread, before the race
        HostCall stopped;             // the call that stops at the probe
        Seam seam;
        int at;
        std::vector<HostCall> meanwhile; // another thread's calls
    } cases[] = {
        {"a program change inside a set of a value the program holds", calls(),
         setTo(kLevel, 0.95f), Seam::ChangePath, 1, calls(programCall(1))},
        {"a program change that switches off the section inside its set", calls(),
         setTo(kSection, 0.45f), Seam::ChangePath, 1, calls(programCall(1))},
        {"a program change inside a set of the upper limit", calls(), setTo(kHighLimit, 0.35f),
         Seam::ChangePath, 1, calls(programCall(2))},
        {"a rate change that resets the program inside a set", calls(programCall(1)),
         setTo(kLevel, 0.95f), Seam::ChangePath, 1, calls(rateCall(48000.0f))},
        {"a program change, a set and a block inside a set", calls(), setTo(kLevel, 0.95f),
         Seam::ChangePath, 1, calls(programCall(2), setTo(kSection, 0.55f), blockCall())},
        {"sets and program changes inside a set", calls(), setTo(kHighLimit, 0.35f),
         Seam::ChangePath, 1,
         calls(programCall(2), setTo(kSection, 0.55f), programCall(1), setTo(kLevel, 0.15f),
               programCall(2))},
        {"a set of the tied limit and a program change inside a set", calls(),
         setTo(kHighLimit, 0.35f), Seam::ChangePath, 1,
         calls(setTo(kLowLimit, 0.7f), programCall(2), setTo(kHighLimit, 0.2f))},
        {"a set of the value the recall is storing", calls(), programCall(1), Seam::Recall, 2,
         calls(setTo(kLevel, 0.95f))},
        {"the switch set between the recall's switch and its section", calls(), programCall(1),
         Seam::Recall, 2, calls(setTo(kSwitch, 1.0f))},
        {"the upper limit set between the recall's two limits", calls(), programCall(1),
         Seam::Recall, 4, calls(setTo(kHighLimit, 0.95f))},
        {"the lower limit set between the recall's two limits", calls(), programCall(1),
         Seam::Recall, 4, calls(setTo(kLowLimit, 0.55f))},
        {"a set and a block after the recall has stored the value", calls(), programCall(2),
         Seam::Recall, 3, calls(setTo(kLevel, 0.1f), blockCall())},
        {"a set of the value a rate change's reset is storing", calls(programCall(1)),
         rateCall(48000.0f), Seam::Recall, 2, calls(setTo(kLevel, 0.95f))},
        {"another program change inside a recall", calls(), programCall(1), Seam::Recall, 2,
         calls(programCall(2))},
        {"sets and program changes inside a recall", calls(), programCall(1), Seam::Recall, 3,
         calls(setTo(kLevel, 0.15f), programCall(2), setTo(kSection, 0.55f))},
    };
    const auto begin = [](RaceRecord& raced, const std::vector<HostCall>& calls) {
        raced.glue.dispatcher(opSuspendResume, 0, 1, nullptr, 0.0f);
        processOneFrame(raced.record());
        for (const HostCall& call : calls)
            make(raced, call);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RaceOutcome> orders;
        for (std::size_t place = 0; place <= c.meanwhile.size(); ++place) {
            RaceRecord alone;
            begin(alone, c.before);
            for (std::size_t i = 0; i < c.meanwhile.size(); ++i) {
                if (i == place) make(alone, c.stopped);
                make(alone, c.meanwhile[i]);
            }
            if (place == c.meanwhile.size()) make(alone, c.stopped);
            orders.push_back(outcomeOf(alone));
        }

        RaceRecord raced;
        begin(raced, c.before);
        {
            Interleaving interleaving(
                raced.glue, c.at,
                [&] {
                    for (const HostCall& call : c.meanwhile)
                        make(raced, call);
                },
                c.seam);
            make(raced, c.stopped);
            ASSERT_TRUE(interleaving.ran());
        }
        const RaceOutcome outcome = outcomeOf(raced);
        std::string expected;
        for (const RaceOutcome& order : orders)
            expected += shown(order) + "\n";
        EXPECT_TRUE(std::find(orders.begin(), orders.end(), outcome) != orders.end())
            << "raced:\n"
            << shown(outcome) << "\none thread, in each order:\n"
            << expected;
    }
}

// Automation sets values while the main thread changes programs and the audio thread
// processes, with no probe: the program last asked for is current, every value set ends
// in a program's record, the current level is the current program's, the limits stay in
// order everywhere, and processing plays what the host is answered. Under the thread sanitizer this
// also shows that the bank shares nothing without synchronisation.
TEST(ProgramRaces, SetsAndProgramChangesFromThreadsKeepEveryValue) {
    constexpr int kSets = 20000;
    RaceRecord effect;
    AEffect* record = effect.record();
    effect.glue.dispatcher(opSuspendResume, 0, 1, nullptr, 0.0f);
    std::atomic<bool> started{false}, setting{true}, processing{true};
    std::thread audio([&] {
        while (processing.load())
            processOneFrame(record);
    });
    std::thread automation([&] {
        // From the main thread's first program change on, so that the two overlap.
        while (!started.load())
            std::this_thread::yield();
        std::mt19937 random(3);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int i = 1; i <= kSets; ++i) {
            record->setParameter(record, kLevel, float(i) / kSets);
            record->setParameter(record, i % 2 ? kLowLimit : kHighLimit, unit(random));
        }
        setting = false;
    });
    std::mt19937 random(4);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int lastProgram = 0;
    for (int i = 0; setting.load(); ++i) {
        lastProgram = i % RaceEffect::kPrograms;
        make(effect, programCall(lastProgram));
        started = true;
        record->setParameter(record, kSection, unit(random));
    }
    automation.join();
    processing = false;
    audio.join();

    const RaceOutcome outcome = outcomeOf(effect);
    SCOPED_TRACE(shown(outcome));
    for (int i = 0; i < kRaceParameters; ++i)
        EXPECT_EQ(outcome.played[i], outcome.current[i]) << i;
    ASSERT_EQ(outcome.program, lastProgram);
    EXPECT_EQ(outcome.current[kLevel], outcome.records[lastProgram][kLevel]);
    bool lastLevelKept = false;
    for (const auto& values : outcome.records) {
        lastLevelKept = lastLevelKept || values[kLevel] == 1.0f;
        EXPECT_LE(values[kLowLimit], values[kHighLimit]);
    }
    EXPECT_TRUE(lastLevelKept);
    EXPECT_LE(outcome.current[kLowLimit], outcome.current[kHighLimit]);
}

// The counts of suspends and resumes wrap around 2^31 and 2^32 as they pass, and every
// change still reaches processing.
TEST_F(Framework, ChangesReachProcessingAcrossEveryCounterWrap) {
    for (std::uint32_t start : {0x7FFFFFFCu, 0xFFFFFFFCu}) {
        TearDown();
        SetUp();
        ChangePathProbe::startCountsAt(*glue, start);
        for (int round = 0; round < 8; ++round) {
            journal.clear();
            dispatch(opSuspendResume, 0, 0);
            processOneFrame(record);
            dispatch(opSuspendResume, 0, 1);
            record->setParameter(record, TestEffect::kFirst, float(round));
            processOneFrame(record);
            EXPECT_EQ(journal, (std::vector<std::string>{"suspend", "resume"}))
                << start << " + " << round;
            EXPECT_EQ(effect->params[TestEffect::kFirst], float(round)) << start << " + " << round;
        }
    }
}

} // namespace
