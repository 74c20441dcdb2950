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
// does; an editor sets parameters from its window thread; some hosts never resume. The
// framework makes this exact once, for every effect:
//
//  - Values live in the program bank (ProgramBank), stored there at once by whichever
//    thread sets them, through the parameter's store rule: into the current values and
//    the current program's record. Making a program current recalls its record into the
//    current values through the same rules. A set and a program change that race end as
//    one thread making them in some order would (ProgramBank, RACES). Every question
//    (`getParameter`, the texts, `getProgram`, program names) is answered from the bank
//    and the descriptions only, never from processing state.
//  - A change hands over only *that* something changed: a set marks its parameter, a
//    program change, a new rate, a new block size, a suspend or a resume marks its kind.
//    Marks are bits of one word, set with one atomic step; a rate change and the program
//    reset some effects make with it are marked together.
//  - The processing state (everything `setParameter`, `setProgram`, `setSampleRate`,
//    `setBlockSize`, `suspend`, `resume` and `process` touch) has one owner: the audio
//    thread inside a processing call. At the start of each call it takes every mark at
//    once and applies what changed from the bank as it is then: a suspend, the rate,
//    the block size, the program (its values in replay order), the marked parameters in
//    replay order, a resume. Whatever was stored before the call began is applied in it,
//    and marks of one block coalesce, as an apply reads only stored values. Effects write
//    these operations as plain single-threaded code.
//  - Host threads never apply anything and never wait: a rate change that needs larger
//    buffers makes them on the calling thread (reserveForSampleRate) for processing to
//    take up, so processing never allocates. Processing never waits either; a processing
//    call that finds another one running (a host processing from two threads at once)
//    leaves its outputs silent.
//  - What processing reports back (the meter) crosses with atomics.
//
// Only construction, the destructor and the rate reservation may allocate (`mayAllocate`
// tells processing state which); processing never does.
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
#include "change_marks.h"
#include "parameter_description.h"
#include "program_bank.h"

#include <atomic>
#include <cstdint>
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
    // indices inside the descriptions only. The default runs the parameter's apply.
    virtual void setParameter(std::int32_t index, float value);
    // A question: any thread. The default answers from the bank.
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
    // Processing state, programs inside the bank only. Where the programs keep values,
    // the default replays the current values (which the bank recalled from the program on
    // the host's side) through setParameter in the replay order; where a program is only
    // a number, it does nothing.
    virtual void setProgram(std::int32_t program);
    // Main thread: the current program's name in the bank.
    virtual void setProgramName(char* name);
    virtual void getProgramName(char* name);
    // Questions: any thread; the defaults answer from the descriptions and the bank.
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
    // Stores the value through its store rule into the current values and the current
    // program's record, and marks it.
    void changeParameter(std::int32_t index, float value);
    // Makes `program` current: the bank recalls its record into the current values
    // through the store rules, and the change is marked.
    void changeProgram(std::int32_t program);

    void setEditor(AEffEditor* newEditor);
    AEffect* getEffectRecord() {
        return &effectRecord;
    }

    // Any thread: the descriptions and the values the host's questions see, for the
    // record's glue, other plug-in formats and editors.
    std::span<const params::Parameter> parameterDescriptions() const {
        return descriptions;
    }
    const params::Programs& programDescription() const {
        return bank;
    }
    // Whether processing reports a level through getVu (setLevelReported below), for formats
    // that show it as an output of their own.
    bool reportsLevel() const {
        return levelReported;
    }
    // Any thread: `level` becomes the level processing reported last, and the editor shows
    // it at its next idle call. For an effect that stands in for one processing elsewhere
    // (the LV2 user interface mirrors the plug-in's level port this way).
    void mirrorLevel(float level);
    // The current value as stored (what processing applies), and a program's record.
    float storedValue(std::int32_t index) const;
    float programValue(std::int32_t program, std::int32_t index) const;

protected:
    // Constructor time: the effect's parameter descriptions (numParams of them, kept for
    // the effect's life) and its bank. Every program starts with its factory values.
    void describeParameters(std::span<const params::Parameter> parameters,
                            const params::Programs& programs);
    // Constructor time: a new rate is followed by program 0, marked as one change.
    void resetProgramWithRate() {
        programFollowsRate = true;
    }
    // Constructor time: processing reports a level through reportVu that getVu answers.
    void setLevelReported(bool state) {
        levelReported = state;
    }

    // Processing state: every parameter's stored value through setParameter, in the
    // replay order, as a program change would apply them. Also what a constructor calls
    // to derive its state from program 0.
    void replayParameters();

    // Host side, before a rate change is marked while the host has not resumed: make
    // whatever larger buffers processing will need at that rate, for it to take up
    // without allocating. The default needs none.
    virtual void reserveForSampleRate(float rate);

    // Audio thread: the level the host's meter gets at its next question.
    void reportVu(float level) {
        vuLevel.store(level, std::memory_order_relaxed);
    }
    float reportedVu() const {
        return vuLevel.load(std::memory_order_relaxed);
    }

    // Processing state: whether the code running may allocate (construction), or must
    // not (the audio thread applies changes at the start of a block).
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
    friend class ProcessingEntry;
    friend struct ChangePathProbe;

    void setFlag(std::int32_t flag, bool state);
    FxIntPtr callHost(std::int32_t opcode, std::int32_t index, FxIntPtr value);
    // processReplacing for effects that only accumulate (host-compatibility option).
    void processIntoClearedOutputs(float** inputs, float** outputs, std::int32_t sampleFrames);

    const params::Parameter* descriptionAt(std::int32_t index) const;
    // The one processing entry (see ProcessingEntry): takes the state, applies what
    // changed, runs the guard and the effect's processing. False (nothing processed)
    // when another call holds the state.
    bool processBlock(float** inputs, float** outputs, std::int32_t frames, bool replacing);
    void checkInputs(float** inputs, std::int32_t frames);
    void checkOutputs(float** outputs, std::int32_t frames);
    void applyChanges();
    template <class Step> void forEachInReplayOrder(Step step) const;
    // Tests only: runs between storing a value and marking it.
    void betweenStoreAndMark();

    // The descriptions, the bank and what the host set last.
    std::span<const params::Parameter> descriptions;
    params::Programs bank{};
    ProgramBank programs;
    std::atomic<float> hostSampleRate;
    std::atomic<std::int32_t> hostBlockSize;
    std::atomic<bool> hostResumed{false};
    std::atomic<std::uint32_t> hostSuspends{0};
    std::atomic<std::uint32_t> hostResumes{0};
    bool programFollowsRate = false;
    bool levelReported = false;

    // The hand-over and the processing state's owner.
    ChangeMarks marks;
    std::atomic<bool> stateHeld{false};
    // Owned with the processing state: whether a block is running, and how many suspends
    // and resumes it has taken.
    bool insideBlock = false;
    bool blockWentWrong = false;
    std::uint32_t appliedSuspends = 0;
    std::uint32_t appliedResumes = 0;
#ifdef FX_CHANGE_PATH_PROBES
    void (*probe)(void*) = nullptr;
    void* probeArgument = nullptr;
#endif

    std::atomic<float> vuLevel{0.0f};

    // Copies of the inputs when a host processes in place and the outputs must be
    // cleared first; sized so that this never allocates.
    static constexpr int kScratchChannels = 8;
    static constexpr int kScratchFrames = 256;
    float scratch[kScratchChannels][kScratchFrames];
};
