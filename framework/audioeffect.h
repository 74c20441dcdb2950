// AudioEffect: the base class of every effect. It owns the record handed to the host,
// keeps what every effect shares (sample rate, block size, programs, the host's
// callback, an optional editor), turns opcodes into calls of its virtual operations, and
// wraps the host callbacks. Derived effects override what they need; the rest keeps the
// harmless defaults here.
//
// Two revisions exist, chosen per module with FX_FRAMEWORK_REVISION: revision 1 has 43
// virtual operations; revision 2 adds getChunk, setChunk (opcodes 23, 24) and
// programsAreChunks, in the slot order that revision had.
//
// THREADS
//
// Hosts call an effect from several threads at once: processing comes from their audio
// thread; parameter and program changes, sample-rate and block-size changes, suspend and
// resume, and every question (values, names, labels, displays, program names, the meter)
// come from their main thread *while* the audio thread processes; automation may set
// parameters from the audio thread between blocks, at the same time as the main thread
// does; an editor sets parameters from its window thread. The framework makes this safe
// once, for every effect:
//
//  - The processing state (everything `setParameter`, `setProgram`, `setSampleRate`,
//    `setBlockSize`, `suspend`, `resume` and `process` touch in an effect) has one owner
//    at a time. While the effect is resumed, that is the audio thread inside a
//    processing call; while it is suspended, the host thread that made a change. Effects
//    write these operations as plain single-threaded code.
//  - A host's state change is stored at once for the host's questions (so that a host
//    that sets and then asks sees the new answer, from any thread), then handed over in
//    the order the changes were made through a lock-free queue. The audio thread takes
//    every waiting change at the start of each `process`/`processReplacing` call, before
//    the first sample. While the effect is suspended, the calling thread applies it at
//    once, unless a processing call holds the state just then (it is applied at the
//    start of that call's next block, or by the next change or `resume`).
//  - If more changes arrive between two blocks than the queue holds, nothing is lost:
//    the next block takes the sample rate, block size, every parameter's stored value
//    and the suspended state afresh.
//  - Questions (`getParameter`, the parameter texts, `getProgram`, program names) are
//    answered from the stored values and the effect's parameter table only. Program
//    names are main-thread state.
//  - What processing reports back (the meter) crosses with atomics.
//  - The audio thread never waits, locks, allocates or makes a system call here; no
//    host thread ever waits for the audio thread. A processing call that finds the
//    state held by another (a host processing from two threads at once) leaves its
//    outputs silent for that call.
//
// Only construction, the destructor and, while suspended, setSampleRate/setBlockSize
// may allocate (`mayAllocate` tells); processing never does.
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

#include "aeffect.h"
#include "change_queue.h"
#include "parameter_table.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#ifndef FX_FRAMEWORK_REVISION
#error "FX_FRAMEWORK_REVISION must be 1 or 2"
#endif

class AEffEditor;

class AudioEffect {
public:
    // Main thread (inside the host's call of `main`).
    AudioEffect(HostCallback hostCallback, std::int32_t numPrograms, std::int32_t numParams);
    virtual ~AudioEffect();

    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // Virtual operations in the revision's slot order; each says which thread calls it.

    // Processing state: called by the framework on the state's owner (see above), with
    // indices inside the table only. Effects apply the value here.
    virtual void setParameter(std::int32_t index, float value);
    // A question: any thread. The default answers from the table and the stored values.
    virtual float getParameter(std::int32_t index);
    // Any thread (an editor's): changeParameter, then the host hears of the value.
    virtual void setParameterAutomated(std::int32_t index, float value);

    // Audio thread. `process` adds into the outputs, `processReplacing` overwrites them.
    virtual void process(float** inputs, float** outputs, std::int32_t sampleFrames) = 0;
    virtual void processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames);

    // Any thread: opcodes that change state go through the hand-over, the rest are
    // questions or main-thread work (open, close, the editor, program names).
    virtual FxIntPtr dispatcher(std::int32_t opcode, std::int32_t index, FxIntPtr value, void* ptr,
                                float opt);
    // Main thread.
    virtual void open();
    virtual void close();
    // A question: the program the host made current last.
    virtual std::int32_t getProgram();
    // Processing state, programs inside the bank only. The default replays the
    // program's stored values through setParameter in the table's replay order.
    virtual void setProgram(std::int32_t program);
    // Main thread.
    virtual void setProgramName(char* name);
    virtual void getProgramName(char* name);
    // Questions: any thread; the defaults answer from the table and the stored values.
    virtual void getParameterLabel(std::int32_t index, char* label);
    virtual void getParameterDisplay(std::int32_t index, char* text);
    virtual void getParameterName(std::int32_t index, char* text);
    // A question: the level processing reported last, then zero.
    virtual float getVu();
#if FX_FRAMEWORK_REVISION >= 2
    // Main thread.
    virtual std::int32_t getChunk(void** data, bool isPreset);
    virtual std::int32_t setChunk(void* data, std::int32_t byteSize, bool isPreset);
#endif
    // Processing state (see above).
    virtual void setSampleRate(float sampleRate);
    virtual void setBlockSize(std::int32_t blockSize);
    virtual void suspend();
    virtual void resume();

    // Configuration, called by effects from their constructors.
    virtual void setUniqueID(std::int32_t id);
    virtual void setNumInputs(std::int32_t inputs);
    virtual void setNumOutputs(std::int32_t outputs);
    virtual void hasVu(bool state);
    virtual void hasClip(bool state);
    virtual void canMono(bool state);
    virtual void canProcessReplacing(bool state);
#if FX_FRAMEWORK_REVISION >= 2
    virtual void programsAreChunks(bool state);
#endif
    virtual void setRealtimeQualities(std::int32_t qualities);
    virtual void setOfflineQualities(std::int32_t qualities);
    virtual void setInitialDelay(std::int32_t delay);

    // Processing state: the rate and block size processing works with.
    virtual float getSampleRate();
    virtual std::int32_t getBlockSize();

    // Host wrappers over the host callback's opcodes 0 to 4.
    virtual std::int32_t getMasterVersion();
    virtual std::int32_t getCurrentUniqueId();
    virtual void masterIdle();
    virtual bool isInputConnected(std::int32_t input);
    virtual bool isOutputConnected(std::int32_t output);

    // Display conversions: at most 8 characters and a terminating zero. Hz2string and
    // ms2string count samples at the rate the host last set.
    virtual void dB2string(float value, char* text);
    virtual void Hz2string(float samples, char* text);
    virtual void ms2string(float samples, char* text);
    virtual void float2string(float value, char* text);
    virtual void long2string(std::int32_t value, char* text);

    // Processing state: puts the processing state back as a new instance has it (rings
    // and filter memories silent, envelopes at rest, sweeps and oscillators at their
    // start), with the parameters, program, rate and block size as they are now. The
    // framework calls it after a block that held input no real audio holds or that put
    // out a non-finite sample (see BAD BLOCKS above). Effects with such state override
    // it; replayParameters helps them derive what the parameters set.
    virtual void clearProcessingState();

    // The host's side: any thread, never waits. The record's setParameter entry and the
    // dispatcher's program opcode come here.
    // Stores the value for the host's questions and hands it over to processing.
    void changeParameter(std::int32_t index, float value);
    // Makes `program` current for the questions and hands the whole program over.
    void changeProgram(std::int32_t program);

    void setEditor(AEffEditor* newEditor);
    AEffect* getEffectRecord() {
        return &effectRecord;
    }

    // The record's processing entries: take the waiting changes, then process. False
    // (and nothing processed) when another call holds the processing state.
    bool beginBlock();
    void endBlock();
    // The guard around one processing call (see BAD BLOCKS): `checkInputs` before it,
    // `checkOutputs` after it; then the state is cleared if either found something.
    void checkInputs(float** inputs, std::int32_t frames);
    void checkOutputs(float** outputs, std::int32_t frames);

protected:
    // Constructor time: the effect's parameter rows (numParams of them, kept for the
    // effect's life) and the order in which a program's values are replayed (empty:
    // index order). Every program starts from the rows' initial values.
    //
    // `storeRule`, where given, says on the host's side what the questions see for a
    // value as sent, before it is stored: the value itself, another one (a read-back that
    // follows a rule across parameters; the rule may also store the other values it
    // changes, with storeForQuestions), or nothing for a value the effect ignores, which
    // is then stored nowhere, not even in the program. Processing applies the same rule
    // in setParameter.
    using StoreRule = std::optional<float> (*)(AudioEffect& effect, std::int32_t index,
                                               float value);
    void setParameterTable(std::span<const params::Row> rows,
                           std::span<const std::int32_t> replayOrder = {},
                           StoreRule storeRule = nullptr);

    // The values as stored for the host's questions: any thread.
    float storedValue(std::int32_t index) const;
    float programValue(std::int32_t program, std::int32_t index) const;
    // Host side, for store rules.
    void storeForQuestions(std::int32_t index, float value);

    // Processing state: every parameter's stored value through setParameter, in the
    // replay order, as a program change would apply them.
    void replayParameters();

    // Audio thread: the level the host's meter gets at its next question.
    void reportVu(float level) {
        vuLevel.store(level, std::memory_order_relaxed);
    }
    float reportedVu() const {
        return vuLevel.load(std::memory_order_relaxed);
    }

    // Processing state: whether the change being applied may allocate (the effect is
    // suspended and the change came from a host thread), or must not (the audio thread
    // applies it at the start of a block).
    bool mayAllocate() const {
        return !insideBlock;
    }

    float sampleRate;
    AEffEditor* editor;
    HostCallback hostCallback;
    std::int32_t numPrograms;
    std::int32_t numParams;
    std::int32_t blockSize;
    AEffect effectRecord;

private:
    static constexpr std::size_t kQueueCapacity = 256;

    void setFlag(std::int32_t flag, bool state);
    FxIntPtr callHost(std::int32_t opcode, std::int32_t index, FxIntPtr value);
    // processReplacing for effects that only accumulate (host-compatibility option).
    void processIntoClearedOutputs(float** inputs, float** outputs, std::int32_t sampleFrames);

    const params::Row* rowAt(std::int32_t index) const;
    void storeParameter(std::int32_t index, float value);
    void handOver(const StateChange& change);
    void applyOnCallingThread();
    void applyPendingChanges();
    void apply(const StateChange& change);
    void catchUp();
    void replay(std::int32_t program);
    template <class Step> void forEachInReplayOrder(Step step) const;

    // The parameter table and the values the host's questions see.
    std::span<const params::Row> rows;
    std::span<const std::int32_t> replayOrder;
    StoreRule storeRule = nullptr;
    std::unique_ptr<std::atomic<float>[]> questionValues; // numParams
    std::unique_ptr<std::atomic<float>[]> programValues;  // numPrograms x numParams
    std::atomic<std::int32_t> hostProgram{0};
    std::atomic<float> hostSampleRate;
    std::atomic<std::int32_t> hostBlockSize;
    std::atomic<bool> hostResumed{false};

    // The hand-over, its overflow mark, and the processing state's owner.
    ChangeQueue<kQueueCapacity> changes;
    std::atomic<bool> catchUpNeeded{false};
    std::atomic<bool> stateHeld{false};
    // Owned with the processing state: whether a block applies the changes, and what
    // was last applied of the changes that are no parameters (for catching up).
    bool insideBlock = false;
    bool blockWentWrong = false;
    float appliedSampleRate;
    std::int32_t appliedBlockSize;
    bool appliedResumed = false;
    // The queue position up to which the last catch-up covered every change.
    std::uint32_t caughtUpTo = 0;

    std::atomic<float> vuLevel{0.0f};

    // Copies of the inputs when a host processes in place and the outputs must be
    // cleared first; sized so that this never allocates.
    static constexpr int kScratchChannels = 8;
    static constexpr int kScratchFrames = 256;
    float scratch[kScratchChannels][kScratchFrames];
};
