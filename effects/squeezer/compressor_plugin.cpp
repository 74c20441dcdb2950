#include "compressor_plugin.h"

namespace squeezer {

CompressorPlugin::CompressorPlugin() : Compressor() {
    setUniqueID(kUniqueId);
    // Formats make the editor when their host asks for it (createEditor), never here: the
    // audio binaries need no window system.
    offerEditor(true);
}

} // namespace squeezer
