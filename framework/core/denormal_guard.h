// Subnormal floats cost some processors a hundred times the work of normal ones, and a
// decaying echo passes through them on its way to silence. Every processing call runs
// under this guard, which turns on flush-to-zero (and on x86, denormals-are-zero) for the
// call and gives the caller back its own floating-point mode afterwards.
//
// Writing the mode register is far dearer than reading it, and most hosts call every
// block in the same mode, so the guard writes only where the mode is not already right.
#pragma once

#include <cstdint>

#if defined(__SSE__) || defined(_M_X64) || defined(__x86_64__)
#include <xmmintrin.h>

namespace fpmode {
using Word = unsigned;
// Flush-to-zero and denormals-are-zero in MXCSR.
inline constexpr Word kFlushBits = 0x8000 | 0x0040;
inline Word read() {
    return _mm_getcsr();
}
inline void write(Word mode) {
    _mm_setcsr(mode);
}
} // namespace fpmode

#elif defined(__aarch64__)

namespace fpmode {
using Word = std::uint64_t;
// FZ in FPCR: subnormal inputs and results of single and double precision are zero.
inline constexpr Word kFlushBits = Word{1} << 24;
inline Word read() {
    Word mode;
    asm volatile("mrs %0, fpcr" : "=r"(mode));
    return mode;
}
inline void write(Word mode) {
    asm volatile("msr fpcr, %0" : : "r"(mode));
}
} // namespace fpmode

#else
#error "the processing paths need a flush-to-zero mode: x86 SSE or aarch64"
#endif

class DenormalGuard {
public:
    DenormalGuard() : saved(fpmode::read()) {
        if ((saved & fpmode::kFlushBits) != fpmode::kFlushBits)
            fpmode::write(saved | fpmode::kFlushBits);
    }
    ~DenormalGuard() {
        if ((saved & fpmode::kFlushBits) != fpmode::kFlushBits) fpmode::write(saved);
    }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    fpmode::Word saved;
};
