/*
 * Runs an effect one block at a time and adds up how long its processing calls take. processBlock
 * first lets the subclass prepare the outputs, then times only its process call. PluginSession
 * configures a legacy module in its constructor and suspends and closes it once, from finish() or
 * the destructor. InstanceSession only sets the parameters on an instance that is already running.
 */
#include "offline_render.h"

#include <chrono>

void RenderSession::processBlock(fxhost::AudioBuffers& inputs, fxhost::AudioBuffers& outputs,
                                 int frames) {
    prepareOutputs(outputs);
    const auto start = std::chrono::steady_clock::now();
    process(inputs, outputs, frames);
    // The clearing done by prepareOutputs is left out of the timing, so secondsInPlugin counts
    // only the effect's own work.
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    processingSeconds += spent.count();
}

PluginSession::PluginSession(fxhost::Plugin& plugin, const HostSettings& settings)
    : plugin(plugin), replacing(settings.replacing) {
    plugin.open();
    plugin.setSampleRate(settings.sampleRate);
    plugin.setBlockSize(settings.blockSize);
    // Selecting the program after the rate, as hosts do when they restore a session,
    // lets effects that work out their timing from the rate do so at this one.
    plugin.setProgram(settings.program.value_or(plugin.program()));
    for (const auto& p : settings.parameters)
        plugin.setParameter(p.index, p.value);
    plugin.resume();
}

PluginSession::~PluginSession() {
    finish();
}

void PluginSession::process(fxhost::AudioBuffers& inputs, fxhost::AudioBuffers& outputs,
                            int frames) {
    if (replacing)
        plugin.processReplacing(inputs, outputs, frames);
    else
        plugin.process(inputs, outputs, frames);
}

void PluginSession::finish() {
    // The flag keeps the destructor from suspending and closing a second time after an explicit
    // finish().
    if (finished) return;
    finished = true;
    plugin.suspend();
    plugin.close();
}

InstanceSession::InstanceSession(fxhost::EffectInstance& effect, const HostSettings& settings)
    : effect(effect) {
    for (const auto& p : settings.parameters)
        effect.setParameter(p.index, p.value);
}

void InstanceSession::process(fxhost::AudioBuffers& inputs, fxhost::AudioBuffers& outputs,
                              int frames) {
    effect.process(inputs, outputs, frames);
}
