/*
 * Implements the format-free core every effect runs on: it keeps the parameter descriptions and a
 * heap-held setting of one value per kept description, fills that setting from factory programs,
 * and drives the effect's virtual hooks from it. The owner's operations (prepare, applySetting,
 * applyProgram, applyValue) write the setting first and then call setParameter or setProgram, so
 * derived state always follows the stored values. Questions from other threads read storedValue,
 * which goes through a format's shown values when one was given. Under the host-compatibility
 * option the default processReplacing clears the outputs and calls process, copying the inputs
 * aside in stretches when the host processes in place.
 */
#include "audioeffect.h"

#include "aeffeditor.h"
#include "module_options.h"
#include "sample_guard.h"

#include <algorithm>
#include <cstring>
#include <new>

AudioEffect::AudioEffect(std::int32_t numPrograms, std::int32_t numParams)
    : sampleRate(44100.0f), blockSize(1024), programCount(numPrograms > 0 ? numPrograms : 0),
      parameterCount(numParams > 0 ? numParams : 0), identifier(moduleOptions().defaultUniqueId),
      shownRate(44100.0f), scratch() {}

AudioEffect::~AudioEffect() = default;

// ---- What the effect is.

bool AudioEffect::replaces() const {
    // True either natively or because host compatibility routes processReplacing through
    // processIntoClearedOutputs.
    return replacing || moduleOptions().hostCompatibility;
}

void AudioEffect::describeParameters(std::span<const params::Parameter> parameters,
                                     const params::Programs& programDescription) {
    // Only the first numParams descriptions are kept: 10 given with numParams 8 keeps 8, with
    // numParams 12 keeps 10, so descriptions.size() bounds every index check below.
    descriptions =
        parameters.first(std::min<std::size_t>(parameters.size(), std::size_t(parameterCount)));
    bank = programDescription;
    described = true;
    setting.reset(new (std::nothrow) float[descriptions.size() + 1]);
    // On failure the effect is marked incomplete and its descriptions dropped, so descriptionAt
    // rejects every index and nothing indexes the missing setting.
    if (!setting) {
        ranOutOfMemory();
        descriptions = {};
        return;
    }
    takeFactorySetting(0);
}

void AudioEffect::takeFactorySetting(std::int32_t factoryProgram) {
    for (std::size_t i = 0; i < descriptions.size(); ++i)
        setting[i] = factoryValue(factoryProgram, static_cast<std::int32_t>(i));
}

const params::Parameter* AudioEffect::descriptionAt(std::int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < descriptions.size()
               ? &descriptions[index]
               : nullptr;
}

float AudioEffect::factoryValue(std::int32_t program, std::int32_t index) const {
    const params::Parameter* parameter = descriptionAt(index);
    if (!parameter) return 0.0f;
    // No factory programs, or a negative program, gives the parameter's initial value.
    if (bank.factory.empty() || program < 0) return parameter->initial;
    const params::FactoryProgram& factory =
        bank.factory[std::min<std::size_t>(std::size_t(program), bank.factory.size() - 1)];
    return static_cast<std::size_t>(index) < factory.values.size() ? factory.values[index]
                                                                   : parameter->initial;
}

float AudioEffect::storedValue(std::int32_t index) const {
    if (!descriptionAt(index)) return 0.0f;
    // Unlike settingValue, this answers with the format's shown values when it has any.
    return shown ? shown->shownValue(index) : setting[index];
}

float AudioEffect::settingValue(std::int32_t index) const {
    return descriptionAt(index) ? setting[index] : 0.0f;
}

// ---- The owner's operations.

void AudioEffect::prepare(float rate, std::int32_t maxBlock) {
    // The displays' rate is set before the hooks; with a rate-reset, the setting becomes program
    // 0's factory values before setProgram(0), so a replaying setProgram plays those.
    showRate(rate);
    setSampleRate(rate);
    setBlockSize(maxBlock);
    if (rateResetsProgram) {
        program = 0;
        takeFactorySetting(0);
        setProgram(0);
    }
}

void AudioEffect::applySetting(std::span<const float> values) {
    // Extra values are ignored; a short span leaves the later parameters as they were.
    const std::size_t count = std::min(values.size(), descriptions.size());
    std::copy_n(values.begin(), count, setting.get());
    replayParameters();
}

void AudioEffect::applyProgram(std::int32_t newProgram, std::span<const float> values) {
    const std::size_t count = std::min(values.size(), descriptions.size());
    std::copy_n(values.begin(), count, setting.get());
    // currentProgram already answers the new program while setProgram runs.
    program = newProgram;
    setProgram(newProgram);
}

void AudioEffect::applyValue(std::int32_t index, float value) {
    if (!descriptionAt(index)) return;
    // Stored before applying, so a later replay plays this value too.
    setting[index] = value;
    setParameter(index, value);
}

void AudioEffect::replayParameters() {
    forEachInReplayOrder([&](std::int32_t index) { setParameter(index, setting[index]); });
}

void AudioEffect::silenceNonFiniteOutputs(float** outputs, std::int32_t frames) {
    sample_guard::silenceNonFinite(outputs, outputCount, frames);
}

// ---- Defaults of the virtual operations.

void AudioEffect::setParameter(std::int32_t index, float value) {
    if (const params::Parameter* parameter = descriptionAt(index); parameter && parameter->apply)
        parameter->apply(*this, value);
}

void AudioEffect::processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) {
    // Without the option nothing is written and the outputs keep what they held.
    if (moduleOptions().hostCompatibility) processIntoClearedOutputs(inputs, outputs, sampleFrames);
}

void AudioEffect::processIntoClearedOutputs(float** inputs, float** outputs,
                                            std::int32_t sampleFrames) {
    if (sampleFrames <= 0) return;
    const int numIn = inputCount;
    const int numOut = outputCount;
    bool inPlace = false;
    // In place means any input buffer is also any output buffer.
    for (int i = 0; i < numIn; ++i)
        for (int o = 0; o < numOut; ++o)
            inPlace = inPlace || inputs[i] == outputs[o];

    // (No effect has more channels than the scratch holds; such a one would be processed
    // without the copy.)
    if (!inPlace || numIn > kScratchChannels || numOut > kScratchChannels) {
        // Not in place: outputs cleared, then process adds into them.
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
    // Stretches of at most kScratchFrames: 600 frames run as 256, 256 and 88.
    for (int done = 0; done < sampleFrames; done += kScratchFrames) {
        const int frames =
            sampleFrames - done < kScratchFrames ? sampleFrames - done : kScratchFrames;
        for (int i = 0; i < numIn; ++i) {
            // Copied before the shared output is cleared below, or the effect would read silence.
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

void AudioEffect::setProgram(std::int32_t) {
    // Where a program is only a number, changing it touches no parameter.
    if (bank.keepValues) replayParameters();
}

void AudioEffect::setSampleRate(float rate) {
    sampleRate = rate;
}
void AudioEffect::setBlockSize(std::int32_t size) {
    blockSize = size;
}
void AudioEffect::suspend() {}
void AudioEffect::resume() {}
void AudioEffect::clearProcessingState() {}
void AudioEffect::reserveForSampleRate(float) {}

// Without descriptions the texts are empty; a description without a text leaves the
// host's buffer as it is. The squeezer's original hosts get no texts.
void AudioEffect::getParameterLabel(std::int32_t index, char* label) {
    // With descriptions, a text is written only when the bank answers texts; otherwise the buffer
    // stays as the host left it.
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
    // Read and reset in one atomic step, so each reported level is answered once and a report
    // racing with the question is either returned or kept for the next.
    return vuLevel.exchange(0.0f, std::memory_order_relaxed);
}
