// UTF-8 validation by the lookups of unicode_utf8_lookup.h, 32 bytes a step. The input's
// end counts as followed by a zero byte, so a cut sequence shows as an error.
//
// Inside the input the bytes one, two and three before each block are loaded from
// memory rather than shifted in from the block before: the shifts all compete for one
// shuffle unit, which the lookups need too. A block of ASCII only needs the block
// before it to end on a whole sequence.
#include "encoding/kanjicode_blocks.h"
#include "encoding/simd_dispatch.h"
#include "encoding/unicode_utf8_lookup.h"

#ifdef KANJICODE_AVX2

#include <cstring>
#include <immintrin.h>

namespace kanjicode {

namespace {

using W = __m256i;

#define AVX2 __attribute__((target("avx2"), always_inline)) inline

using namespace utf8lookup;

// One of the tables in both 128-bit lanes.
AVX2 W Table(const char* table) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table)));
}

AVX2 W HighNibbles(W v) {
    return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

// The errors of the 32 bytes of input, given the bytes one, two and three before each.
AVX2 W BlockErrors(W input, W prev1, W prev2, W prev3) {
    const W byte1High = _mm256_shuffle_epi8(Table(kByte1High), HighNibbles(prev1));
    const W byte1Low =
        _mm256_shuffle_epi8(Table(kByte1Low), _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)));
    const W byte2High = _mm256_shuffle_epi8(Table(kByte2High), HighNibbles(input));
    const W special = _mm256_and_si256(_mm256_and_si256(byte1High, byte1Low), byte2High);

    // Only bytes E0 and above reach 0x80 after this subtraction, F0 and above after that.
    const W third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const W fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const W must23 =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_xor_si256(must23, special);
}

// The same, with the bytes before taken from previous, the 32 bytes before input.
AVX2 W BlockErrors(W input, W previous) {
    const W joined = _mm256_permute2x128_si256(previous, input, 0x21);
    return BlockErrors(input, _mm256_alignr_epi8(input, joined, 15),
                       _mm256_alignr_epi8(input, joined, 14),
                       _mm256_alignr_epi8(input, joined, 13));
}

AVX2 W Load(const blocks::Byte* p) {
    return _mm256_loadu_si256(reinterpret_cast<const W*>(p));
}

// The errors of the 32 bytes at p, which has at least three bytes before it.
AVX2 W ErrorsAt(const blocks::Byte* p) {
    return BlockErrors(Load(p), Load(p - 1), Load(p - 2), Load(p - 3));
}

#undef AVX2

} // namespace

__attribute__((target("avx2"))) bool Utf8ValidAvx2(const blocks::Byte* in, std::size_t n,
                                                   bool& multibyte) {
    W errors = _mm256_setzero_si256();
    W high = _mm256_setzero_si256();
    std::size_t i = 0;
    if (n >= 32) {
        const W input = Load(in);
        high = input;
        errors = BlockErrors(input, _mm256_setzero_si256());
        i = 32;
    }
    // Non-zero where the last three bytes of a block begin a sequence they do not end.
    const W incomplete =
        _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(kIncomplete3),
                         static_cast<char>(kIncomplete2), static_cast<char>(kIncomplete1));
    // Two blocks a step: one test tells whether both are ASCII.
    bool seen = false; // a step with a byte from 0x80
    for (; i + 64 <= n; i += 64) {
        // Long texts outrun the hardware's own prefetch; asking 2 KiB ahead keeps up.
        __builtin_prefetch(in + i + 2048);
        if (_mm256_movemask_epi8(_mm256_or_si256(Load(in + i), Load(in + i + 32))) == 0) {
            errors = _mm256_or_si256(errors, _mm256_subs_epu8(Load(in + i - 32), incomplete));
            continue;
        }
        seen = true;
        errors = _mm256_or_si256(errors, _mm256_or_si256(ErrorsAt(in + i), ErrorsAt(in + i + 32)));
        // Text in another code fails within its first bytes: a page of hundreds of MB
        // need not be read to its end for that.
        if ((i & 4095) == 32 && _mm256_testz_si256(errors, errors) == 0) {
            multibyte = true;
            return false;
        }
    }
    if (i != 0 && i + 32 <= n) {
        high = _mm256_or_si256(high, Load(in + i));
        errors = _mm256_or_si256(errors, ErrorsAt(in + i));
        i += 32;
    }
    const W previous = i == 0 ? _mm256_setzero_si256() : Load(in + i - 32);
    // The rest, and at least one zero byte after it.
    alignas(32) blocks::Byte last[32] = {};
    if (n > i) std::memcpy(last, in + i, n - i); // an empty view may have no data at all
    const W input = _mm256_load_si256(reinterpret_cast<const W*>(last));
    high = _mm256_or_si256(high, input);
    errors = _mm256_or_si256(errors, BlockErrors(input, previous));
    multibyte = seen || _mm256_movemask_epi8(high) != 0;
    return _mm256_testz_si256(errors, errors) != 0;
}

} // namespace kanjicode

#endif
