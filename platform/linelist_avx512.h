// Line ends made CR LF 32 bytes a step with AVX-512 (linelist_avx512.cpp), for processors
// with AVX-512 BW, VL, VBMI and VBMI2 and BMI2, and the tables by tier (base/simd_tier.h)
// the line list reads them through: null where a tier has none. Private to the line list.
#pragma once

#include "base/simd_tier.h"

#include <cstddef>

namespace platform {

#if defined(__x86_64__)
// The line ends of data[from, stop) that are not CR LF: its lone CRs and lone LFs.
std::size_t LoneLineEndsAvx512(const char* data, std::size_t from, std::size_t stop);
// Moves data[from, stop) up to end `longer` bytes later, each lone CR or LF made CR LF,
// where longer is what LoneLineEndsAvx512 counts; fills from the back, so the bytes in
// [stop, stop + longer) must be free.
void ExpandLineEndsAvx512(char* data, std::size_t from, std::size_t stop, std::size_t longer);
#endif

using LoneLineEndsKernel = std::size_t (*)(const char*, std::size_t, std::size_t);
using ExpandLineEndsKernel = void (*)(char*, std::size_t, std::size_t, std::size_t);

// In the order of base::SimdTier: scalar, sse4, avx2, avx512, neon.
#if defined(__x86_64__)
inline constexpr base::SimdTable<LoneLineEndsKernel> kLoneLineEnds = {nullptr, nullptr, nullptr,
                                                                      LoneLineEndsAvx512, nullptr};
inline constexpr base::SimdTable<ExpandLineEndsKernel> kExpandLineEnds = {
    nullptr, nullptr, nullptr, ExpandLineEndsAvx512, nullptr};
#else
inline constexpr base::SimdTable<LoneLineEndsKernel> kLoneLineEnds = {};
inline constexpr base::SimdTable<ExpandLineEndsKernel> kExpandLineEnds = {};
#endif

} // namespace platform
