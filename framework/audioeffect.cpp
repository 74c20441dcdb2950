#include "audioeffect.h"

#include "aeffeditor.h"
#include "denormal_guard.h"
#include "module_options.h"
#include "sample_guard.h"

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
    DenormalGuard guard;
    AudioEffect* effect = effectOf(e);
    if (!effect->beginBlock()) return;
    effect->checkInputs(inputs, frames);
    effect->process(inputs, outputs, frames);
    effect->checkOutputs(outputs, frames);
    effect->endBlock();
}

void FX_CDECL processClassReplacing(AEffect* e, float** inputs, float** outputs,
                                    std::int32_t frames) {
    DenormalGuard guard;
    AudioEffect* effect = effectOf(e);
    if (!effect->beginBlock()) {
        // Another call holds the state: this one's outputs stay silent.
        for (std::int32_t o = 0; o < e->numOutputs && frames > 0; ++o)
            std::memset(outputs[o], 0, sizeof(float) * static_cast<std::size_t>(frames));
        return;
    }
    effect->checkInputs(inputs, frames);
    effect->processReplacing(inputs, outputs, frames);
    effect->checkOutputs(outputs, frames);
    effect->endBlock();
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
      blockSize(1024), hostSampleRate(44100.0f), hostBlockSize(1024), appliedSampleRate(44100.0f),
      appliedBlockSize(1024), scratch() {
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

// ---- The parameter table and the values the host's questions see.

void AudioEffect::setParameterTable(std::span<const params::Row> table,
                                    std::span<const std::int32_t> order, StoreRule rule) {
    rows = table;
    replayOrder = order;
    storeRule = rule;
    const std::size_t count = static_cast<std::size_t>(numParams);
    questionValues = std::make_unique<std::atomic<float>[]>(count);
    programValues = std::make_unique<std::atomic<float>[]>(count * numPrograms);
    for (std::size_t i = 0; i < count; ++i) {
        const float initial = i < rows.size() ? rows[i].initial : 0.0f;
        questionValues[i].store(initial, std::memory_order_relaxed);
        for (std::size_t p = 0; p < static_cast<std::size_t>(numPrograms); ++p)
            programValues[p * count + i].store(initial, std::memory_order_relaxed);
    }
}

const params::Row* AudioEffect::rowAt(std::int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < rows.size() && index < numParams
               ? &rows[index]
               : nullptr;
}

float AudioEffect::storedValue(std::int32_t index) const {
    if (!questionValues || !params::inRange(index, numParams)) return 0.0f;
    return questionValues[index].load(std::memory_order_relaxed);
}

float AudioEffect::programValue(std::int32_t program, std::int32_t index) const {
    if (!programValues || !params::inRange(program, numPrograms) ||
        !params::inRange(index, numParams))
        return 0.0f;
    return programValues[static_cast<std::size_t>(program) * numParams + index].load(
        std::memory_order_relaxed);
}

void AudioEffect::storeForQuestions(std::int32_t index, float value) {
    if (questionValues && params::inRange(index, numParams))
        questionValues[index].store(value, std::memory_order_relaxed);
}

void AudioEffect::storeParameter(std::int32_t index, float value) {
    float answered = value;
    if (storeRule) {
        const std::optional<float> ruled = storeRule(*this, index, value);
        if (!ruled) return;
        answered = *ruled;
    }
    const std::int32_t program = hostProgram.load(std::memory_order_relaxed);
    if (programValues && params::inRange(program, numPrograms))
        programValues[static_cast<std::size_t>(program) * numParams + index].store(
            value, std::memory_order_relaxed);
    storeForQuestions(index, answered);
}

// Calls `step` with each parameter index in the order a program is replayed.
template <class Step> void AudioEffect::forEachInReplayOrder(Step step) const {
    if (replayOrder.empty())
        for (std::int32_t i = 0; i < numParams; ++i)
            step(i);
    else
        for (std::int32_t index : replayOrder)
            if (params::inRange(index, numParams)) step(index);
}

// ---- The host's side of the hand-over.

void AudioEffect::changeParameter(std::int32_t index, float value) {
    if (!params::inRange(index, numParams)) return;
    storeParameter(index, value);
    handOver({StateChange::kParameter, index, value});
    if (editor) editor->postUpdate();
}

void AudioEffect::changeProgram(std::int32_t program) {
    if (!params::inRange(program, numPrograms)) return;
    hostProgram.store(program, std::memory_order_relaxed);
    // The questions see the program as the replay leaves it.
    forEachInReplayOrder(
        [&](std::int32_t index) { storeParameter(index, programValue(program, index)); });
    handOver({StateChange::kProgram, program, 0.0f});
    if (editor) editor->postUpdate();
}

void AudioEffect::setParameterAutomated(std::int32_t index, float value) {
    // The effect takes the value before the host hears of it.
    changeParameter(index, value);
    if (hostCallback) hostCallback(&effectRecord, hostAutomate, index, 0, nullptr, value);
}

void AudioEffect::handOver(const StateChange& change) {
    // A change the queue cannot take is caught up from the stored values.
    if (!changes.push(change)) catchUpNeeded.store(true, std::memory_order_release);
    if (!hostResumed.load(std::memory_order_acquire)) applyOnCallingThread();
}

void AudioEffect::applyOnCallingThread() {
    // Whoever holds the state applies what waits; changes that arrive meanwhile from
    // another thread are taken by this thread's next round or by the holder's next one.
    while (!stateHeld.exchange(true, std::memory_order_acquire)) {
        applyPendingChanges();
        stateHeld.store(false, std::memory_order_release);
        if (!changes.mayHoldChanges() && !catchUpNeeded.load(std::memory_order_acquire)) return;
        if (hostResumed.load(std::memory_order_acquire)) return;
    }
}

bool AudioEffect::beginBlock() {
    if (stateHeld.exchange(true, std::memory_order_acquire)) return false;
    insideBlock = true;
    applyPendingChanges();
    return true;
}

void AudioEffect::endBlock() {
    if (blockWentWrong) {
        blockWentWrong = false;
        clearProcessingState();
    }
    insideBlock = false;
    stateHeld.store(false, std::memory_order_release);
}

// Read before processing: a host may process in place, and the outputs then overwrite
// the inputs.
void AudioEffect::checkInputs(float** inputs, std::int32_t frames) {
    for (std::int32_t i = 0; i < effectRecord.numInputs && frames > 0; ++i)
        if (sample_guard::anyAbove(inputs[i], frames, sample_guard::kWildLevel))
            blockWentWrong = true;
}

void AudioEffect::checkOutputs(float** outputs, std::int32_t frames) {
    for (std::int32_t o = 0; o < effectRecord.numOutputs && frames > 0; ++o)
        if (sample_guard::silenceNonFinite(outputs[o], frames)) blockWentWrong = true;
}

void AudioEffect::replayParameters() {
    forEachInReplayOrder([&](std::int32_t index) { setParameter(index, storedValue(index)); });
}

void AudioEffect::clearProcessingState() {}

// ---- The state's owner applies the changes.

void AudioEffect::applyPendingChanges() {
    StateChange change;
    std::uint32_t position;
    while (changes.pop(change, position))
        // A change claimed before the last catch-up is stale: the catch-up applied what it
        // stored, or something newer. (It can arrive after it when its thread was held up
        // between claiming and publishing.)
        if (static_cast<std::int32_t>(position - caughtUpTo) >= 0) apply(change);
    if (catchUpNeeded.load(std::memory_order_relaxed) &&
        catchUpNeeded.exchange(false, std::memory_order_acquire)) {
        // Read first: every change claimed before this point has stored its values by now.
        caughtUpTo = changes.claimed();
        catchUp();
    }
}

void AudioEffect::apply(const StateChange& change) {
    switch (change.kind) {
    case StateChange::kParameter:
        setParameter(change.index, change.value);
        break;
    case StateChange::kProgram:
        setProgram(change.index);
        break;
    case StateChange::kSampleRate:
        appliedSampleRate = change.value;
        setSampleRate(change.value);
        break;
    case StateChange::kBlockSize:
        appliedBlockSize = change.index;
        setBlockSize(change.index);
        break;
    case StateChange::kSuspend:
        appliedResumed = false;
        suspend();
        break;
    case StateChange::kResume:
        appliedResumed = true;
        resume();
        break;
    }
}

// The queue overflowed: what it could not carry is taken from the stored state.
void AudioEffect::catchUp() {
    const float rate = hostSampleRate.load(std::memory_order_relaxed);
    // (NaN never equals itself: a NaN rate is passed on again, which changes nothing.)
    if (!(rate == appliedSampleRate)) apply({StateChange::kSampleRate, 0, rate});
    const std::int32_t size = hostBlockSize.load(std::memory_order_relaxed);
    if (size != appliedBlockSize) apply({StateChange::kBlockSize, size, 0.0f});
    replayParameters();
    const bool resumed = hostResumed.load(std::memory_order_relaxed);
    if (resumed != appliedResumed)
        apply({resumed ? StateChange::kResume : StateChange::kSuspend, 0, 0.0f});
}

void AudioEffect::replay(std::int32_t program) {
    forEachInReplayOrder(
        [&](std::int32_t index) { setParameter(index, programValue(program, index)); });
}

void AudioEffect::setParameter(std::int32_t, float) {}

float AudioEffect::getParameter(std::int32_t index) {
    const params::Row* row = rowAt(index);
    if (!row) return 0.0f;
    const float value = storedValue(index);
    return row->readBack ? row->readBack(value) : value;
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
        hostSampleRate.store(opt, std::memory_order_relaxed);
        handOver({StateChange::kSampleRate, 0, opt});
        break;
    case opSetBlockSize:
        hostBlockSize.store(static_cast<std::int32_t>(value), std::memory_order_relaxed);
        handOver({StateChange::kBlockSize, static_cast<std::int32_t>(value), 0.0f});
        break;
    case opSuspendResume:
        // Suspending makes the calling thread the state's owner from here on. Resuming
        // hands it to processing, but applies what waits (the resume among it) on the
        // calling thread first where no block has started yet. The state is stored before
        // the change is handed over, as every change's is.
        if (value == 0) {
            hostResumed.store(false, std::memory_order_release);
            handOver({StateChange::kSuspend, 0, 0.0f});
        } else {
            hostResumed.store(true, std::memory_order_release);
            handOver({StateChange::kResume, 0, 0.0f});
            applyOnCallingThread();
        }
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
    return hostProgram.load(std::memory_order_relaxed);
}
void AudioEffect::setProgram(std::int32_t program) {
    replay(program);
}
void AudioEffect::setProgramName(char* name) {
    name[0] = 0;
}
void AudioEffect::getProgramName(char* name) {
    name[0] = 0;
}

// Without a table the texts are empty; a row without a text leaves the host's buffer.
void AudioEffect::getParameterLabel(std::int32_t index, char* label) {
    if (rows.empty())
        label[0] = 0;
    else if (const params::Row* row = rowAt(index); row && row->label)
        std::strcpy(label, row->label);
}

void AudioEffect::getParameterDisplay(std::int32_t index, char* text) {
    if (rows.empty())
        text[0] = 0;
    else if (const params::Row* row = rowAt(index); row && row->show)
        row->show(*this, storedValue(index), text);
}

void AudioEffect::getParameterName(std::int32_t index, char* text) {
    if (rows.empty())
        text[0] = 0;
    else if (const params::Row* row = rowAt(index); row && row->name)
        std::strcpy(text, row->name);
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

void AudioEffect::setEditor(AEffEditor* newEditor) {
    editor = newEditor;
    setFlag(flagHasEditor, newEditor != nullptr);
}
