// The AVX-512 the wide paths of the kanji code unit and of the line list are written for:
// BW, VL, VBMI and VBMI2, with BMI2 and POPCNT. Header-only, so that the kanji code unit,
// which links nothing of the platform, can use it too.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define PLATFORM_AVX512                                                                            \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))

namespace platform {

// Whether this processor has what PLATFORM_AVX512 compiles for.
inline bool HasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

} // namespace platform
#endif
