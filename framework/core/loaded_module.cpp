// The loaded module's handle, noted as the module loads, and the release of the C++
// runtime a module carries inside. Linked into every plug-in binary that needs either.
#include "loaded_module.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

void* hInstance = nullptr;

#if defined(FX_OWN_CXX_RUNTIME)
// The module carries its own C++ runtime, which sets aside a pool for exceptions thrown
// when memory runs out (about 71 KB) as the module loads and never gives it back: a host
// that unloads and loads the module again would lose one pool each time. The runtime's
// own release call gives it back as the module is unloaded. (Where the runtime is the
// process's shared one, the sanitizer builds, this would free the process's pool.)
namespace __gnu_cxx {
void __freeres() noexcept;
}
namespace {
__attribute__((destructor)) void releaseRuntimePool() {
    __gnu_cxx::__freeres();
}
} // namespace
#endif

#if defined(_WIN32)
extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE module, DWORD, LPVOID) {
    hInstance = module;
    return 1;
}
#else
namespace {
// The library's own handle, noted when it is loaded as DllEntryPoint does on Windows.
__attribute__((constructor)) void noteModuleHandle() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&noteModuleHandle), &info)) hInstance = info.dli_fbase;
}
} // namespace
#endif
