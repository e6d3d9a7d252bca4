// UTF-8 validation by table lookups, 32 bytes a step: each byte's pair with the byte
// before it is looked up by the high nibble of both and the low nibble of the first,
// and the three results ANDed give the errors that pair shows. Where a continuation
// byte is third or fourth of its sequence, the byte two or three before tells, and must
// agree with the pair tables' "two continuations" bit. The input's end counts as
// followed by a zero byte, so a cut sequence shows as an error.
#include "encoding/unicode_avx2.h"

#ifdef KANJICODE_AVX2

#include <cstring>
#include <immintrin.h>

namespace kanjicode {

namespace {

using W = __m256i;

#define AVX2 __attribute__((target("avx2"), always_inline)) inline

// Error bits. A pair of bytes is in error where all three lookups share a bit.
constexpr char kTooShort = 1 << 0;                    // a lead, then no continuation
constexpr char kTooLong = 1 << 1;                     // ASCII, then a continuation
constexpr char kOverlong3 = 1 << 2;                   // E0 80-9F
constexpr char kTooLarge = 1 << 3;                    // F4 90-BF, F5-FF
constexpr char kSurrogate = 1 << 4;                   // ED A0-BF
constexpr char kOverlong2 = 1 << 5;                   // C0-C1
constexpr char kTooLarge1000 = 1 << 6;                // F5-FF 80-8F
constexpr char kOverlong4 = 1 << 6;                   // F0 80-8F
constexpr char kTwoConts = static_cast<char>(1 << 7); // continuation, then continuation
constexpr char kCarry = kTooShort | kTooLong | kTwoConts;

AVX2 W Table(char a0, char a1, char a2, char a3, char a4, char a5, char a6, char a7, char a8,
             char a9, char a10, char a11, char a12, char a13, char a14, char a15) {
    return _mm256_setr_epi8(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15,
                            a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15);
}

AVX2 W HighNibbles(W v) {
    return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

// The errors of the 32 bytes of input, previous holding the 32 before them.
AVX2 W BlockErrors(W input, W previous) {
    const W joined = _mm256_permute2x128_si256(previous, input, 0x21);
    const W prev1 = _mm256_alignr_epi8(input, joined, 15);
    const W prev2 = _mm256_alignr_epi8(input, joined, 14);
    const W prev3 = _mm256_alignr_epi8(input, joined, 13);

    const W byte1High = _mm256_shuffle_epi8(
        Table(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
              kTwoConts, kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
              kTooShort | kOverlong3 | kSurrogate,
              kTooShort | kTooLarge | kTooLarge1000 | kOverlong4),
        HighNibbles(prev1));
    constexpr char kLarge = kCarry | kTooLarge | kTooLarge1000;
    const W byte1Low = _mm256_shuffle_epi8(
        Table(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
              kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,
              kLarge | kSurrogate, kLarge, kLarge),
        _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)));
    constexpr char kCont = kTooLong | kOverlong2 | kTwoConts;
    const W byte2High = _mm256_shuffle_epi8(
        Table(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
              kTooShort, kCont | kOverlong3 | kTooLarge1000 | kOverlong4,
              kCont | kOverlong3 | kTooLarge, kCont | kSurrogate | kTooLarge,
              kCont | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort),
        HighNibbles(input));
    const W special = _mm256_and_si256(_mm256_and_si256(byte1High, byte1Low), byte2High);

    // Only bytes E0 and above reach 0x80 after this subtraction, F0 and above after that.
    const W third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const W fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const W must23 =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_xor_si256(must23, special);
}

#undef AVX2

} // namespace

__attribute__((target("avx2"))) bool Utf8ValidAvx2(const blocks::Byte* in, std::size_t n,
                                                   bool& multibyte) {
    W errors = _mm256_setzero_si256();
    W previous = _mm256_setzero_si256();
    W high = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const W input = _mm256_loadu_si256(reinterpret_cast<const W*>(in + i));
        high = _mm256_or_si256(high, input);
        errors = _mm256_or_si256(errors, BlockErrors(input, previous));
        previous = input;
    }
    // The rest, and at least one zero byte after it.
    alignas(32) blocks::Byte last[32] = {};
    std::memcpy(last, in + i, n - i);
    const W input = _mm256_load_si256(reinterpret_cast<const W*>(last));
    high = _mm256_or_si256(high, input);
    errors = _mm256_or_si256(errors, BlockErrors(input, previous));
    multibyte = _mm256_movemask_epi8(high) != 0;
    return _mm256_testz_si256(errors, errors) != 0;
}

} // namespace kanjicode

#endif
