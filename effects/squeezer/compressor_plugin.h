// The effect the squeezer module makes: the compressor engine with its identifier, offering
// its bitmap editor (compressor_editor.h), which a format makes when its host asks.
#pragma once

#include "compressor.h"

namespace squeezer {

class CompressorPlugin : public Compressor {
public:
    static constexpr std::int32_t kUniqueId = 0x53514258; // SQBX

    // Main thread.
    CompressorPlugin();
};

} // namespace squeezer
