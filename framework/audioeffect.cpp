#include "audioeffect.h"

#include "aeffeditor.h"
#include "denormal_guard.h"
#include "module_options.h"
#include "processing_entry.h"
#include "sample_guard.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

AudioEffect* effectOf(AEffect* e) {
    return static_cast<AudioEffect*>(e->object);
}

// The five entry points placed in the record. They forward to the effect behind it.

FxIntPtr FX_CDECL dispatchEffectClass(AEffect* e, std::int32_t opcode, std::int32_t index,
                                      FxIntPtr value, void* ptr, float opt) {
    AudioEffect* effect = effectOf(e);
    if (opcode == opClose) {
        effect->dispatcher(opcode, index, value, ptr, opt);
        delete effect;
        return 1;
    }
    return effect->dispatcher(opcode, index, value, ptr, opt);
}

void FX_CDECL processClass(AEffect* e, float** inputs, float** outputs, std::int32_t frames) {
    ProcessingEntry::run(*effectOf(e), inputs, outputs, frames, false);
}

void FX_CDECL processClassReplacing(AEffect* e, float** inputs, float** outputs,
                                    std::int32_t frames) {
    ProcessingEntry::run(*effectOf(e), inputs, outputs, frames, true);
}

void FX_CDECL setParameterClass(AEffect* e, std::int32_t index, float value) {
    effectOf(e)->changeParameter(index, value);
}

float FX_CDECL getParameterClass(AEffect* e, std::int32_t index) {
    return effectOf(e)->getParameter(index);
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

} // namespace

AudioEffect::AudioEffect(HostCallback hostCallback, std::int32_t numPrograms,
                         std::int32_t numParams)
    : sampleRate(44100.0f), editor(nullptr), hostCallback(hostCallback),
      numPrograms(numPrograms > 0 ? numPrograms : 0), numParams(numParams > 0 ? numParams : 0),
      blockSize(1024), hostSampleRate(44100.0f), hostBlockSize(1024), scratch() {
    // Every byte of the record, padding included, starts at zero.
    std::memset(&effectRecord, 0, sizeof effectRecord);
    effectRecord.magic = kEffectMagic;
    effectRecord.dispatcher = dispatchEffectClass;
    effectRecord.process = processClass;
    effectRecord.setParameter = setParameterClass;
    effectRecord.getParameter = getParameterClass;
    effectRecord.numPrograms = numPrograms;
    effectRecord.numParams = numParams;
    effectRecord.numInputs = 1;
    effectRecord.numOutputs = 2;
    effectRecord.ioRatio = 1.0f;
    effectRecord.object = this;
    effectRecord.uniqueID = moduleOptions().defaultUniqueId;
    effectRecord.version = 1;
    effectRecord.processReplacing = processClassReplacing;
    if (moduleOptions().hostCompatibility) effectRecord.flags |= flagCanReplacing;
}

AudioEffect::~AudioEffect() {
    delete editor;
}

// ---- The descriptions and the values the host's questions see.

void AudioEffect::describeParameters(std::span<const params::Parameter> parameters,
                                     const params::Programs& programDescription) {
    descriptions = parameters.first(std::min<std::size_t>(
        parameters.size(),
        static_cast<std::size_t>(std::min(numParams, ChangeMarks::kMaxParameters))));
    bank = programDescription;
    programs.describe(descriptions, bank, numPrograms, &marks);
    marks.resize(static_cast<std::int32_t>(descriptions.size()));
}

const params::Parameter* AudioEffect::descriptionAt(std::int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < descriptions.size()
               ? &descriptions[index]
               : nullptr;
}

float AudioEffect::storedValue(std::int32_t index) const {
    return programs.current(index);
}

float AudioEffect::programValue(std::int32_t program, std::int32_t index) const {
    return programs.value(program, index);
}

// Calls `step` with each parameter index in the order a program is replayed.
template <class Step> void AudioEffect::forEachInReplayOrder(Step step) const {
    const auto count = static_cast<std::int32_t>(descriptions.size());
    if (bank.replayOrder.empty())
        for (std::int32_t i = 0; i < count; ++i)
            step(i);
    else
        for (std::int32_t index : bank.replayOrder)
            if (params::inRange(index, count)) step(index);
}

// ---- The host's side of the hand-over: store, then mark.

void AudioEffect::changeParameter(std::int32_t index, float value) {
    if (!descriptionAt(index)) return;
#ifdef FX_CHANGE_PATH_PROBES
    programs.store(index, value, probe, probeArgument);
#else
    programs.store(index, value);
#endif
    betweenStoreAndMark();
    // Marked even where the rule ignored the value: the effect hears of every set, as it
    // would on one thread. A rule's tied value changed with it.
    if (const std::int32_t tied = descriptions[index].tiedTo; descriptionAt(tied))
        marks.markParameters(index, tied);
    else
        marks.markParameter(index);
    if (editor) editor->postUpdate();
}

void AudioEffect::changeProgram(std::int32_t program) {
    if (!params::inRange(program, numPrograms)) return;
    programs.recall(program);
    betweenStoreAndMark();
    marks.mark(ChangeMarks::kProgram);
    if (editor) editor->postUpdate();
}

void AudioEffect::betweenStoreAndMark() {
#ifdef FX_CHANGE_PATH_PROBES
    if (probe) probe(probeArgument);
#endif
}

void AudioEffect::setParameterAutomated(std::int32_t index, float value) {
    // The effect takes the value before the host hears of it.
    changeParameter(index, value);
    if (hostCallback) hostCallback(&effectRecord, hostAutomate, index, 0, nullptr, value);
}

void AudioEffect::reserveForSampleRate(float) {}

// ---- The owner's side: the one processing entry.

bool AudioEffect::processBlock(float** inputs, float** outputs, std::int32_t frames,
                               bool replacing) {
    if (stateHeld.exchange(true, std::memory_order_acquire)) {
        // Another call holds the state: this one's outputs stay silent.
        if (replacing)
            for (std::int32_t o = 0; o < effectRecord.numOutputs && frames > 0; ++o)
                std::memset(outputs[o], 0, sizeof(float) * static_cast<std::size_t>(frames));
        return false;
    }
    insideBlock = true;
    // Changes are applied in the caller's floating-point mode, as on any other thread:
    // what a parameter derives (a gain from a tiny value) is exact, and processing then
    // runs with subnormal numbers flushed.
    if (marks.any()) applyChanges();
    DenormalGuard guard;
    checkInputs(inputs, frames);
    if (replacing)
        processReplacing(inputs, outputs, frames);
    else
        process(inputs, outputs, frames);
    checkOutputs(outputs, frames);
    if (blockWentWrong) {
        blockWentWrong = false;
        clearProcessingState();
    }
    insideBlock = false;
    stateHeld.store(false, std::memory_order_release);
    return true;
}

// Read before processing: a host may process in place, and the outputs then overwrite
// the inputs.
void AudioEffect::checkInputs(float** inputs, std::int32_t frames) {
    if (frames > 0 && effectRecord.numInputs > 0 &&
        sample_guard::anyAbove(inputs, effectRecord.numInputs, frames, sample_guard::kWildLevel))
        blockWentWrong = true;
}

void AudioEffect::checkOutputs(float** outputs, std::int32_t frames) {
    if (frames > 0 && effectRecord.numOutputs > 0 &&
        sample_guard::silenceNonFinite(outputs, effectRecord.numOutputs, frames))
        blockWentWrong = true;
}

// Everything marked since the last block, from the bank and the host's settings as they
// are now, in the order a host sets an effect up: suspend, rate, block size, a cleared
// state, program, parameters, resume. Work is bounded by the number of parameters.
void AudioEffect::applyChanges() {
    std::uint64_t taken[ChangeMarks::kMaxWords] = {};
    for (std::int32_t w = 0; w < marks.size(); ++w)
        taken[w] = marks.take(w);
    const std::uint64_t kinds = taken[0];

    if (kinds & ChangeMarks::kSuspendOrResume) {
        const std::uint32_t suspends = hostSuspends.load(std::memory_order_acquire);
        if (suspends != appliedSuspends) {
            appliedSuspends = suspends;
            suspend();
        }
    }
    if (kinds & ChangeMarks::kSampleRate)
        setSampleRate(hostSampleRate.load(std::memory_order_acquire));
    if (kinds & ChangeMarks::kBlockSize)
        setBlockSize(hostBlockSize.load(std::memory_order_acquire));
    // Before the program and the parameters: a new instance at this rate, then what the
    // host changed since.
    if (kinds & ChangeMarks::kClearState) clearProcessingState();
    const bool replayed = (kinds & ChangeMarks::kProgram) && bank.keepValues;
    if (kinds & ChangeMarks::kProgram) setProgram(programs.currentProgram());
    // A replay has just applied every value as stored.
    if (!replayed)
        forEachInReplayOrder([&](std::int32_t index) {
            if (ChangeMarks::hasParameter(taken, index)) setParameter(index, storedValue(index));
        });
    if (kinds & ChangeMarks::kSuspendOrResume) {
        const std::uint32_t resumes = hostResumes.load(std::memory_order_acquire);
        if (resumes != appliedResumes) {
            appliedResumes = resumes;
            if (hostResumed.load(std::memory_order_acquire)) resume();
        }
    }
}

void AudioEffect::replayParameters() {
    forEachInReplayOrder([&](std::int32_t index) { setParameter(index, storedValue(index)); });
}

void AudioEffect::clearProcessingState() {}

void AudioEffect::setParameter(std::int32_t index, float value) {
    if (const params::Parameter* parameter = descriptionAt(index); parameter && parameter->apply)
        parameter->apply(*this, value);
}

float AudioEffect::getParameter(std::int32_t index) {
    const params::Parameter* parameter = descriptionAt(index);
    if (!parameter) return 0.0f;
    const float stored = storedValue(index);
    return parameter->readBack ? parameter->readBack(stored) : stored;
}

void AudioEffect::processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) {
    if (moduleOptions().hostCompatibility) processIntoClearedOutputs(inputs, outputs, sampleFrames);
}

void AudioEffect::processIntoClearedOutputs(float** inputs, float** outputs,
                                            std::int32_t sampleFrames) {
    if (sampleFrames <= 0) return;
    const int numIn = effectRecord.numInputs;
    const int numOut = effectRecord.numOutputs;
    bool inPlace = false;
    for (int i = 0; i < numIn; ++i)
        for (int o = 0; o < numOut; ++o)
            inPlace = inPlace || inputs[i] == outputs[o];

    // (No effect has more channels than the scratch holds; such a one would be processed
    // without the copy.)
    if (!inPlace || numIn > kScratchChannels || numOut > kScratchChannels) {
        for (int o = 0; o < numOut; ++o)
            std::memset(outputs[o], 0, sizeof(float) * sampleFrames);
        process(inputs, outputs, sampleFrames);
        return;
    }

    // In place: clearing an output would clear the input it shares, so each stretch of
    // the inputs is copied aside first. The effects' results do not depend on how a
    // block is divided.
    float* stretchInputs[kScratchChannels];
    float* stretchOutputs[kScratchChannels];
    for (int done = 0; done < sampleFrames; done += kScratchFrames) {
        const int frames =
            sampleFrames - done < kScratchFrames ? sampleFrames - done : kScratchFrames;
        for (int i = 0; i < numIn; ++i) {
            std::memcpy(scratch[i], inputs[i] + done, sizeof(float) * frames);
            stretchInputs[i] = scratch[i];
        }
        for (int o = 0; o < numOut; ++o) {
            stretchOutputs[o] = outputs[o] + done;
            std::memset(stretchOutputs[o], 0, sizeof(float) * frames);
        }
        process(stretchInputs, stretchOutputs, frames);
    }
}

FxIntPtr AudioEffect::dispatcher(std::int32_t opcode, std::int32_t index, FxIntPtr value, void* ptr,
                                 float opt) {
    // Opcodes that take a text or a rectangle address do nothing without one.
    const bool needsPointer =
        (opcode >= opSetProgramName && opcode <= opGetParamName) || opcode == opEditGetRect;
    if (needsPointer && ptr == nullptr) return 0;

    switch (opcode) {
    case opOpen:
        open();
        break;
    case opClose:
        close();
        break;
    case opSetProgram:
        // A negative number would index before the effect's program table.
        if (value >= 0 && value < numPrograms) changeProgram(static_cast<std::int32_t>(value));
        break;
    case opGetProgram:
        return getProgram();
    case opSetProgramName:
        setProgramName(static_cast<char*>(ptr));
        break;
    case opGetProgramName:
        getProgramName(static_cast<char*>(ptr));
        break;
    case opGetParamLabel:
        getParameterLabel(index, static_cast<char*>(ptr));
        break;
    case opGetParamDisplay:
        getParameterDisplay(index, static_cast<char*>(ptr));
        break;
    case opGetParamName:
        getParameterName(index, static_cast<char*>(ptr));
        break;
    case opGetVu:
        return vuToHost(getVu());
    case opSetSampleRate:
        hostSampleRate.store(opt, std::memory_order_release);
        // Buffers the new rate needs are made here, on the host's thread, while it has
        // not resumed; a rate raised while running keeps the buffers there are.
        if (!hostResumed.load(std::memory_order_acquire)) reserveForSampleRate(opt);
        if (programFollowsRate) {
            programs.recall(0);
            marks.mark(ChangeMarks::kSampleRate | ChangeMarks::kProgram);
        } else {
            marks.mark(ChangeMarks::kSampleRate);
        }
        if (programFollowsRate && editor) editor->postUpdate();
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
        if (editor) return editor->getRect(static_cast<ERect**>(ptr));
        break;
    case opEditOpen:
        if (editor) return editor->open(ptr);
        break;
    case opEditClose:
        if (editor) editor->close();
        break;
    case opEditIdle:
        if (editor) editor->idle();
        break;
    case opIdentify:
        return kIdentifyAnswer;
#if FX_FRAMEWORK_REVISION >= 2
    case opGetChunk:
        return getChunk(static_cast<void**>(ptr), index != 0);
    case opSetChunk:
        return setChunk(ptr, static_cast<std::int32_t>(value), index != 0);
#endif
    case opCanBeAutomated:
        if (moduleOptions().hostCompatibility) return index >= 0 && index < numParams ? 1 : 0;
        break;
    default:
        break;
    }
    return 0;
}

void AudioEffect::open() {}
void AudioEffect::close() {}
std::int32_t AudioEffect::getProgram() {
    return programs.currentProgram();
}
// The bank has recalled the program into the current values on the host's side already,
// through the store rules.
void AudioEffect::setProgram(std::int32_t) {
    if (bank.keepValues) replayParameters();
}
// Without a bank the name is empty.
void AudioEffect::setProgramName(char* name) {
    if (programs.isDescribed())
        programs.rename(getProgram(), name);
    else
        name[0] = 0;
}
void AudioEffect::getProgramName(char* name) {
    std::strcpy(name, programs.isDescribed() ? programs.name(getProgram()) : "");
}

// Without descriptions the texts are empty; a description without a text leaves the
// host's buffer as it is. The squeezer's original hosts get no texts.
void AudioEffect::getParameterLabel(std::int32_t index, char* label) {
    if (descriptions.empty())
        label[0] = 0;
    else if (const params::Parameter* parameter = descriptionAt(index);
             parameter && parameter->label && bank.answersTexts)
        std::strcpy(label, parameter->label);
}

void AudioEffect::getParameterDisplay(std::int32_t index, char* text) {
    if (descriptions.empty())
        text[0] = 0;
    else if (const params::Parameter* parameter = descriptionAt(index);
             parameter && bank.answersTexts)
        params::show(parameter->display, *this, storedValue(index), text, bank.displaySize);
}

void AudioEffect::getParameterName(std::int32_t index, char* text) {
    if (descriptions.empty())
        text[0] = 0;
    else if (const params::Parameter* parameter = descriptionAt(index);
             parameter && parameter->name && bank.answersTexts)
        std::strcpy(text, parameter->name);
}

float AudioEffect::getVu() {
    return vuLevel.exchange(0.0f, std::memory_order_relaxed);
}
#if FX_FRAMEWORK_REVISION >= 2
std::int32_t AudioEffect::getChunk(void**, bool) {
    return 0;
}
std::int32_t AudioEffect::setChunk(void*, std::int32_t, bool) {
    return 0;
}
#endif
void AudioEffect::setSampleRate(float rate) {
    sampleRate = rate;
}
void AudioEffect::setBlockSize(std::int32_t size) {
    blockSize = size;
}
void AudioEffect::suspend() {}
void AudioEffect::resume() {}

void AudioEffect::setUniqueID(std::int32_t id) {
    effectRecord.uniqueID = id;
}
void AudioEffect::setNumInputs(std::int32_t inputs) {
    effectRecord.numInputs = inputs;
}
void AudioEffect::setNumOutputs(std::int32_t outputs) {
    effectRecord.numOutputs = outputs;
}

void AudioEffect::setFlag(std::int32_t flag, bool state) {
    if (state)
        effectRecord.flags |= flag;
    else
        effectRecord.flags &= ~flag;
}

void AudioEffect::hasVu(bool state) {
    setFlag(flagHasVu, state);
}
void AudioEffect::hasClip(bool state) {
    setFlag(flagHasClip, state);
}
void AudioEffect::canMono(bool state) {
    setFlag(flagCanMono, state);
}
void AudioEffect::canProcessReplacing(bool state) {
    // 64-bit hosts refuse effects without it, and every effect can replace there.
    setFlag(flagCanReplacing, state || moduleOptions().hostCompatibility);
}
#if FX_FRAMEWORK_REVISION >= 2
void AudioEffect::programsAreChunks(bool state) {
    setFlag(flagProgramChunks, state);
}
#endif
void AudioEffect::setRealtimeQualities(std::int32_t q) {
    effectRecord.realtimeQualities = q;
}
void AudioEffect::setOfflineQualities(std::int32_t q) {
    effectRecord.offlineQualities = q;
}
void AudioEffect::setInitialDelay(std::int32_t delay) {
    effectRecord.initialDelay = delay;
}

float AudioEffect::getSampleRate() {
    return sampleRate;
}
std::int32_t AudioEffect::getBlockSize() {
    return blockSize;
}

FxIntPtr AudioEffect::callHost(std::int32_t opcode, std::int32_t index, FxIntPtr value) {
    return hostCallback(&effectRecord, opcode, index, value, nullptr, 0.0f);
}

std::int32_t AudioEffect::getMasterVersion() {
    if (!hostCallback) return 1;
    const FxIntPtr version = callHost(hostVersion, 0, 0);
    return version ? static_cast<std::int32_t>(version) : 1;
}

std::int32_t AudioEffect::getCurrentUniqueId() {
    return hostCallback ? static_cast<std::int32_t>(callHost(hostCurrentId, 0, 0)) : 0;
}

void AudioEffect::masterIdle() {
    if (hostCallback) callHost(hostIdle, 0, 0);
}

bool AudioEffect::isInputConnected(std::int32_t input) {
    return hostCallback ? callHost(hostPinConnected, input, 0) == 0 : true;
}

bool AudioEffect::isOutputConnected(std::int32_t output) {
    return hostCallback ? callHost(hostPinConnected, output, 1) == 0 : true;
}

void AudioEffect::mirrorLevel(float level) {
    reportVu(level);
    if (editor) editor->postUpdate();
}

void AudioEffect::setEditor(AEffEditor* newEditor) {
    editor = newEditor;
    setFlag(flagHasEditor, newEditor != nullptr);
}
