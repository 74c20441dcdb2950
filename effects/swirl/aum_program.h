// One program of swirl: its name. The values live in the framework's bank.
#pragma once

namespace swirl {

struct AUMProgram {
    static constexpr int kNameSize = 24; // 23 characters and the terminator

    char name[kNameSize] = "Vortex Engine";
};

} // namespace swirl
