// The module entry of a legacy plug-in library: the steps of `main`.
//
// Each plug-in module supplies `createEffect` (audioeffect.h), `moduleOptions`
// (module_options.h) and `createEditor` (aeffeditor.h; no_editor.cpp where it has none),
// and links module_entry.cpp, which defines the exported `main`, and loaded_module.cpp.
#pragma once

#include "aeffect.h"

// The steps of `main`, without the export: asks the host for its version, creates the
// effect and its glue, and returns the record; null where the host gave no version or
// an allocation failed. A failed allocation fails this instantiation only: the next one
// starts afresh, and instantiations on other threads never see it.
AEffect* runMain(HostCallback host);
