/*
 * Turns the words after `process` into a ProcessOptions, then checks them against the loaded
 * plug-in. parseProcessOptions reads the arguments in order through ArgumentReader. It hands each
 * option to takeOption, whose parsers range-check the value and throw UsageError on anything
 * outside the range, and keeps every other word as one of the three positional paths. Once the
 * plug-in is open, checkAgainstPlugin or checkAgainstLv2Plugin compares program, parameter indices
 * and output count with what the plug-in reports, so parsing comes first and those checks only
 * after loading.
 */
#include "process_options.h"

#include "argument_reader.h"
#include "number_parsing.h"
#include "usage_error.h"

#include <cmath>
#include <stdexcept>

namespace {

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

ParameterSetting parseParameter(const std::string& text) {
    const auto equals = text.find('=');
    // The message is built up front because both a missing '=' and an unparsable side end in it:
    // '3:0.5' fails at the find, '3=x' at parseNumber.
    const std::string malformed =
        "--param wants INDEX=VALUE, e.g. --param 3=0.5, not " + quoted(text);
    if (equals == std::string::npos) throw UsageError(malformed);
    const auto index = parseInteger(std::string_view(text).substr(0, equals));
    const auto value = parseNumber(std::string_view(text).substr(equals + 1));
    if (!index || !value) throw UsageError(malformed);
    // The upper bound keeps the cast to int below in range; whether the index exists is left to
    // checkParametersAndOutputs once the plug-in is known.
    if (*index < 0 || *index > 1'000'000'000)
        throw UsageError("--param " + text + ": no parameter has index " + std::to_string(*index));
    // isfinite rejects NaN, which would otherwise pass both comparisons, since every comparison
    // with NaN is false.
    if (!std::isfinite(*value) || *value < 0.0 || *value > 1.0)
        throw UsageError("--param " + text + ": a parameter value lies between 0 and 1");
    return {static_cast<int>(*index), static_cast<float>(*value)};
}

double parseRate(const std::string& text) {
    const auto rate = parseNumber(text);
    // The isfinite test and the 1e9 ceiling keep the rate finite and positive; hostSettings later
    // narrows it to float.
    if (!rate || !std::isfinite(*rate) || *rate <= 0.0 || *rate > 1e9)
        throw UsageError("--rate wants a sample rate in hertz above 0, not " + quoted(text));
    return *rate;
}

int parseBlockSize(const std::string& text) {
    const auto size = parseInteger(text);
    if (!size || *size < 1 || *size > kMaxBlockSize)
        throw UsageError("--block wants a whole number of frames from 1 to " +
                         std::to_string(kMaxBlockSize) + ", not " + quoted(text));
    return static_cast<int>(*size);
}

int parseProgram(const std::string& text) {
    const auto program = parseInteger(text);
    // The same bound as parameter indices, so static_cast<int> cannot overflow; whether the
    // program exists is checked against the plug-in later.
    if (!program || *program < 0 || *program > 1'000'000'000)
        throw UsageError("--program wants a program number from 0, not " + quoted(text));
    return static_cast<int>(*program);
}

double parseTail(const std::string& text) {
    const auto seconds = parseNumber(text);
    // Zero is accepted, meaning no tail, unlike --rate, which must be above 0.
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0.0 || *seconds > kLongestTail)
        throw UsageError("--tail wants a number of seconds from 0 to " +
                         std::to_string(static_cast<int>(kLongestTail)) + " (a day), not " +
                         quoted(text));
    return *seconds;
}

void takeOption(ArgumentReader& reader, const Argument& option, ProcessOptions& options) {
    const std::string& name = option.optionName;
    // Help is only recorded, so the options after it are still parsed and a bad one still throws
    // before help is shown.
    if (name == "--help" || name == "-h") {
        options.helpRequested = true;
    } else if (name == "--replacing") {
        ArgumentReader::expectNoValue(option);
        options.replacing = true;
    } else if (name == "--param") {
        // Repeated --param options all accumulate in order, even for the same index, whereas a
        // repeated --program, --rate, --block or --tail keeps only the last value.
        options.parameters.push_back(parseParameter(reader.valueOf(option)));
    } else if (name == "--program") {
        options.program = parseProgram(reader.valueOf(option));
    } else if (name == "--rate") {
        options.sampleRate = parseRate(reader.valueOf(option));
    } else if (name == "--block") {
        options.blockSize = parseBlockSize(reader.valueOf(option));
    } else if (name == "--tail") {
        options.tailSeconds = parseTail(reader.valueOf(option));
    } else {
        throw UsageError("process: unknown option " + quoted(name));
    }
}

} // namespace

ProcessOptions parseProcessOptions(const std::vector<std::string>& arguments) {
    ProcessOptions options;
    std::vector<std::string> positional;
    ArgumentReader reader(arguments);
    while (const auto argument = reader.next()) {
        if (argument->isOption)
            takeOption(reader, *argument, options);
        else
            positional.push_back(argument->text);
    }
    // Help returns before the positional count is checked, so `process --help` needs no paths.
    if (options.helpRequested) return options;
    if (positional.size() < 3)
        throw UsageError("process needs PLUGIN IN OUT (fxhost --help shows the usage)");
    if (positional.size() > 3)
        throw UsageError("process: unexpected argument " + quoted(positional[3]));
    options.pluginPath = positional[0];
    options.inputPath = positional[1];
    options.outputPath = positional[2];
    return options;
}

namespace {

// Shared by both plug-in kinds: each requested index must be below the plug-in's count. With 4
// parameters, --param 4=0.1 fails and the message names 0 to 3. Having no outputs is a
// runtime_error rather than a UsageError, because no option can change it.
void checkParametersAndOutputs(const ProcessOptions& options, int parameters, int outputs) {
    for (const auto& p : options.parameters)
        if (p.index >= parameters)
            throw UsageError("--param " + std::to_string(p.index) + ": the plug-in has " +
                             (parameters > 0 ? "parameters 0 to " + std::to_string(parameters - 1)
                                             : std::string("no parameters")));
    if (outputs < 1) throw std::runtime_error("the plug-in has no outputs to record");
}

} // namespace

void checkAgainstPlugin(const ProcessOptions& options, const fxhost::Plugin& plugin) {
    const int programs = plugin.numPrograms();
    // A program is checked only when one was given; with 0 programs, any --program fails.
    if (options.program && *options.program >= programs)
        throw UsageError("--program " + std::to_string(*options.program) + ": the plug-in has " +
                         (programs > 0 ? "programs 0 to " + std::to_string(programs - 1)
                                       : std::string("no programs")));
    if (options.replacing && !plugin.canReplace())
        throw UsageError("--replacing: the plug-in does not offer processReplacing (its flags "
                         "lack canReplacing)");
    checkParametersAndOutputs(options, plugin.numParams(), plugin.numOutputs());
}

void checkAgainstLv2Plugin(const ProcessOptions& options, fxhost::EffectInstance& effect) {
    // Any --program is refused for LV2, even 0.
    if (options.program)
        throw UsageError("--program: an LV2 plug-in has no programs (its bundle holds presets, "
                         "which set its controls)");
    checkParametersAndOutputs(options, effect.numParams(), effect.numOutputs());
}
