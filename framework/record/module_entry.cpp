#include "module_entry.h"

#include "audioeffect.h"
#include "legacy_record.h"

#include <new>

AEffect* runMain(HostCallback host) {
    if (!host || host(nullptr, hostVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    AudioEffect* effect = createEffect();
    if (!effect) return nullptr;
    if (!effect->isComplete()) {
        delete effect;
        return nullptr;
    }
    auto* glue = new (std::nothrow) LegacyRecord(effect, host);
    if (!glue) {
        delete effect;
        return nullptr;
    }
    if (!glue->isComplete()) {
        delete glue;
        return nullptr;
    }
    return glue->getEffectRecord();
}

#if defined(FX_MODULE_EXPORTS_MAIN)
// The one export. C++ reserves the name `main` for programs, so the function has
// another name in the source and `main` as its symbol: `_main` on 32-bit Windows, where
// C symbols carry a leading underscore. On Windows the module definition
// (exports.def) exports it, elsewhere its visibility does.
#if defined(_WIN32)
#define FX_EXPORT
#else
#define FX_EXPORT __attribute__((visibility("default")))
#endif
#if defined(_WIN32) && !defined(_WIN64)
#define FX_MAIN_SYMBOL "_main"
#else
#define FX_MAIN_SYMBOL "main"
#endif

extern "C" FX_EXPORT AEffect* FX_CDECL pluginMain(HostCallback host) __asm__(FX_MAIN_SYMBOL);
extern "C" AEffect* FX_CDECL pluginMain(HostCallback host) {
    return runMain(host);
}
#endif
