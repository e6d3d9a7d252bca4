// What the processor offers the wide paths. Header-only: the kanji code unit links nothing.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

// The AVX-512 the wide paths are written for: BW, VL, VBMI and VBMI2, with BMI2 and POPCNT.
#define BASE_TARGET_AVX512                                                                         \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))

namespace base {

// Whether this processor has what BASE_TARGET_AVX512 compiles for.
inline bool HasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

// SSE4 and AVX2 as Highway compiles its tiers for them: with PCLMUL and AES, and for
// AVX2 also BMI2, FMA and F16C, which the compiler may use in that code.
inline bool HasSse4() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul") &&
           __builtin_cpu_supports("aes");
}

// F16C from CPUID itself: clang's __builtin_cpu_supports has no name for it.
inline bool HasF16c() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
}

inline bool HasAvx2() {
    __builtin_cpu_init();
    return HasSse4() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("fma") && HasF16c();
}

} // namespace base
#endif
