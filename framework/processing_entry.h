// The one way into an effect's processing, for the record's glue and every other plug-in
// format: the changes marked since the last call are applied, the inputs are checked,
// the effect processes, the outputs are checked and a bad block clears the state (see
// AudioEffect). Runs under the denormal guard. Nothing here waits, locks or allocates.
#pragma once

#include "audioeffect.h"

class ProcessingEntry {
public:
    // `replacing`: processReplacing, which overwrites the outputs (silent where another
    // call holds the state); else process, which adds into them. False where another call
    // held the state and nothing was processed.
    static bool run(AudioEffect& effect, float** inputs, float** outputs, std::int32_t frames,
                    bool replacing) {
        return effect.processBlock(inputs, outputs, frames, replacing);
    }

    // Any thread, never waits: the next call of `run` first puts the processing state
    // back as a new instance has it (clearProcessingState), with the parameters, program,
    // rate and block size kept, for formats whose hosts restart an effect without making
    // a new one. The record's glue never asks for it.
    static void clearStateAtNextBlock(AudioEffect& effect) {
        effect.marks.mark(ChangeMarks::kClearState);
    }
};
