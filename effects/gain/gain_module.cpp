// The gain module: the effect it makes, and how this module's framework texts read.
#include "adualflanger.h"
#include "aeffect.h"
#include "audioeffect.h"
#include "module_options.h"

#include <new>

const ModuleOptions& moduleOptions() {
    static constexpr ModuleOptions options{kMinusInfinityDegree, 0x516D5478, true,
                                           kHostCompatibilityByDefault};
    return options;
}

AudioEffect* createEffect() {
    return new (std::nothrow) gain::ADualFlanger();
}
