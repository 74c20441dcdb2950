// What fxhost's commands do before they write an audio file: choose the container, make
// sure the disk can take it, and clear away what killed runs left of it.
#include "commands.h"

#include "pending_output.h"

#include <cstdio>

OutputLayout planOutput(const std::string& path, int channels, int sampleRate,
                        std::optional<std::int64_t> frames, WavContainer wav) {
    const OutputLayout layout = outputLayoutFor(path, channels, sampleRate, frames, wav);
    for (const std::string& leftOver : removeStaleTemporaries(path))
        std::fprintf(stderr,
                     "fxhost: removed '%s', left behind by an earlier run that was killed\n",
                     leftOver.c_str());
    const auto freeBytes = freeBytesFor(path);
    if (layout.estimatedBytes && freeBytes) requireRoom(path, *layout.estimatedBytes, *freeBytes);
    return layout;
}
