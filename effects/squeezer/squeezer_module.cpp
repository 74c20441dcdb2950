// The squeezer module: the effect it makes, and how this module's framework texts read.
#include "aeffect.h"
#include "audioeffect.h"
#include "compressor_plugin.h"
#include "module_options.h"

#include <new>

const ModuleOptions& moduleOptions() {
    static constexpr ModuleOptions options{kMinusInfinityLetters, kDefaultUniqueId, false,
                                           kHostCompatibilityByDefault};
    return options;
}

AudioEffect* createEffect() {
    return new (std::nothrow) squeezer::CompressorPlugin();
}
