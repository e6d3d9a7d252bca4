// The widest fast paths, 32 bytes a step, for processors with AVX2. Every function here
// carries the target attribute and uses only intrinsics, so that no AVX2 code can stand
// in for a shared inline function on a processor without it. The callers in
// kanjicode_blocks.h reach them through the tables of simd_dispatch.h.
#include "encoding/kanjicode_blocks.h"

#ifdef KANJICODE_AVX2

#include <immintrin.h>

namespace kanjicode::blocks {

namespace {

using W = __m256i;

#define AVX2 __attribute__((target("avx2"), always_inline)) inline

AVX2 W LoadW(const Byte* p) {
    return _mm256_loadu_si256(reinterpret_cast<const W*>(p));
}
AVX2 W SplatW(int b) {
    return _mm256_set1_epi8(static_cast<char>(b));
}
AVX2 unsigned MaskW(W v) {
    return static_cast<unsigned>(_mm256_movemask_epi8(v));
}
AVX2 W EqualW(W v, int b) {
    return _mm256_cmpeq_epi8(v, SplatW(b));
}
AVX2 W SelectW(W m, W a, W b) {
    return _mm256_blendv_epi8(b, a, m);
}
AVX2 W InRangeW(W v, int lo, int hi) {
    const W d = _mm256_sub_epi8(v, SplatW(lo));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(d, SplatW(hi - lo)), d);
}

// 0xFF in each byte whose bit is set in a 32-bit mask.
AVX2 W ByteMaskW(unsigned bits) {
    const W spread = _mm256_shuffle_epi8(
        _mm256_set1_epi32(static_cast<int>(bits)),
        _mm256_setr_epi64x(0, 0x0101010101010101, 0x0202020202020202, 0x0303030303030303));
    const W bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

// As JisToSjisAt and SjisToJisAt.
AVX2 W JisToSjisAtW(W j, W before, W leads, W trails, W other) {
    const W low = _mm256_cmpgt_epi8(SplatW(0x5F), j);
    const W s1 = _mm256_add_epi8(_mm256_avg_epu8(j, _mm256_setzero_si256()),
                                 SelectW(low, SplatW(0x70), SplatW(0xB0)));
    const W oddRow = EqualW(_mm256_and_si256(before, SplatW(1)), 1);
    const W oddOffset = _mm256_sub_epi8(SplatW(0x1F), _mm256_cmpgt_epi8(j, SplatW(0x5F)));
    const W s2 = _mm256_add_epi8(j, SelectW(oddRow, oddOffset, SplatW(0x7E)));
    return SelectW(leads, s1, SelectW(trails, s2, other));
}

AVX2 W SjisToJisAtW(W s, W after, W leads, W trails, W other) {
    const W flipped = _mm256_xor_si256(s, SplatW(0x80));
    const W lowLead = _mm256_cmpgt_epi8(SplatW(0xA0 ^ 0x80), flipped);
    const W t = _mm256_sub_epi8(s, SelectW(lowLead, SplatW(0x70), SplatW(0xB0)));
    const W lowNext = _mm256_cmpgt_epi8(SplatW(0x9F ^ 0x80), _mm256_xor_si256(after, SplatW(0x80)));
    const W j1 = _mm256_add_epi8(_mm256_add_epi8(t, t), lowNext);
    const W lowTrail = _mm256_cmpgt_epi8(SplatW(0x9F ^ 0x80), flipped);
    const W lowOffset = _mm256_sub_epi8(SplatW(0x1F), _mm256_cmpgt_epi8(_mm256_setzero_si256(), s));
    const W j2 = _mm256_sub_epi8(s, SelectW(lowTrail, lowOffset, SplatW(0x7E)));
    return SelectW(leads, j1, SelectW(trails, j2, other));
}

// MixedBlocks, 32 bytes a step.
template <bool kEucToSjis>
__attribute__((target("avx2"))) std::size_t MixedW(const Byte* in, Byte* out, std::size_t n) {
    constexpr std::size_t kWidthW = 32;
    std::size_t i = 0;
    unsigned carry = 0;
    if (n <= kWidthW) return 0;
    while (n - i > kWidthW) {
        const W v = LoadW(in + i);
        // Byte k of `before` holds in[i + k - 1]; for the first block, v shifted across
        // the two 16-byte lanes.
        const W before = i == 0 ? _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 15)
                                : LoadW(in + i - 1);
        unsigned stops = 0;
        unsigned flagged = 0;
        if constexpr (kEucToSjis) {
            stops = MaskW(_mm256_or_si256(EqualW(v, 0x8E),
                                          _mm256_or_si256(EqualW(v, 0x80), EqualW(v, 0xFF))));
            flagged = MaskW(v);
        } else {
            stops = MaskW(InRangeW(v, 0xA1, 0xDF));
            flagged = MaskW(v) & ~stops;
        }
        const unsigned leads = LeadsOfRuns(flagged & ~carry);
        const unsigned trails = (leads << 1) | carry;
        const W leadBytes = ByteMaskW(leads), trailBytes = ByteMaskW(trails);
        W result;
        if constexpr (kEucToSjis) {
            const W low7 = SplatW(0x7F);
            result = JisToSjisAtW(_mm256_and_si256(v, low7), _mm256_and_si256(before, low7),
                                  leadBytes, trailBytes, v);
        } else {
            const W euc = _mm256_or_si256(
                SjisToJisAtW(v, LoadW(in + i + 1), leadBytes, trailBytes, v), SplatW(0x80));
            result = SelectW(_mm256_or_si256(leadBytes, trailBytes), euc, v);
        }
        _mm256_storeu_si256(reinterpret_cast<W*>(out + i), result);
        if (const unsigned real = stops & ~trails; real != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(real));
        carry = leads >> 31;
        i += kWidthW;
    }
    return i - carry;
}

#undef AVX2

} // namespace

std::size_t EucTextToSjisAvx2(const Byte* in, Byte* out, std::size_t n) {
    return MixedW<true>(in, out, n);
}

std::size_t SjisTextToEucAvx2(const Byte* in, Byte* out, std::size_t n) {
    return MixedW<false>(in, out, n);
}

// As signed bytes, 0x80-0xFF are negative, so one "less than 8" catches both ends.
__attribute__((target("avx2"))) std::size_t SkipPlainAvx2(const Byte* p, std::size_t i,
                                                          std::size_t end) {
    const W eight = _mm256_set1_epi8(0x08);
    const W esc = _mm256_set1_epi8(0x1B);
    for (; i + 64 <= end; i += 64) {
        const W a = LoadW(p + i);
        const W b = LoadW(p + i + 32);
        const W hits = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpgt_epi8(eight, a), _mm256_cmpeq_epi8(a, esc)),
            _mm256_or_si256(_mm256_cmpgt_epi8(eight, b), _mm256_cmpeq_epi8(b, esc)));
        if (!_mm256_testz_si256(hits, hits)) break;
    }
    return i;
}

} // namespace kanjicode::blocks

#endif
