// The pulsar module: the effect it makes, and how this module's framework texts read.
#include "aeffect.h"
#include "audioeffect.h"
#include "module_options.h"
#include "zivadov.h"

#include <new>

const ModuleOptions& moduleOptions() {
    static constexpr ModuleOptions options{kMinusInfinityDegree, kDefaultUniqueId, false,
                                           kHostCompatibilityByDefault};
    return options;
}

AudioEffect* createEffect() {
    return new (std::nothrow) pulsar::Zivadov();
}
