// The LV2 plug-in of an effect: one descriptor, whose instances each hold an effect made by
// the module's createEffect and driven through the effect core's operations directly. An
// LV2 host never runs one instance's `run` concurrently with itself or with `activate` and
// `deactivate`, so nothing here crosses threads: no hand-over, no marks. Compiled once per
// plug-in with FX_LV2_URI naming it; the binary exports `lv2_descriptor` only
// (lv2/exports.map). Ports follow lv2_ports.h.
//
// The ports are the setting. At the start of each run the control inputs whose numbers
// changed since the last run give their values (portValue); what plays is a function of
// the ports alone: each parameter's setting rule (gain's lower limit held at the upper
// one) over the values the ports give, whatever order they came in. Of that, only what
// differs from what plays already is applied, in the bank's replay order: a value set
// again restarts nothing. The legacy record's store rules (and trio's refusals while a
// section is off) play no part here.
//
// Instances are prepared at the host's rate and largest block and resumed at once;
// activate puts the processing state back as a new instance has it, with the setting kept,
// and deactivate suspends. Messages an effect shows while it is made (trio's notices) go
// to the host's log where it offers one, else to standard error, never into a window.
//
// extension_data offers the conversions between values and port numbers
// (lv2_numbers_extension.h), for hosts that drive the effect by normalised values.
#include "audioeffect.h"
#include "lv2_numbers_extension.h"
#include "lv2_ports.h"
#include "message_box_sink.h"
#include "process_block.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#ifndef FX_LV2_URI
#error "FX_LV2_URI must name the plug-in"
#endif

namespace {

constexpr std::uint32_t kMaxChannels = 8;
// Where a host leaves an audio port unconnected, processing goes in stretches of this
// many frames through silence or into a discarded buffer.
constexpr std::uint32_t kStretchFrames = 256;
// The longest block the processing entry takes at once (it counts in 32 bits).
constexpr std::uint32_t kLongestBlock = 1u << 30;
// The block size an effect is told where the host names none.
constexpr std::int32_t kDefaultBlockSize = 8192;

struct HostFeatures {
    const LV2_Log_Log* log = nullptr;
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
};

HostFeatures featuresOf(const LV2_Feature* const* features) {
    HostFeatures found;
    for (std::size_t f = 0; features && features[f]; ++f) {
        const char* uri = features[f]->URI;
        void* data = features[f]->data;
        if (!uri || !data) continue;
        if (std::strcmp(uri, LV2_LOG__log) == 0)
            found.log = static_cast<const LV2_Log_Log*>(data);
        else if (std::strcmp(uri, LV2_URID__map) == 0)
            found.map = static_cast<const LV2_URID_Map*>(data);
        else if (std::strcmp(uri, LV2_OPTIONS__options) == 0)
            found.options = static_cast<const LV2_Options_Option*>(data);
    }
    return found;
}

// The largest block the host's options announce, else the default.
std::int32_t blockSizeOf(const HostFeatures& features) {
    if (!features.options || !features.map) return kDefaultBlockSize;
    const LV2_URID maxBlock = features.map->map(features.map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID intType = features.map->map(features.map->handle, LV2_ATOM__Int);
    for (const LV2_Options_Option* option = features.options; option->key != 0; ++option)
        if (option->key == maxBlock && option->type == intType && option->value &&
            option->size == sizeof(std::int32_t)) {
            std::int32_t size = 0;
            std::memcpy(&size, option->value, sizeof size);
            if (size > 0) return size;
        }
    return kDefaultBlockSize;
}

// A message for the host's log, as a note.
struct LogTarget {
    const LV2_Log_Log* log;
    LV2_URID note;
};

void toLog(void* context, const char* caption, const char* text) {
    const auto* target = static_cast<const LogTarget*>(context);
    target->log->printf(target->log->handle, target->note, "[%s] %s\n", caption, text);
}

struct Instance {
    std::unique_ptr<AudioEffect> effect;
    fxlv2::Layout layout;
    bool resumed = false;
    // Whether the effect overwrites its outputs (else it adds into them): fixed when it
    // is made.
    bool replacing = false;
    // The buffer of every port, by index: the audio inputs, then the audio outputs, as
    // the effect takes its channels (it reads the channel pointers, never moves them).
    std::unique_ptr<float*[]> ports;
    // How many audio ports have no buffer.
    std::uint32_t unconnectedAudio = 0;
    // Whether a run hands the effect the ports' buffers as they are: every audio port
    // connected and the effect replacing. Kept by connectPort.
    bool direct = false;
    // Per parameter: the number its port carried at the last run.
    std::unique_ptr<float[]> lastNumbers;
    // Per parameter: the value a new instance holds, which the port's default stands for.
    std::unique_ptr<float[]> freshValues;
    // Per parameter: the value its port gives, and what plays of it in the whole setting.
    std::unique_ptr<float[]> portValues;
    std::unique_ptr<float[]> playing;
    // The parameters in the order their changes are applied.
    std::unique_ptr<std::int32_t[]> order;
    float silence[kStretchFrames] = {};
    float copies[kMaxChannels][kStretchFrames] = {};
    float discarded[kMaxChannels][kStretchFrames] = {};
};

AudioEffect* makeEffect(const HostFeatures& features) {
    LogTarget target{features.log, 0};
    if (features.log && features.map) {
        target.note = features.map->map(features.map->handle, LV2_LOG__Note);
        fxplatform::setMessageSink(toLog, &target);
    } else {
        fxplatform::setMessageSink(nullptr, nullptr);
    }
    AudioEffect* effect = createEffect();
    fxplatform::setMessageSink(nullptr, nullptr);
    if (effect && !effect->isComplete()) {
        delete effect;
        return nullptr;
    }
    return effect;
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*,
                       const LV2_Feature* const* features) {
    if (!(rate > 0.0) || !std::isfinite(rate)) return nullptr;
    const HostFeatures found = featuresOf(features);
    std::unique_ptr<Instance> instance(new (std::nothrow) Instance);
    if (!instance) return nullptr;
    instance->effect.reset(makeEffect(found));
    if (!instance->effect) return nullptr;
    AudioEffect& effect = *instance->effect;
    const fxlv2::Layout layout = fxlv2::layoutOf(effect);
    instance->layout = layout;
    if (layout.audioInputs > kMaxChannels || layout.audioOutputs > kMaxChannels) return nullptr;

    instance->replacing = effect.replaces();
    instance->unconnectedAudio = layout.audioInputs + layout.audioOutputs;
    instance->direct = instance->unconnectedAudio == 0 && instance->replacing;
    const auto parameters = effect.parameterDescriptions();
    const std::size_t controls = layout.controls;
    instance->ports.reset(new (std::nothrow) float* [layout.portCount()] {});
    instance->lastNumbers.reset(new (std::nothrow) float[controls + 1]);
    instance->freshValues.reset(new (std::nothrow) float[controls + 1]);
    instance->portValues.reset(new (std::nothrow) float[controls + 1]);
    instance->playing.reset(new (std::nothrow) float[controls + 1]);
    instance->order.reset(new (std::nothrow) std::int32_t[controls + 1]);
    std::unique_ptr<bool[]> placed(new (std::nothrow) bool[controls + 1]{});
    if (!instance->ports || !instance->lastNumbers || !instance->freshValues ||
        !instance->portValues || !instance->playing || !instance->order || !placed)
        return nullptr;
    // The bank's replay order, then any parameter it leaves out.
    std::uint32_t ordered = 0;
    const auto place = [&](std::int32_t index) {
        if (index < 0 || static_cast<std::uint32_t>(index) >= layout.controls || placed[index])
            return;
        placed[index] = true;
        instance->order[ordered++] = index;
    };
    for (std::int32_t index : effect.programDescription().replayOrder)
        place(index);
    for (std::uint32_t index = 0; index < layout.controls; ++index)
        place(static_cast<std::int32_t>(index));

    effect.prepare(static_cast<float>(rate), blockSizeOf(found));
    // The ports' defaults are the numbers of the values a new instance holds: a port left
    // at its default changes nothing.
    for (std::uint32_t index = 0; index < layout.controls; ++index) {
        const float fresh = effect.settingValue(static_cast<std::int32_t>(index));
        instance->freshValues[index] = fresh;
        instance->portValues[index] = fresh;
        instance->playing[index] = fresh;
        instance->lastNumbers[index] = fxlv2::portNumber(parameters[index], fresh);
        // Until the host connects it, a control input reads its last number.
        instance->ports[layout.firstControl() + index] = &instance->lastNumbers[index];
    }
    effect.resume();
    instance->resumed = true;
    return instance.release();
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data) {
    auto* instance = static_cast<Instance*>(handle);
    if (port >= instance->layout.portCount()) return;
    const fxlv2::Layout& layout = instance->layout;
    float*& buffer = instance->ports[port];
    if (port < layout.firstControl()) {
        instance->unconnectedAudio += (data == nullptr) - (buffer == nullptr);
        instance->direct = instance->unconnectedAudio == 0 && instance->replacing;
    }
    buffer = static_cast<float*>(data);
    // An unconnected control input reads the number it last carried: it changes nothing.
    if (!data && port >= layout.firstControl() && port < layout.levelPort())
        buffer = &instance->lastNumbers[port - layout.firstControl()];
}

// Never while the instance runs: the effect is ours to set up directly.
void activate(LV2_Handle handle) {
    auto* instance = static_cast<Instance*>(handle);
    AudioEffect::BlockScope scope(*instance->effect);
    instance->effect->clearProcessingState();
    if (!instance->resumed) {
        instance->effect->resume();
        instance->resumed = true;
    }
}

void deactivate(LV2_Handle handle) {
    auto* instance = static_cast<Instance*>(handle);
    if (instance->resumed) {
        AudioEffect::BlockScope scope(*instance->effect);
        instance->effect->suspend();
        instance->resumed = false;
    }
}

// Whether a control input carries other bits than at the last run. Most runs change
// nothing, which this one pass in port order finds out; a port that went from 0 to -0,
// or holds NaN, counts as changed, and applyControls ignores both.
bool controlsChanged(const Instance& instance) {
    float* const* ports = instance.ports.get() + instance.layout.firstControl();
    std::uint32_t changed = 0;
    for (std::uint32_t index = 0; index < instance.layout.controls; ++index)
        changed |= std::bit_cast<std::uint32_t>(*ports[index]) ^
                   std::bit_cast<std::uint32_t>(instance.lastNumbers[index]);
    return changed != 0;
}

// The setting the ports give, applied where it differs from what plays.
[[gnu::noinline]] void applyControls(Instance& instance) {
    const std::uint32_t controls = instance.layout.controls;
    float* const* ports = instance.ports.get() + instance.layout.firstControl();
    const auto parameters = instance.effect->parameterDescriptions();
    for (std::uint32_t index = 0; index < controls; ++index) {
        const float number = *ports[index];
        if (std::isnan(number)) continue;
        const bool same = number == instance.lastNumbers[index];
        // The port's own bits, so that the first pass finds it unchanged next time.
        instance.lastNumbers[index] = number;
        if (same) continue;
        instance.portValues[index] =
            fxlv2::portValue(parameters[index], number, instance.freshValues[index]);
    }
    const std::span<const float> setting(instance.portValues.get(), controls);
    AudioEffect::BlockScope scope(*instance.effect);
    for (std::uint32_t k = 0; k < controls; ++k) {
        const std::int32_t index = instance.order[k];
        const float plays = params::playing(parameters[index], setting[index], setting);
        if (std::bit_cast<std::uint32_t>(plays) ==
            std::bit_cast<std::uint32_t>(instance.playing[index]))
            continue;
        instance.playing[index] = plays;
        instance.effect->applyValue(index, plays);
    }
}

// Every run that cannot hand the effect the ports' buffers as they are (an audio port
// unconnected, an effect that only adds into its outputs, a block too long for one call),
// in stretches: an unconnected input is silence, an unconnected output is discarded;
// where outputs are cleared, the inputs are copied first, as a host may process in place.
[[gnu::noinline]] void runInStretches(Instance& instance, std::uint32_t frames) {
    const fxlv2::Layout& layout = instance.layout;
    float* inputs[kMaxChannels] = {};
    float* outputs[kMaxChannels] = {};
    // An effect without processReplacing (a build without the 64-bit hosts' additions)
    // adds into outputs cleared first.
    const bool replacing = instance.replacing;
    const std::uint32_t longest = instance.direct ? kLongestBlock : kStretchFrames;
    std::uint32_t done = 0;
    do {
        const std::uint32_t stretch = std::min(frames - done, longest);
        for (std::uint32_t c = 0; c < layout.audioInputs; ++c) {
            float* port = instance.ports[c];
            if (!port) {
                inputs[c] = instance.silence;
            } else if (replacing) {
                inputs[c] = port + done;
            } else {
                std::memcpy(instance.copies[c], port + done, sizeof(float) * stretch);
                inputs[c] = instance.copies[c];
            }
        }
        for (std::uint32_t c = 0; c < layout.audioOutputs; ++c) {
            float* port = instance.ports[layout.audioInputs + c];
            outputs[c] = port ? port + done : instance.discarded[c];
            if (!replacing) std::memset(outputs[c], 0, sizeof(float) * stretch);
        }
        instance.effect->processBlock(inputs, outputs, static_cast<std::int32_t>(stretch),
                                      replacing);
        done += stretch;
    } while (done < frames);
}

void run(LV2_Handle handle, std::uint32_t frames) {
    Instance& instance = *static_cast<Instance*>(handle);
    const fxlv2::Layout& layout = instance.layout;
    if (controlsChanged(instance)) applyControls(instance);

    if (instance.direct && frames <= kLongestBlock) [[likely]] {
        float** ports = instance.ports.get();
        instance.effect->processBlock(ports, ports + layout.audioInputs,
                                      static_cast<std::int32_t>(frames), true);
    } else {
        runInStretches(instance, frames);
    }

    if (layout.levelOutput)
        if (float* level = instance.ports[layout.levelPort()]) *level = instance.effect->getVu();
}

void cleanup(LV2_Handle handle) {
    delete static_cast<Instance*>(handle);
}

// The numbers extension (lv2_numbers_extension.h): the same conversions that run and the
// description use.
float numberOfValue(LV2_Handle handle, std::uint32_t parameter, float value) {
    const auto* instance = static_cast<const Instance*>(handle);
    if (!instance || parameter >= instance->layout.controls) return 0.0f;
    return fxlv2::portNumber(instance->effect->parameterDescriptions()[parameter], value);
}

float valueOfNumber(LV2_Handle handle, std::uint32_t parameter, float number) {
    const auto* instance = static_cast<const Instance*>(handle);
    if (!instance || parameter >= instance->layout.controls) return 0.0f;
    return fxlv2::portValue(instance->effect->parameterDescriptions()[parameter], number,
                            instance->freshValues[parameter]);
}

float playingValue(LV2_Handle handle, std::uint32_t parameter, const float* values,
                   std::uint32_t count) {
    const auto* instance = static_cast<const Instance*>(handle);
    if (!instance || !values || parameter >= instance->layout.controls || parameter >= count)
        return 0.0f;
    if (count < instance->layout.controls) return values[parameter];
    return params::playing(instance->effect->parameterDescriptions()[parameter], values[parameter],
                           {values, instance->layout.controls});
}

const FxLv2Numbers kNumbers = {numberOfValue, valueOfNumber, playingValue};

const void* extensionData(const char* uri) {
    if (uri && std::strcmp(uri, FXLV2_NUMBERS_URI) == 0) return &kNumbers;
    return nullptr;
}

const LV2_Descriptor kDescriptor = {FX_LV2_URI, instantiate, connectPort, activate,
                                    run,        deactivate,  cleanup,     extensionData};

} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
