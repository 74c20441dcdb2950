// The jetstream module: the effect it makes, and how this module's framework texts read.
#include "aeffect.h"
#include "audioeffect.h"
#include "module_options.h"
#include "zo_flanger.h"

#include <new>

const ModuleOptions& moduleOptions() {
    static constexpr ModuleOptions options{kMinusInfinityDoubleDegree, kDefaultUniqueId, true,
                                           kHostCompatibilityByDefault};
    return options;
}

AudioEffect* createEffect() {
    return new (std::nothrow) jetstream::ZoFlanger();
}
