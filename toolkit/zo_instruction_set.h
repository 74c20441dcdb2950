// Work that a block does ahead of the sample loop, or a whole sample loop, compiled a
// second time for processors with AVX2 (wider registers: two samples' pairs in one). The AVX2
// target brings no fused multiply-add, so every result is the one the baseline code computes; the
// baseline build stays for other processors and other architectures.
#pragma once

// Not in the Windows builds: there the compiler does not keep the stack aligned for the
// 32-byte spills that AVX2 code may make, and their DLLs, checked against the Linux build
// bit for bit, then show that the baseline code computes what the AVX2 code does.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(_WIN32)
#define ZO_HAS_AVX2_LOOPS 1
#define ZO_AVX2_LOOP [[gnu::target("avx2")]]
// The same for a function whose every call is inlined into it: an effect's sample loop,
// written once, compiled for AVX2 together with the blocks' steps it runs (their VEX
// forms take three operands and spare the register copies of the baseline forms).
#define ZO_AVX2_WHOLE_LOOP [[gnu::target("avx2"), gnu::flatten]]
#else
#define ZO_HAS_AVX2_LOOPS 0
#define ZO_AVX2_LOOP
#define ZO_AVX2_WHOLE_LOOP
#endif

namespace zo {

// Whether this processor runs AVX2: asked once, the first time (blocks ask when they are
// built, so a sample loop only reads the answer).
inline bool runsAvx2() {
#if ZO_HAS_AVX2_LOOPS
    static const bool runs = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return runs;
#else
    return false;
#endif
}

} // namespace zo
