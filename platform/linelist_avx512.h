// Line ends made CR LF 32 bytes a step with AVX-512 (linelist_avx512.cpp), for processors
// with AVX-512 BW, VL, VBMI and VBMI2 and BMI2. Private to the line list; it asks
// UseAvx512LineEnds first, which tests turn off to reach the other path.
#pragma once

#include <cstddef>

namespace platform {

#if defined(__x86_64__)
#define PLATFORM_LINE_ENDS_AVX512 1
extern bool UseAvx512LineEnds;

// The line ends of data[from, stop) that are not CR LF: its lone CRs and lone LFs.
std::size_t LoneLineEndsAvx512(const char* data, std::size_t from, std::size_t stop);
// Moves data[from, stop) up to end `longer` bytes later, each lone CR or LF made CR LF,
// where longer is what LoneLineEndsAvx512 counts; fills from the back, so the bytes in
// [stop, stop + longer) must be free.
void ExpandLineEndsAvx512(char* data, std::size_t from, std::size_t stop, std::size_t longer);
#endif

} // namespace platform
