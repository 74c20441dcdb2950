// An effect that does nothing, built as a legacy module and as an LV2 bundle like the
// plug-ins (both in build/bench, for the benchmark alone): what fx_bench measures of it is
// each format's own cost per processing call (the record's hand-over of changes or LV2's
// check of its control ports, the floating-point mode, the scans of the inputs and
// outputs, the call of the effect).
#include "aeffect.h"
#include "audioeffect.h"
#include "loaded_module.h"
#include "module_options.h"

#include <new>

namespace {

class EmptyEffect final : public AudioEffect {
public:
    EmptyEffect() : AudioEffect(1, 0) {
        setNumInputs(2);
        setNumOutputs(2);
        setUniqueID(0x456D7074); // "Empt"
        canProcessReplacing(true);
    }
    // The outputs keep what they hold: nothing is added, nothing replaced.
    void process(float**, float**, std::int32_t) override {}
    void processReplacing(float**, float**, std::int32_t) override {}
};

} // namespace

const ModuleOptions& moduleOptions() {
    static constexpr ModuleOptions options{kMinusInfinityDegree, kDefaultUniqueId, false,
                                           kHostCompatibilityByDefault};
    return options;
}

AudioEffect* createEffect() {
    return new (std::nothrow) EmptyEffect();
}
