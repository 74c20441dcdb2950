// One program of the two-tap echo as the effect keeps it: its name. The values are kept
// by the framework's program bank.
#pragma once

namespace twinecho {

struct ADelayProgram {
    static constexpr int kNameSize = 24; // 23 characters and the terminator

    char name[kNameSize] = "Default";
};

} // namespace twinecho
