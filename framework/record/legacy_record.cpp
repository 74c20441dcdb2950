#include "legacy_record.h"

#include "module_options.h"
#include "process_block.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The five entry points placed in the record. They forward to the glue behind it.

FxIntPtr FX_CDECL dispatchEffectClass(AEffect* e, std::int32_t opcode, std::int32_t index,
                                      FxIntPtr value, void* ptr, float opt) {
    LegacyRecord& glue = LegacyRecord::of(e);
    if (opcode == opClose) {
        glue.dispatcher(opcode, index, value, ptr, opt);
        delete &glue;
        return 1;
    }
    return glue.dispatcher(opcode, index, value, ptr, opt);
}

void FX_CDECL processClass(AEffect* e, float** inputs, float** outputs, std::int32_t frames) {
    LegacyRecord::of(e).processBlock(inputs, outputs, frames, false);
}

void FX_CDECL processClassReplacing(AEffect* e, float** inputs, float** outputs,
                                    std::int32_t frames) {
    LegacyRecord::of(e).processBlock(inputs, outputs, frames, true);
}

void FX_CDECL setParameterClass(AEffect* e, std::int32_t index, float value) {
    LegacyRecord::of(e).changeParameter(index, value);
}

float FX_CDECL getParameterClass(AEffect* e, std::int32_t index) {
    return LegacyRecord::of(e).getParameter(index);
}

// The level meter reaches the host as a fraction of 32767, truncated toward zero.
// Nothing limits the level, so it may lie outside 0..1; only values beyond the int32
// range (and NaN, shown as 0) are held at its ends instead of overflowing.
std::int32_t vuToHost(float vu) {
    const double scaled = double(vu) * 32767.0;
    if (!(scaled == scaled)) return 0;
    if (scaled >= 2147483647.0) return INT32_MAX;
    if (scaled <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(scaled);
}

std::int32_t flagsOf(const AudioEffect& effect) {
    std::int32_t flags = 0;
    if (effect.hasEditor()) flags |= flagHasEditor;
    if (effect.hasClip()) flags |= flagHasClip;
    if (effect.hasVu()) flags |= flagHasVu;
    if (effect.canMono()) flags |= flagCanMono;
    // 64-bit hosts refuse effects without it, and every effect can replace there.
    if (effect.replaces()) flags |= flagCanReplacing;
    if (effect.programsAreChunks()) flags |= flagProgramChunks;
    return flags;
}

} // namespace

LegacyRecord::LegacyRecord(AudioEffect* made, HostCallback hostCallback)
    : effect(made), hostCallback(hostCallback) {
    // Every byte of the record, padding included, starts at zero.
    std::memset(&effectRecord, 0, sizeof effectRecord);
    effectRecord.magic = kEffectMagic;
    effectRecord.dispatcher = dispatchEffectClass;
    effectRecord.process = processClass;
    effectRecord.setParameter = setParameterClass;
    effectRecord.getParameter = getParameterClass;
    effectRecord.numPrograms = effect->numPrograms();
    effectRecord.numParams = effect->numParams();
    effectRecord.numInputs = effect->numInputs();
    effectRecord.numOutputs = effect->numOutputs();
    effectRecord.flags = flagsOf(*effect);
    effectRecord.initialDelay = effect->initialDelay();
    effectRecord.realtimeQualities = effect->realtimeQualities();
    effectRecord.offlineQualities = effect->offlineQualities();
    effectRecord.ioRatio = 1.0f;
    effectRecord.object = this;
    effectRecord.uniqueID = effect->uniqueId();
    effectRecord.version = 1;
    effectRecord.processReplacing = processClassReplacing;

    const auto all = effect->parameterDescriptions();
    descriptions = all.first(
        std::min<std::size_t>(all.size(), static_cast<std::size_t>(ChangeMarks::kMaxParameters)));
    if (effect->isDescribed())
        programs.describe(descriptions, effect->programDescription(), effect->numPrograms(),
                          &marks);
    marks.resize(static_cast<std::int32_t>(descriptions.size()));
    programSetting.reset(new (std::nothrow) float[descriptions.size() + 1]);
    effect->showValuesFrom(this);
}

LegacyRecord::~LegacyRecord() {
    effect->attachEditor(nullptr);
    publishedEditor.store(nullptr, std::memory_order_release);
    madeEditor.reset();
    effect->showValuesFrom(nullptr);
}

// ---- The host's side of the hand-over: store, then mark.

float LegacyRecord::shownValue(std::int32_t index) const {
    return programs.current(index);
}

float LegacyRecord::programValue(std::int32_t program, std::int32_t index) const {
    return programs.value(program, index);
}

void LegacyRecord::changeParameter(std::int32_t index, float value) {
    if (!params::inRange(index, static_cast<std::int32_t>(descriptions.size()))) return;
#ifdef FX_CHANGE_PATH_PROBES
    programs.store(index, value, probe, probeArgument);
#else
    programs.store(index, value);
#endif
    betweenStoreAndMark();
    // Marked even where the rule ignored the value: the effect hears of every set, as it
    // would on one thread. A rule's tied value changed with it.
    const std::int32_t tied = descriptions[index].tiedTo;
    if (params::inRange(tied, static_cast<std::int32_t>(descriptions.size())))
        marks.markParameters(index, tied);
    else
        marks.markParameter(index);
    postUpdate();
}

void LegacyRecord::changeProgram(std::int32_t program) {
    if (!params::inRange(program, effect->numPrograms())) return;
    programs.recall(program);
    betweenStoreAndMark();
    marks.mark(ChangeMarks::kProgram);
    postUpdate();
}

void LegacyRecord::betweenStoreAndMark() {
#ifdef FX_CHANGE_PATH_PROBES
    if (probe) probe(probeArgument);
#endif
}

void LegacyRecord::postUpdate() {
    if (AEffEditor* shown = publishedEditor.load(std::memory_order_acquire)) shown->postUpdate();
}

void LegacyRecord::setParameterAutomated(std::int32_t index, float value) {
    // The effect takes the value before the host hears of it.
    changeParameter(index, value);
    if (hostCallback) hostCallback(&effectRecord, hostAutomate, index, 0, nullptr, value);
}

float LegacyRecord::getParameter(std::int32_t index) const {
    if (!params::inRange(index, static_cast<std::int32_t>(descriptions.size()))) return 0.0f;
    const float stored = programs.current(index);
    const params::Parameter& parameter = descriptions[index];
    return parameter.readBack ? parameter.readBack(stored) : stored;
}

std::int32_t LegacyRecord::getProgram() const {
    return programs.currentProgram();
}

// ---- The owner's side: the one processing entry.

bool LegacyRecord::processBlock(float** inputs, float** outputs, std::int32_t frames,
                                bool replacing) {
    if (stateHeld.exchange(true, std::memory_order_acquire)) {
        // Another call holds the state: this one's outputs stay silent.
        if (replacing)
            for (std::int32_t o = 0; o < effectRecord.numOutputs && frames > 0; ++o)
                std::memset(outputs[o], 0, sizeof(float) * static_cast<std::size_t>(frames));
        return false;
    }
    {
        AudioEffect::BlockScope block(*effect);
        // Changes are applied in the caller's floating-point mode, as on any other thread:
        // what a parameter derives (a gain from a tiny value) is exact, and processing then
        // runs with subnormal numbers flushed.
        if (marks.any()) applyChanges();
        effect->processBlock(inputs, outputs, frames, replacing);
    }
    stateHeld.store(false, std::memory_order_release);
    return true;
}

// Everything marked since the last block, from the bank and the host's settings as they
// are now, in the order a host sets an effect up: suspend, rate, block size, program,
// parameters, resume. Work is bounded by the number of parameters.
void LegacyRecord::applyChanges() {
    std::uint64_t taken[ChangeMarks::kMaxWords] = {};
    for (std::int32_t w = 0; w < marks.size(); ++w)
        taken[w] = marks.take(w);
    const std::uint64_t kinds = taken[0];

    if (kinds & ChangeMarks::kSuspendOrResume) {
        const std::uint32_t suspends = hostSuspends.load(std::memory_order_acquire);
        if (suspends != appliedSuspends) {
            appliedSuspends = suspends;
            effect->suspend();
        }
    }
    if (kinds & ChangeMarks::kSampleRate)
        effect->setSampleRate(hostSampleRate.load(std::memory_order_acquire));
    if (kinds & ChangeMarks::kBlockSize)
        effect->setBlockSize(hostBlockSize.load(std::memory_order_acquire));
    const bool replayed =
        (kinds & ChangeMarks::kProgram) && effect->programDescription().keepValues;
    if (kinds & ChangeMarks::kProgram) {
        const auto count = static_cast<std::int32_t>(descriptions.size());
        for (std::int32_t i = 0; i < count; ++i)
            programSetting[i] = programs.current(i);
        effect->applyProgram(programs.currentProgram(),
                             {programSetting.get(), descriptions.size()});
    }
    // A replay has just applied every value as stored. Only the parameters the marks
    // can hold are the glue's.
    const auto marked = static_cast<std::int32_t>(descriptions.size());
    if (!replayed)
        effect->forEachInReplayOrder([&](std::int32_t index) {
            if (index < marked && ChangeMarks::hasParameter(taken, index))
                effect->applyValue(index, programs.current(index));
        });
    if (kinds & ChangeMarks::kSuspendOrResume) {
        const std::uint32_t resumes = hostResumes.load(std::memory_order_acquire);
        if (resumes != appliedResumes) {
            appliedResumes = resumes;
            if (hostResumed.load(std::memory_order_acquire)) effect->resume();
        }
    }
}

// ---- The editor, made when the host first asks for it.

AEffEditor* LegacyRecord::editor() {
    if (!editorTried && effect->hasEditor()) {
        editorTried = true;
        madeEditor.reset(createEditor(*effect, *this));
        publishedEditor.store(madeEditor.get(), std::memory_order_release);
        effect->attachEditor(madeEditor.get());
    }
    return madeEditor.get();
}

// ---- Opcodes.

FxIntPtr LegacyRecord::dispatcher(std::int32_t opcode, std::int32_t index, FxIntPtr value,
                                  void* ptr, float opt) {
    // Opcodes that take a text or a rectangle address do nothing without one.
    const bool needsPointer =
        (opcode >= opSetProgramName && opcode <= opGetParamName) || opcode == opEditGetRect;
    if (needsPointer && ptr == nullptr) return 0;

    switch (opcode) {
    case opOpen:
    case opClose:
        break;
    case opSetProgram:
        // A negative number would index before the effect's program table.
        if (value >= 0 && value < effect->numPrograms())
            changeProgram(static_cast<std::int32_t>(value));
        break;
    case opGetProgram:
        return getProgram();
    case opSetProgramName:
        // Without a bank the name is empty.
        if (programs.isDescribed())
            programs.rename(getProgram(), static_cast<char*>(ptr));
        else
            static_cast<char*>(ptr)[0] = 0;
        break;
    case opGetProgramName:
        std::strcpy(static_cast<char*>(ptr),
                    programs.isDescribed() ? programs.name(getProgram()) : "");
        break;
    case opGetParamLabel:
        effect->getParameterLabel(index, static_cast<char*>(ptr));
        break;
    case opGetParamDisplay:
        effect->getParameterDisplay(index, static_cast<char*>(ptr));
        break;
    case opGetParamName:
        effect->getParameterName(index, static_cast<char*>(ptr));
        break;
    case opGetVu:
        return vuToHost(effect->getVu());
    case opSetSampleRate:
        hostSampleRate.store(opt, std::memory_order_release);
        effect->showRate(opt);
        // Buffers the new rate needs are made here, on the host's thread, while it has
        // not resumed; a rate raised while running keeps the buffers there are.
        if (!hostResumed.load(std::memory_order_acquire)) effect->reserveForSampleRate(opt);
        if (effect->programFollowsRate()) {
            programs.recall(0);
            marks.mark(ChangeMarks::kSampleRate | ChangeMarks::kProgram);
            postUpdate();
        } else {
            marks.mark(ChangeMarks::kSampleRate);
        }
        break;
    case opSetBlockSize:
        hostBlockSize.store(static_cast<std::int32_t>(value), std::memory_order_release);
        marks.mark(ChangeMarks::kBlockSize);
        break;
    case opSuspendResume:
        // Counted, so that processing runs a suspend and a resume that both came between
        // two blocks, as one thread calling them would have.
        if (value == 0) {
            hostResumed.store(false, std::memory_order_release);
            hostSuspends.fetch_add(1, std::memory_order_acq_rel);
        } else {
            hostResumed.store(true, std::memory_order_release);
            hostResumes.fetch_add(1, std::memory_order_acq_rel);
        }
        marks.mark(ChangeMarks::kSuspendOrResume);
        break;
    case opEditGetRect:
        if (AEffEditor* shown = editor()) return shown->getRect(static_cast<ERect**>(ptr));
        break;
    case opEditOpen:
        if (AEffEditor* shown = editor()) return shown->open(ptr);
        break;
    case opEditClose:
        if (madeEditor) madeEditor->close();
        break;
    case opEditIdle:
        if (madeEditor) madeEditor->idle();
        break;
    case opIdentify:
        return kIdentifyAnswer;
#if FX_FRAMEWORK_REVISION >= 2
    case opGetChunk:
    case opSetChunk:
        // Programs are not chunks: there is nothing to hand over.
        return 0;
#endif
    case opCanBeAutomated:
        if (moduleOptions().hostCompatibility)
            return index >= 0 && index < effect->numParams() ? 1 : 0;
        break;
    default:
        break;
    }
    return 0;
}

// ---- Host wrappers.

FxIntPtr LegacyRecord::callHost(std::int32_t opcode, std::int32_t index, FxIntPtr value) {
    return hostCallback(&effectRecord, opcode, index, value, nullptr, 0.0f);
}

std::int32_t LegacyRecord::getMasterVersion() {
    if (!hostCallback) return 1;
    const FxIntPtr version = callHost(hostVersion, 0, 0);
    return version ? static_cast<std::int32_t>(version) : 1;
}

std::int32_t LegacyRecord::getCurrentUniqueId() {
    return hostCallback ? static_cast<std::int32_t>(callHost(hostCurrentId, 0, 0)) : 0;
}

void LegacyRecord::masterIdle() {
    if (hostCallback) callHost(hostIdle, 0, 0);
}

bool LegacyRecord::isInputConnected(std::int32_t input) {
    return hostCallback ? callHost(hostPinConnected, input, 0) == 0 : true;
}

bool LegacyRecord::isOutputConnected(std::int32_t output) {
    return hostCallback ? callHost(hostPinConnected, output, 1) == 0 : true;
}
