// jetstream's two flanging voices as locals of its sample loop, voice A in lane 0 and
// voice B in lane 1: each a modulated delay line fed by its input plus its own fed-back
// output, through a low-pass inside the loop.
#pragma once

#include "zo_delay_line.h"
#include "zo_filters.h"
#include "zo_pair.h"

namespace jetstream {

struct FlangingVoices {
    zo::ZoModDelayLine::ModCursorPair lines;
    zo::ZoOnePole::KernelPair loopFilter;
    zo::Pair feedback;
    zo::Pair out; // each voice's last output: mixed, and fed back into the voice

    // One sample through both voices, at the delays worked out for it.
    zo::Pair step(zo::Pair x, const zo::ZoModDelayLine::DelayPair& delays) {
        const zo::RoundedPair s = zo::rounded(x + feedback * out);
        // Silence stops a voice: no tick, and nothing decays into subnormal numbers.
        const zo::PairMask quiet = zo::magnitude(s.wide) <= zo::both(1e-8f);
        if (!zo::anyLane(quiet)) [[likely]] {
            out = lines.tickInterpolated(loopFilter.oneStage(s), delays);
        } else { // a voice falling silent, silent, or starting again
            const zo::PairMask sounding = ~quiet;
            out = lines.tickInterpolatedWhere(sounding, loopFilter.oneStageWhere(sounding, s.wide),
                                              delays);
        }
        return out;
    }
};

} // namespace jetstream
