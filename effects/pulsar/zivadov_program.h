// One program of the tremolo as the effect keeps it: its name. The values live in the
// framework's bank.
#pragma once

namespace pulsar {

struct ZivadovProgram {
    static constexpr int kNameSize = 36; // 35 characters and the terminator

    char name[kNameSize] = "Default";
};

} // namespace pulsar
