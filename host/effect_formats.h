// Inside the host library: what the two formats' instances (legacy_instance.cpp,
// lv2_instance.cpp) share, and how effect_instance.cpp opens each.
#pragma once

#include "effect_instance.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace fxhost::detail {

// What an LV2 source names (see isLv2Source): a bundle folder (one that may not exist, by
// its name ending in ".lv2"), or a plug-in's URI.
enum class Lv2Source { None, Bundle, Uri };
Lv2Source lv2SourceKind(const std::string& source);

std::unique_ptr<EffectInstance> openLegacyEffect(const std::string& path,
                                                 const InstanceOptions& options);
// Only in builds with LV2 (FX_HOST_LV2).
std::unique_ptr<EffectInstance> openLv2Effect(const std::string& source,
                                              const InstanceOptions& options);

// The channels of one process() call as an effect may be handed them: silence where the
// caller gave no input, a buffer to discard into where it gave no output, and a call
// longer than the longest block the effect was told of cut into blocks of that length.
// Everything is made with the instance: processing allocates nothing.
class BlockChannels {
public:
    BlockChannels(int inputs, int outputs, int maxBlockFrames)
        : longest(std::max(maxBlockFrames, 1)), silence(static_cast<std::size_t>(longest), 0.0f),
          discarded(static_cast<std::size_t>(std::max(outputs, 0)),
                    std::vector<float>(static_cast<std::size_t>(longest))),
          in(static_cast<std::size_t>(std::max(inputs, 0))),
          out(static_cast<std::size_t>(std::max(outputs, 0))) {}

    int maxBlockFrames() const { return longest; }

    // Calls block(inputs, outputs, frames) once per block, at least once (a call of no
    // frames, or fewer than none, is one block of 0 frames).
    template <class Block>
    void forEachBlock(float** inputs, float** outputs, int frames, Block block) {
        int done = 0;
        do {
            const int n = std::min(std::max(frames - done, 0), longest);
            for (std::size_t c = 0; c < in.size(); ++c)
                in[c] = inputs && inputs[c] ? inputs[c] + done : silence.data();
            for (std::size_t c = 0; c < out.size(); ++c)
                out[c] = outputs && outputs[c] ? outputs[c] + done : discarded[c].data();
            block(in.data(), out.data(), n);
            done += n;
        } while (done < frames);
    }

private:
    int longest;
    std::vector<float> silence;
    std::vector<std::vector<float>> discarded;
    std::vector<float*> in;
    std::vector<float*> out;
};

} // namespace fxhost::detail
