// What every plug-in library has as a loaded module, in any format: its handle, for an
// editor that loads its pictures from it.
#pragma once

// The handle of the loaded module (the platform's module handle on Windows, the
// library's load address elsewhere).
extern void* hInstance;
