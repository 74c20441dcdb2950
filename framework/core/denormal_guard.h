// Subnormal floats cost some processors a hundred times the work of normal ones, and a
// decaying echo passes through them on its way to silence. Every processing call runs
// under this guard: the call runs in one floating-point mode whatever its caller's, the
// processing mode (rounding to nearest, every exception masked, flush-to-zero and on x86
// denormals-are-zero), and the caller gets its own mode back afterwards, its status flags
// included. So an effect's results never depend on a host's rounding mode or exception
// masks.
//
// On x86 the guard reads the caller's mode into memory, writes the processing mode at
// once and writes the caller's mode back from memory at the end: nothing waits for the
// read, which costs AMD's recent cores about 20 cycles (a write that depended on it would
// wait that long), and nothing looks at the value read before the end. Both writes are
// cheap. On aarch64, where reading the mode is cheap, the guard writes only where the
// caller's mode differs from the processing mode.
#pragma once

#include <cstdint>

#if defined(__SSE__) || defined(_M_X64) || defined(__x86_64__)
#include <xmmintrin.h>

namespace fpmode {
using Word = unsigned;
// Flush-to-zero and denormals-are-zero in MXCSR.
inline constexpr Word kFlushBits = 0x8000 | 0x0040;
// Every exception masked, rounding to nearest, no status flag: the mode a thread starts in.
inline constexpr Word kStartMode = 0x1F80;
inline constexpr Word kProcessingMode = kStartMode | kFlushBits;
inline Word read() {
    return _mm_getcsr();
}
inline void write(Word mode) {
    _mm_setcsr(mode);
}
} // namespace fpmode

class DenormalGuard {
public:
    // The register is read into, and written from, words in memory as the instructions
    // take them, with no copy through another slot between.
    DenormalGuard() {
        asm volatile("stmxcsr %0" : "=m"(saved));
        asm volatile("ldmxcsr %0" : : "m"(kProcessing));
    }
    ~DenormalGuard() { asm volatile("ldmxcsr %0" : : "m"(saved)); }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    static constexpr fpmode::Word kProcessing = fpmode::kProcessingMode;
    fpmode::Word saved;
};

#elif defined(__aarch64__)

namespace fpmode {
using Word = std::uint64_t;
// FZ in FPCR: subnormal inputs and results of single and double precision are zero.
inline constexpr Word kFlushBits = Word{1} << 24;
// No trap enabled, rounding to nearest, no other option: the mode a thread starts in.
inline constexpr Word kStartMode = 0;
inline constexpr Word kProcessingMode = kStartMode | kFlushBits;
inline Word read() {
    Word mode;
    asm volatile("mrs %0, fpcr" : "=r"(mode));
    return mode;
}
inline void write(Word mode) {
    asm volatile("msr fpcr, %0" : : "r"(mode));
}
} // namespace fpmode

class DenormalGuard {
public:
    DenormalGuard() : saved(fpmode::read()) {
        if (saved != fpmode::kProcessingMode) fpmode::write(fpmode::kProcessingMode);
    }
    ~DenormalGuard() {
        if (saved != fpmode::kProcessingMode) fpmode::write(saved);
    }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    fpmode::Word saved;
};

#else
#error "the processing paths need a flush-to-zero mode: x86 SSE or aarch64"
#endif
