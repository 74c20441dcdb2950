// The swirl module: the effect it makes, and how this module's framework texts read.
#include "aeffect.h"
#include "audioeffect.h"
#include "aum.h"
#include "module_options.h"

#include <new>

const ModuleOptions& moduleOptions() {
    static constexpr ModuleOptions options{kMinusInfinityDegree, kDefaultUniqueId, false,
                                           kHostCompatibilityByDefault};
    return options;
}

AudioEffect* createEffect() {
    return new (std::nothrow) swirl::AUM();
}
