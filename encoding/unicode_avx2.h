// UTF-8 validation 32 bytes a step, for processors with AVX2 (unicode_avx2.cpp). Private
// to the unit; callers ask blocks::UseAvx2 first.
#pragma once

#include "encoding/kanjicode_blocks.h"

#include <cstddef>

namespace kanjicode {

#ifdef KANJICODE_AVX2
// Whether in[0, n) is valid UTF-8; multibyte tells whether any byte is 0x80 or above.
bool Utf8ValidAvx2(const blocks::Byte* in, std::size_t n, bool& multibyte);
#endif

} // namespace kanjicode
