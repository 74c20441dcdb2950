// An effect that does nothing, built as a module like the plug-ins: what fx_bench measures
// of it is the framework's own cost per processing call (the hand-over of changes, the
// floating-point mode, the scans of the inputs and outputs, the record's glue).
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
