// fxhost-win record: the record's layout as a host of this pointer size finds it in a
// loaded DLL. The compile-time checks of aeffect.h hold for our own headers; this reads
// the bytes the DLL actually handed over, at the offsets written out here once more
// (independently of the struct), and checks each field by what it must hold: the magic,
// entry points inside the DLL that answer when called through their slots with the
// calling convention of the target, the counts and flags the host library reads, and the
// zeroed spare bytes that end the record at its size.
#include "record_check_win.h"

#include "aeffect.h"
#include "plugin_host.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace fxcheck {

namespace {

constexpr bool kPointers64 = sizeof(void*) == 8;

// Where hosts read each field: 32-bit offset, 64-bit offset.
// clang-format off
struct Place { const char* name; int offset32, offset64; };
constexpr Place kMagic{"magic", 0, 0};
constexpr Place kDispatcher{"dispatcher", 4, 8};
constexpr Place kProcess{"process", 8, 16};
constexpr Place kSetParameter{"setParameter", 12, 24};
constexpr Place kGetParameter{"getParameter", 16, 32};
constexpr Place kNumPrograms{"numPrograms", 20, 40};
constexpr Place kNumParams{"numParams", 24, 44};
constexpr Place kNumInputs{"numInputs", 28, 48};
constexpr Place kNumOutputs{"numOutputs", 32, 52};
constexpr Place kFlags{"flags", 36, 56};
constexpr Place kInitialDelay{"initialDelay", 48, 80};
constexpr Place kObject{"object", 64, 96};
constexpr Place kUniqueId{"uniqueID", 72, 112};
constexpr Place kVersion{"version", 76, 116};
constexpr Place kProcessReplacing{"processReplacing", 80, 120};
constexpr Place kSpare{"spare", 84, 128};
constexpr int kRecordSize32 = 144, kRecordSize64 = 192;
// clang-format on

int offsetOf(const Place& place) {
    return kPointers64 ? place.offset64 : place.offset32;
}

class RawRecord {
public:
    explicit RawRecord(const AEffect& record) : bytes(reinterpret_cast<const char*>(&record)) {}
    std::int32_t int32(const Place& place) const {
        std::int32_t value;
        std::memcpy(&value, bytes + offsetOf(place), sizeof value);
        return value;
    }
    template <class Pointer> Pointer pointer(const Place& place) const {
        Pointer value;
        std::memcpy(&value, bytes + offsetOf(place), sizeof value);
        return value;
    }
    const char* at(int offset) const { return bytes + offset; }

private:
    const char* bytes;
};

int failures = 0;

void fail(const std::string& what) {
    std::fprintf(stderr, "FAIL: record: %s\n", what.c_str());
    ++failures;
}

HMODULE moduleAt(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module))
        return nullptr;
    return module;
}

// The entry point in this slot lies in the plug-in's DLL (not in this program, not
// nowhere).
void checkEntry(const RawRecord& raw, const Place& place, HMODULE dll, bool mayBeNull = false) {
    const void* entry = raw.pointer<const void*>(place);
    if (!entry) {
        if (!mayBeNull) fail(std::string(place.name) + " is empty");
        return;
    }
    if (!dll || moduleAt(entry) != dll)
        fail(std::string(place.name) + " does not point into the plug-in's DLL");
}

void checkInt(const RawRecord& raw, const Place& place, std::int32_t expected) {
    const std::int32_t value = raw.int32(place);
    if (value != expected)
        fail(std::string(place.name) + " at offset " + std::to_string(offsetOf(place)) + " is " +
             std::to_string(value) + ", the host library reads " + std::to_string(expected));
}

} // namespace

int recordCommand(int argc, char** argv) {
    if (argc != 1) return 2;
    std::unique_ptr<fxhost::Plugin> plugin;
    try {
        plugin = fxhost::Plugin::load(argv[0]);
    } catch (const fxhost::LoadError& e) {
        std::fprintf(stderr, "fxhost-win: %s\n", e.what());
        return 1;
    }
    AEffect* effect = &plugin->record();
    const RawRecord raw(*effect);
    const int size = kPointers64 ? kRecordSize64 : kRecordSize32;

    if (raw.int32(kMagic) != kEffectMagic) fail("no magic at offset 0");
    const void* dispatcherAddress = raw.pointer<const void*>(kDispatcher);
    const HMODULE dll = dispatcherAddress ? moduleAt(dispatcherAddress) : nullptr;
    char dllPath[MAX_PATH] = {};
    if (!dll || dll == GetModuleHandleA(nullptr) ||
        !GetModuleFileNameA(dll, dllPath, sizeof dllPath))
        fail("the dispatcher is not in a DLL");
    checkEntry(raw, kDispatcher, dll);
    checkEntry(raw, kProcess, dll);
    checkEntry(raw, kSetParameter, dll);
    checkEntry(raw, kGetParameter, dll);
    checkEntry(raw, kProcessReplacing, dll, !(plugin->flags() & flagCanReplacing));
    if (!raw.pointer<const void*>(kObject)) fail("object is empty");
    checkInt(raw, kNumPrograms, plugin->numPrograms());
    checkInt(raw, kNumParams, plugin->numParams());
    checkInt(raw, kNumInputs, plugin->numInputs());
    checkInt(raw, kNumOutputs, plugin->numOutputs());
    checkInt(raw, kFlags, plugin->flags());
    checkInt(raw, kInitialDelay, effect->initialDelay);
    checkInt(raw, kUniqueId, plugin->uniqueId());
    checkInt(raw, kVersion, effect->version);
    for (int offset = offsetOf(kSpare); offset < size; ++offset)
        if (*raw.at(offset) != 0) {
            fail("spare byte at offset " + std::to_string(offset) + " is not zero");
            break;
        }

    // Calls through the slots as read here: a wrong slot or calling convention shows as a
    // wrong answer or a broken stack.
    const auto dispatcher = raw.pointer<DispatcherProc>(kDispatcher);
    const auto setParameter = raw.pointer<SetParameterProc>(kSetParameter);
    const auto getParameter = raw.pointer<GetParameterProc>(kGetParameter);
    const auto process = raw.pointer<ProcessProc>(kProcess);
    if (dispatcher && setParameter && getParameter && process) {
        dispatcher(effect, opSetSampleRate, 0, 0, nullptr, 44100.0f);
        dispatcher(effect, opSetBlockSize, 0, 64, nullptr, 0.0f);
        dispatcher(effect, opSuspendResume, 0, 1, nullptr, 0.0f);
        const int last = raw.int32(kNumPrograms) - 1;
        dispatcher(effect, opSetProgram, 0, last, nullptr, 0.0f);
        if (dispatcher(effect, opGetProgram, 0, 0, nullptr, 0.0f) != last)
            fail("the dispatcher's slot does not keep the program set through it");
        for (int i = 0; i < raw.int32(kNumParams); ++i) {
            setParameter(effect, i, getParameter(effect, i));
            const float value = getParameter(effect, i);
            if (!(value >= 0.0f && value <= 1.0f) || value != plugin->parameter(i))
                fail("getParameter's slot answers parameter " + std::to_string(i) + " wrongly");
        }
        float silence[2][64] = {}, output[2][64] = {};
        float* ins[2] = {silence[0], silence[1]};
        float* outs[2] = {output[0], output[1]};
        if (raw.int32(kNumInputs) <= 2 && raw.int32(kNumOutputs) <= 2)
            process(effect, ins, outs, 64);
    }

    std::printf("record of %s (%s): %d bytes:", dllPath, kPointers64 ? "64-bit" : "32-bit", size);
    for (const Place* place :
         {&kMagic, &kDispatcher, &kProcess, &kSetParameter, &kGetParameter, &kNumPrograms,
          &kNumParams, &kNumInputs, &kNumOutputs, &kFlags, &kInitialDelay, &kObject, &kUniqueId,
          &kVersion, &kProcessReplacing, &kSpare})
        std::printf(" %s@%d", place->name, offsetOf(*place));
    std::printf("; %s\n", failures ? "FAILED" : "every field holds what hosts read there");
    return failures ? 1 : 0;
}

} // namespace fxcheck
