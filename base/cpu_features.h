// What the processor offers the wide paths. Header-only: the kanji code unit links nothing.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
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

inline bool HasAvx2() {
    __builtin_cpu_init();
    return HasSse4() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
}

} // namespace base
#endif
