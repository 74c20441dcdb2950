// AudioEffect: the base of every effect, and the one core that every plug-in format
// drives. It knows no format: no record, no host callback, no ports. It holds what an
// effect is (its parameter and program descriptions, its channels and capabilities),
// the setting processing plays (one value per parameter), the rate and block size, and
// the one processing entry. Formats are adapters beside each other over it: the legacy
// record's glue (framework/record/) and the LV2 plug-in and user interface
// (framework/lv2/).
//
// OPERATIONS
//
// What any format needs, each on the thread that owns the processing state (the audio
// thread inside a block; the making thread before the first block):
//  - prepare: the rate and the largest block, where allocation is allowed;
//  - applySetting: a whole setting at once (every value, then each applied in the
//    replay order); applyProgram: a program's values, for formats with programs;
//  - applyValue: one change;
//  - clearProcessingState: a fresh instance's state, keeping the setting;
//  - processBlock: a block of any length, in place or not, under the guard below;
//  - the level processing reports (getVu).
// Effects override the per-parameter applies (through their descriptions), processing,
// and the rate, block-size, suspend and resume hooks, as plain single-threaded code.
//
// Where a format answers questions from other threads than the owner's (the legacy
// record's host threads), it says where the values it shows live (showValuesFrom): the
// texts and effects' displays read them there. Otherwise they are the setting.
//
// BAD BLOCKS
//
// One bad block never kills an effect, and nothing non-finite reaches the host:
//  - Where a processing call's outputs would hold NaN or an infinity, those samples go
//    out as 0.
//  - After a call whose input held a non-finite sample or one beyond 1e10 (200 dB over
//    full scale, which no real audio reaches and which drives feedback paths to
//    infinity), or whose output went non-finite, the effect's processing state is
//    cleared as a new instance's is (clearProcessingState): the next block of clean
//    input sounds as it would after a fresh start. Parameters and programs stay.
//  - Any other input is processed exactly as it always was.
//  - The scans read each block's samples once, with no branch per sample; the
//    recovery allocates nothing, takes no lock and makes no system call.
#pragma once

#include "parameter_description.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#ifndef FX_FRAMEWORK_REVISION
#error "FX_FRAMEWORK_REVISION must be 1 or 2"
#endif

class AEffEditor;

// Where the values a question is answered with live, for a format whose questions come
// from other threads than processing.
class ShownValues {
public:
    virtual float shownValue(std::int32_t index) const = 0;

protected:
    ~ShownValues() = default;
};

class AudioEffect {
public:
    // The making thread. Every value starts as program 0 has it.
    AudioEffect(std::int32_t numPrograms, std::int32_t numParams);
    virtual ~AudioEffect();

    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // ---- What the effect is: constructor time, then constant.

    std::int32_t numInputs() const { return inputCount; }
    std::int32_t numOutputs() const { return outputCount; }
    std::int32_t numPrograms() const { return programCount; }
    std::int32_t numParams() const { return parameterCount; }
    std::int32_t uniqueId() const { return identifier; }
    bool hasVu() const { return vuShown; }
    bool hasClip() const { return clipShown; }
    bool canMono() const { return monoCapable; }
    // Whether processReplacing overwrites the outputs itself (else it adds into outputs
    // it cleared first, or, without the 64-bit hosts' additions, does nothing).
    bool canProcessReplacing() const { return replacing; }
    // Whether processReplacing gives the outputs at all: natively, or through the cleared
    // outputs the 64-bit hosts' additions give every effect.
    bool replaces() const;
    bool programsAreChunks() const { return chunks; }
    bool hasEditor() const { return editorOffered; }
    std::int32_t realtimeQualities() const { return realtime; }
    std::int32_t offlineQualities() const { return offline; }
    std::int32_t initialDelay() const { return latency; }
    // Whether the constructor made everything it needed: false where an allocation
    // failed, and the effect must not be handed out.
    bool isComplete() const { return !outOfMemory; }

    // Any thread: the descriptions, and whether the effect gave any (describeParameters).
    std::span<const params::Parameter> parameterDescriptions() const { return descriptions; }
    bool isDescribed() const { return described; }
    const params::Programs& programDescription() const { return bank; }
    // What the effect says of itself as a whole (describePlugin).
    const params::PluginFacts& pluginFacts() const { return facts; }
    // Whether processing reports a level through getVu, for formats that show it as an
    // output of their own.
    bool reportsLevel() const { return levelReported; }
    // A program's factory value (the parameter's initial value where it has none).
    float factoryValue(std::int32_t program, std::int32_t index) const;
    // Whether a new rate makes program 0 current (setSampleRate's companion).
    bool programFollowsRate() const { return rateResetsProgram; }

    // ---- The owner of the processing state.

    // Before the first block, where allocation is allowed: the rate (and the rings it
    // needs), the largest block, and program 0 where a new rate makes it current.
    void prepare(float rate, std::int32_t maxBlock);
    // Every value of `setting` (one per parameter), then each applied in the replay order.
    void applySetting(std::span<const float> setting);
    // The values of `program`, which becomes the current program.
    void applyProgram(std::int32_t program, std::span<const float> setting);
    // One value.
    void applyValue(std::int32_t index, float value);
    // The value processing plays.
    float settingValue(std::int32_t index) const;
    // Calls `step` with each parameter index in the order a program is replayed.
    template <class Step> void forEachInReplayOrder(Step step) const {
        const auto count = static_cast<std::int32_t>(descriptions.size());
        if (bank.replayOrder.empty())
            for (std::int32_t i = 0; i < count; ++i)
                step(i);
        else
            for (std::int32_t index : bank.replayOrder)
                if (params::inRange(index, count)) step(index);
    }
    std::int32_t currentProgram() const { return program; }

    // A block of any length: the inputs checked, the effect's processing under the
    // denormal guard, the outputs checked, a bad block cleared (above). `replacing`:
    // processReplacing, else process. Allocates nothing, waits for nothing. Defined in
    // process_block.h, which its callers include.
    [[gnu::always_inline]] inline void processBlock(float** inputs, float** outputs,
                                                    std::int32_t frames, bool replacing);

    // Marks the processing state's owner as inside a block for the scope's life: what runs
    // then (changes applied at the start of a block) must not allocate.
    class BlockScope {
    public:
        explicit BlockScope(AudioEffect& effect) : effect(effect) { effect.insideBlock = true; }
        ~BlockScope() { effect.insideBlock = false; }
        BlockScope(const BlockScope&) = delete;
        BlockScope& operator=(const BlockScope&) = delete;

    private:
        AudioEffect& effect;
    };

    // ---- Virtual operations: the effect's processing state and its answers.

    // Processing state, with indices inside the descriptions only. The default runs the
    // parameter's apply.
    virtual void setParameter(std::int32_t index, float value);
    // `process` adds into the outputs, `processReplacing` overwrites them.
    virtual void process(float** inputs, float** outputs, std::int32_t sampleFrames) = 0;
    virtual void processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames);
    // Processing state, programs inside the bank only. Where the programs keep values,
    // the default replays the setting through setParameter in the replay order; where a
    // program is only a number, it does nothing.
    virtual void setProgram(std::int32_t program);
    virtual void setSampleRate(float sampleRate);
    virtual void setBlockSize(std::int32_t blockSize);
    virtual void suspend();
    virtual void resume();
    // Processing state: puts the processing state back as a new instance has it (rings
    // and filter memories silent, envelopes at rest, sweeps and oscillators at their
    // start), with the setting, program, rate and block size as they are. Effects with
    // such state override it; replayParameters helps them derive what the values set.
    virtual void clearProcessingState();
    // Any thread but the owner's, before the owner takes up a new rate while processing is
    // stopped: makes whatever larger buffers processing will need at that rate, for it to
    // take up without allocating. The default needs none.
    virtual void reserveForSampleRate(float rate);

    // Questions: any thread; the defaults answer from the descriptions and the values
    // shown. At most the bank's display size, terminator included.
    virtual void getParameterLabel(std::int32_t index, char* label);
    virtual void getParameterDisplay(std::int32_t index, char* text);
    virtual void getParameterName(std::int32_t index, char* text);
    // A question: the level processing reported last, then zero.
    virtual float getVu();

    // Display conversions: at most 8 characters and a terminating zero. Hz2string and
    // ms2string count samples at the rate the format was told last (showRate).
    virtual void dB2string(float value, char* text);
    virtual void Hz2string(float samples, char* text);
    virtual void ms2string(float samples, char* text);
    virtual void float2string(float value, char* text);
    virtual void long2string(std::int32_t value, char* text);

    // Processing state: the rate and block size processing works with.
    float getSampleRate() const { return sampleRate; }
    std::int32_t getBlockSize() const { return blockSize; }

    // ---- For formats.

    // Any thread: the value the host's questions are answered with (the setting, unless
    // a format shows values of its own).
    float storedValue(std::int32_t index) const;
    // Construction of a format's adapter: where its shown values live (null: the setting).
    void showValuesFrom(const ShownValues* values) { shown = values; }
    // Any thread: the rate the displays count samples at.
    void showRate(float rate) { shownRate.store(rate, std::memory_order_relaxed); }
    // Any thread: an editor that processing tells of new levels (refreshLevels), or null.
    // Published by the format that made it; it outlives every block that may read it.
    void attachEditor(AEffEditor* newEditor) { editor.store(newEditor, std::memory_order_release); }
    // Any thread: `level` becomes the level processing reported last. For an effect that
    // stands in for one processing elsewhere (a user interface mirroring a level port).
    void mirrorLevel(float level) { reportVu(level); }

protected:
    // Constructor time: the effect's parameter descriptions (numParams of them, kept for
    // the effect's life) and its bank; the setting becomes program 0's values.
    void describeParameters(std::span<const params::Parameter> parameters,
                            const params::Programs& programs);
    // Constructor time: the effect's facts as a whole (kind, what it does), kept for its life.
    void describePlugin(const params::PluginFacts& plugin) { facts = plugin; }
    // Constructor time: a new rate is followed by program 0.
    void resetProgramWithRate() { rateResetsProgram = true; }
    // Constructor time: processing reports a level through reportVu that getVu answers.
    void setLevelReported(bool state) { levelReported = state; }
    // Constructor time: an allocation the effect needs failed.
    void ranOutOfMemory() { outOfMemory = true; }

    // Constructor time: what the effect is.
    void setUniqueID(std::int32_t id) { identifier = id; }
    void setNumInputs(std::int32_t inputs) { inputCount = inputs; }
    void setNumOutputs(std::int32_t outputs) { outputCount = outputs; }
    void hasVu(bool state) { vuShown = state; }
    void hasClip(bool state) { clipShown = state; }
    void canMono(bool state) { monoCapable = state; }
    void canProcessReplacing(bool state) { replacing = state; }
#if FX_FRAMEWORK_REVISION >= 2
    void programsAreChunks(bool state) {
        chunks = state;
    }
#endif
    void offerEditor(bool state) {
        editorOffered = state;
    }
    void setRealtimeQualities(std::int32_t qualities) {
        realtime = qualities;
    }
    void setOfflineQualities(std::int32_t qualities) {
        offline = qualities;
    }
    void setInitialDelay(std::int32_t delay) {
        latency = delay;
    }

    // Processing state: every value of the setting through setParameter, in the replay
    // order, as a program change would apply them. Also what a constructor calls to
    // derive its state from program 0.
    void replayParameters();

    // Audio thread: the level the host's meter gets at its next question.
    void reportVu(float level) {
        vuLevel.store(level, std::memory_order_relaxed);
    }
    float reportedVu() const {
        return vuLevel.load(std::memory_order_relaxed);
    }
    // Audio thread: the editor to tell of new levels, or null.
    AEffEditor* meterEditor() const {
        return editor.load(std::memory_order_acquire);
    }

    // Processing state: whether the code running may allocate (construction, prepare),
    // or must not (changes applied at the start of a block).
    bool mayAllocate() const {
        return !insideBlock;
    }

    float sampleRate;
    std::int32_t blockSize;

private:
    const params::Parameter* descriptionAt(std::int32_t index) const;
    // The setting becomes a factory program's values.
    void takeFactorySetting(std::int32_t factoryProgram);
    // processReplacing for effects that only accumulate (host-compatibility option).
    void processIntoClearedOutputs(float** inputs, float** outputs, std::int32_t sampleFrames);
    // Replaces the outputs' non-finite samples by 0 (after a scan that found one).
    void silenceNonFiniteOutputs(float** outputs, std::int32_t frames);

    // What the effect is.
    std::int32_t programCount;
    std::int32_t parameterCount;
    std::int32_t inputCount = 1;
    std::int32_t outputCount = 2;
    std::int32_t identifier;
    std::int32_t realtime = 0;
    std::int32_t offline = 0;
    std::int32_t latency = 0;
    bool vuShown = false;
    bool clipShown = false;
    bool monoCapable = false;
    bool replacing = false;
    bool chunks = false;
    bool editorOffered = false;
    bool rateResetsProgram = false;
    bool levelReported = false;
    bool outOfMemory = false;
    bool described = false;
    std::span<const params::Parameter> descriptions;
    params::Programs bank{};
    params::PluginFacts facts{};

    // The setting processing plays, and the program it came from.
    std::unique_ptr<float[]> setting;
    std::int32_t program = 0;
    const ShownValues* shown = nullptr;
    std::atomic<float> shownRate;

    // Owned with the processing state.
    bool insideBlock = false;

    std::atomic<float> vuLevel{0.0f};
    std::atomic<AEffEditor*> editor{nullptr};

    // Copies of the inputs when a host processes in place and the outputs must be
    // cleared first; sized so that this never allocates.
    static constexpr int kScratchChannels = 8;
    static constexpr int kScratchFrames = 256;
    float scratch[kScratchChannels][kScratchFrames];
};

// Each effect's module supplies its effect, made at the base's rate of 44100 Hz with the
// base's block size of 1024 (null where it could not be made), and the module's options
// (module_options.h).
AudioEffect* createEffect();
