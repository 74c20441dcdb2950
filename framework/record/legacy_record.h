// LegacyRecord: the legacy record's glue over one effect. It owns the effect and the record
// handed to the host, keeps what only this format has (the host's callback, the program
// bank with its names and store rules, the editor hooks), turns opcodes into the effect's
// operations, and hands changes from the host's threads to processing.
//
// Two revisions exist, chosen per module with FX_FRAMEWORK_REVISION: revision 2 answers
// the chunk opcodes (23, 24) with nothing, as that revision's effects did.
//
// THREADS
//
// Hosts call an effect from several threads at once: processing comes from their audio
// thread; parameter and program changes, sample-rate and block-size changes, suspend and
// resume, and every question (values, names, labels, displays, program names, the meter)
// come from their main thread *while* the audio thread processes; automation may set
// parameters from the audio thread between blocks, at the same time as the main thread
// does; an editor sets parameters from its window thread; some hosts never resume. The
// glue makes this exact once, for every effect:
//
//  - Values live in the program bank (ProgramBank), stored there at once by whichever
//    thread sets them, through the parameter's store rule: into the current values and
//    the current program's record. Making a program current recalls its record into the
//    current values through the same rules. A set and a program change that race end as
//    one thread making them in some order would (ProgramBank, RACES). Every question
//    (`getParameter`, the texts, `getProgram`, program names) is answered from the bank
//    and the descriptions only, never from processing state (the effect shows the bank's
//    values: ShownValues).
//  - A change hands over only *that* something changed: a set marks its parameter, a
//    program change, a new rate, a new block size, a suspend or a resume marks its kind.
//    Marks are bits of one word, set with one atomic step; a rate change and the program
//    reset some effects make with it are marked together.
//  - The processing state has one owner: the audio thread inside a processing call. At
//    the start of each call it takes every mark at once and applies what changed from
//    the bank as it is then: a suspend, the rate, the block size, the program (its values
//    in replay order), the marked parameters in replay order, a resume. Whatever was
//    stored before the call began is applied in it, and marks of one block coalesce, as
//    an apply reads only stored values.
//  - Host threads never apply anything and never wait: a rate change that needs larger
//    buffers makes them on the calling thread (reserveForSampleRate) for processing to
//    take up, so processing never allocates. Processing never waits either; a processing
//    call that finds another one running (a host processing from two threads at once)
//    leaves its outputs silent.
//  - The editor is made on the host's main thread when the host first asks for it, and
//    published to processing (which tells it of new levels) until the record closes.
#pragma once

#include "aeffect.h"
#include "aeffeditor.h"
#include "audioeffect.h"
#include "change_marks.h"
#include "program_bank.h"

#include <atomic>
#include <cstdint>
#include <memory>

class LegacyRecord final : public ShownValues, public EditorHost {
public:
    // Main thread (inside the host's call of `main`): takes `effect`, which it owns.
    LegacyRecord(AudioEffect* effect, HostCallback hostCallback);
    ~LegacyRecord();

    LegacyRecord(const LegacyRecord&) = delete;
    LegacyRecord& operator=(const LegacyRecord&) = delete;

    AEffect* getEffectRecord() { return &effectRecord; }
    // Whether everything the glue needs could be made.
    bool isComplete() const {
        return programSetting != nullptr && (programs.isDescribed() || !effect->isDescribed());
    }
    static LegacyRecord& of(AEffect* record) { return *static_cast<LegacyRecord*>(record->object); }
    AudioEffect& audioEffect() { return *effect; }

    // Any thread: opcodes that change state go through the hand-over, the rest are
    // questions or main-thread work (the editor, program names).
    FxIntPtr dispatcher(std::int32_t opcode, std::int32_t index, FxIntPtr value, void* ptr,
                        float opt);

    // The host's side: any thread, never waits. The record's setParameter entry and the
    // dispatcher's program opcode come here.
    // Stores the value through its store rule into the current values and the current
    // program's record, and marks it.
    void changeParameter(std::int32_t index, float value);
    // Makes `program` current: the bank recalls its record into the current values
    // through the store rules, and the change is marked.
    void changeProgram(std::int32_t program);
    // changeParameter, then the host hears of the value (an editor's change).
    void setParameterAutomated(std::int32_t index, float value);
    // A question: the value as stored (or as the parameter reads it back).
    float getParameter(std::int32_t index) const;
    // A question: the program the host made current last.
    std::int32_t getProgram() const;
    float programValue(std::int32_t program, std::int32_t index) const;

    // The one processing entry: takes the state, applies what changed, processes. False
    // (nothing processed, a replacing call's outputs silent) when another call holds the
    // state.
    bool processBlock(float** inputs, float** outputs, std::int32_t frames, bool replacing);

    // Host wrappers over the host callback's opcodes 0 to 4.
    std::int32_t getMasterVersion();
    std::int32_t getCurrentUniqueId();
    void masterIdle();
    bool isInputConnected(std::int32_t input);
    bool isOutputConnected(std::int32_t output);

    // ShownValues: the effect's questions are answered from the bank.
    float shownValue(std::int32_t index) const override;
    // EditorHost.
    float parameterValue(std::int32_t index) override { return getParameter(index); }
    void editParameter(std::int32_t index, float value) override {
        setParameterAutomated(index, value);
    }
    float level() override { return effect->getVu(); }

    // Main thread: the editor, made at the first call (null where the effect has none or
    // it could not be made).
    AEffEditor* editor();

private:
    friend struct ChangePathProbe;

    FxIntPtr callHost(std::int32_t opcode, std::int32_t index, FxIntPtr value);
    void applyChanges();
    // Tests only: runs between storing a value and marking it.
    void betweenStoreAndMark();
    void postUpdate();

    std::unique_ptr<AudioEffect> effect;
    HostCallback hostCallback;
    AEffect effectRecord;

    // The bank and what the host set last.
    std::span<const params::Parameter> descriptions;
    ProgramBank programs;
    std::atomic<float> hostSampleRate{44100.0f};
    std::atomic<std::int32_t> hostBlockSize{1024};
    std::atomic<bool> hostResumed{false};
    std::atomic<std::uint32_t> hostSuspends{0};
    std::atomic<std::uint32_t> hostResumes{0};

    // The hand-over and the processing state's owner.
    ChangeMarks marks;
    std::atomic<bool> stateHeld{false};
    // Owned with the processing state: how many suspends and resumes it has taken, and
    // room for a program's values, so that applying one never allocates.
    std::uint32_t appliedSuspends = 0;
    std::uint32_t appliedResumes = 0;
    std::unique_ptr<float[]> programSetting;
#ifdef FX_CHANGE_PATH_PROBES
    void (*probe)(void*) = nullptr;
    void* probeArgument = nullptr;
#endif

    // Made on the main thread at the first request, then published: to processing, which
    // tells it of new levels (attachEditor), and to the threads that set values, which
    // tell it to redraw.
    std::unique_ptr<AEffEditor> madeEditor;
    std::atomic<AEffEditor*> publishedEditor{nullptr};
    bool editorTried = false;
};
