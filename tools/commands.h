// The commands of fxhost. Each takes the arguments after its name, prints its results to
// stdout and throws UsageError or another exception on failure. Returns the exit code.
#pragma once

#include "audio_files.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Arguments = std::vector<std::string>;

int runInfo(const Arguments& arguments);
int runProcess(const Arguments& arguments);
int runSignal(const Arguments& arguments);
int runEditor(const Arguments& arguments);

// How OUT will be written (see outputLayoutFor), once it is clear that the format can hold
// the result and its disk has room for it. Removes what killed runs left of OUT and says
// so on stderr. Throws, naming the reason, when OUT cannot be written.
OutputLayout planOutput(const std::string& path, int channels, int sampleRate,
                        std::optional<std::int64_t> frames, WavContainer wav);

// The usage text of fxhost, all commands.
extern const char* const kUsage;
