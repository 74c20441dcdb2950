/* The conversion between a parameter's normalised value (0..1, what the legacy record's
 * setParameter takes) and the number its LV2 control port carries, offered by the
 * plug-ins of this suite through extension_data(FXLV2_NUMBERS_URI). A host that drives
 * a plug-in both ways (ours, host/effect_instance.h) sets the port to exactly the number
 * of a value, and reads back the value the plug-in takes for the port's number, instead
 * of guessing from the port's range; hosts that do not ask are unaffected.
 *
 * The functions may be called from any thread, also while the instance runs; they read
 * only what the plug-in's descriptions fix. `parameter` counts the control inputs in
 * port order (parameter 0 is the first control input); one past the last gives 0. Any
 * float is taken: a number comes back finite. Plain C, so any host can include it. */
#ifndef FXLV2_NUMBERS_EXTENSION_H
#define FXLV2_NUMBERS_EXTENSION_H

#include <lv2/core/lv2.h>

#include <stdint.h>

#define FXLV2_NUMBERS_URI "urn:fxsuite:lv2:numbers"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FxLv2Numbers {
    /* The number the parameter's port carries for the normalised value. */
    float (*portNumber)(LV2_Handle instance, uint32_t parameter, float value);
    /* The normalised value the plug-in takes for the port's number. */
    float (*portValue)(LV2_Handle instance, uint32_t parameter, float number);
    /* What plays of the parameter's value in a whole setting: `values` holds `count`
     * normalised values, one per parameter, as the ports give them (a rule may relate
     * two parameters: gain's lower limit plays at most the upper one). */
    float (*playingValue)(LV2_Handle instance, uint32_t parameter, const float* values,
                          uint32_t count);
} FxLv2Numbers;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* FXLV2_NUMBERS_EXTENSION_H */
