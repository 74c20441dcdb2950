#pragma once

#include "plugin_host.h"

// The name a plug-in module goes by: its file name without folder and extension.
using fxhost::moduleName;
