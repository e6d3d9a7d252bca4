// Each step takes 32 bytes and the gaps a lone line end leaves in them: before a lone LF
// goes a CR, after a lone CR an LF. The gaps spread the bytes with one expand; the byte
// each gap takes follows from the byte after it. Pages of LF lines have a line end every
// few dozen bytes, so every step has gaps and none is worth a branch.
#include "platform/linelist_avx512.h"

#include "base/cpu_features.h"

#if defined(__x86_64__)

#include <algorithm>
#include <bit>
#include <cstdint>
#include <immintrin.h>

// GCC 12's AVX-512 intrinsics start their results from an undefined vector, which it
// then warns of wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace platform {

namespace {

#define AVX512 BASE_TARGET_AVX512

// The first count of 32 bytes, the rest zero, and in cr and lf a bit for each of its CRs
// and LFs.
struct Step {
    __m256i bytes;
    std::uint64_t cr;
    std::uint64_t lf;
};

AVX512 inline Step Load(const char* p, std::size_t count) {
    const __mmask32 valid = count >= 32 ? ~__mmask32{0} : (__mmask32{1} << count) - 1;
    Step s;
    s.bytes = _mm256_maskz_loadu_epi8(valid, p);
    s.cr = _mm256_cmpeq_epi8_mask(s.bytes, _mm256_set1_epi8('\r'));
    s.lf = _mm256_cmpeq_epi8_mask(s.bytes, _mm256_set1_epi8('\n'));
    return s;
}

// Bit j: a byte goes in before byte j. crBefore: the byte before the step is a CR of the
// text. A CR pairs with the LF after it; any other line end stands alone.
inline std::uint64_t Gaps(std::uint64_t cr, std::uint64_t lf, bool crBefore, std::size_t count) {
    const std::uint64_t crPrev = (cr << 1) | static_cast<std::uint64_t>(crBefore);
    const std::uint64_t valid = count >= 32 ? 0xFFFFFFFFu : (std::uint64_t{1} << count) - 1;
    return (lf ^ crPrev) & valid;
}

} // namespace

AVX512 std::size_t LoneLineEndsAvx512(const char* data, std::size_t from, std::size_t stop) {
    std::size_t lone = 0;
    bool crBefore = false;
    for (std::size_t i = from; i < stop; i += 32) {
        const std::size_t count = std::min<std::size_t>(stop - i, 32);
        const Step s = Load(data + i, count);
        lone += static_cast<std::size_t>(std::popcount(Gaps(s.cr, s.lf, crBefore, count)));
        crBefore = (s.cr >> (count - 1)) & 1;
    }
    return lone + (crBefore ? 1 : 0); // a CR at the end stands alone
}

AVX512 void ExpandLineEndsAvx512(char* data, std::size_t from, std::size_t stop,
                                 std::size_t longer) {
    std::size_t read = stop;
    std::size_t write = stop + longer;
    if (read > from && data[read - 1] == '\r') data[--write] = '\n';
    constexpr std::uint64_t kOdd = 0xAAAAAAAAAAAAAAAAu;
    constexpr std::uint64_t kEven = 0x5555555555555555u;
    // Byte k: k + 1, the byte after it (the index takes six bits).
    const __m512i next = _mm512_set_epi64(
        0x403F3E3D3C3B3A39, 0x3837363534333231, 0x302F2E2D2C2B2A29, 0x2827262524232221,
        0x201F1E1D1C1B1A19, 0x1817161514131211, 0x100F0E0D0C0B0A09, 0x0807060504030201);
    // Once every gap before `read` is filled, the bytes before it are in place.
    while (write != read && read > from) {
        const std::size_t count = std::min<std::size_t>(read - from, 32);
        const std::size_t at = read - count;
        const Step s = Load(data + at, count);
        const std::uint64_t gaps = Gaps(s.cr, s.lf, at > from && data[at - 1] == '\r', count);
        // Two slots a byte, the even one a gap where there is one: packed, the odd slots
        // left are where the bytes go.
        const std::uint64_t slots = kOdd | _pdep_u64(gaps, kEven);
        const std::uint64_t places = _pext_u64(kOdd, slots);
        const std::size_t size = count + static_cast<std::size_t>(std::popcount(gaps));
        const __m512i spread = _mm512_maskz_expand_epi8(places, _mm512_castsi256_si512(s.bytes));
        // A gap's byte is the CR of an LF after it, else the LF of the CR before it.
        const __mmask64 crs =
            _mm512_cmpeq_epi8_mask(_mm512_permutexvar_epi8(next, spread), _mm512_set1_epi8('\n'));
        const __m512i fill =
            _mm512_mask_blend_epi8(crs, _mm512_set1_epi8('\n'), _mm512_set1_epi8('\r'));
        const __m512i out = _mm512_mask_mov_epi8(fill, places, spread);
        write -= size;
        const __mmask64 stored = size >= 64 ? ~__mmask64{0} : (__mmask64{1} << size) - 1;
        _mm512_mask_storeu_epi8(data + write, stored, out);
        read = at;
    }
}

} // namespace platform

#endif
