// Fast paths of the kanji code unit: the common runs of text (7-bit bytes, two-byte
// characters) handled 16 bytes at a time with SSE2.
//
// Each run function starts at in[0], which begins a character, and converts whole
// 16-byte blocks while the bytes follow the common pattern. It returns how many bytes
// it took, always ending on a character boundary where the converter's byte-at-a-time
// loop takes over (0 when the first character needs it); out receives the same number
// of bytes.
// It may write past that count, but never past out[n - 1]. Without SSE2 the run
// functions take nothing.
#pragma once

#include "encoding/kanjicode.h"
#include "encoding/simd_dispatch.h"

#include <cstddef>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kanjicode::blocks {

using Byte = std::uint8_t;

constexpr std::size_t kWidth = 16;

// The lead bytes of two-byte characters whose possible leads are flagged, given that
// byte 0 starts a character: in each run of flagged bytes, those at an even offset from
// the run's start. Each lead takes the next byte, flagged or not, as its trail. One bit
// a byte, for blocks of 16 (in an unsigned), 32 or 64 bytes.
template <class Bits> constexpr Bits LeadsOfRuns(Bits flagged) {
    constexpr auto even = static_cast<Bits>(0x5555555555555555u);
    const Bits evenStarts = flagged & ~(flagged << 1) & even;
    const Bits oddStartRuns = flagged & (flagged + evenStarts); // the sum clears even-start runs
    return ((flagged & ~oddStartRuns) & even) | (oddStartRuns & ~even);
}

#ifdef __SSE2__

using V = __m128i;

inline V Load(const Byte* p) {
    return _mm_loadu_si128(reinterpret_cast<const V*>(p));
}
inline void Store(Byte* p, V v) {
    _mm_storeu_si128(reinterpret_cast<V*>(p), v);
}
inline V Splat(int b) {
    return _mm_set1_epi8(static_cast<char>(b));
}
inline unsigned Mask(V v) {
    return static_cast<unsigned>(_mm_movemask_epi8(v));
}
inline V Select(V m, V a, V b) {
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}
inline V Equal(V v, int b) {
    return _mm_cmpeq_epi8(v, Splat(b));
}

// Bytes in [lo, hi], compared unsigned.
inline V InRange(V v, int lo, int hi) {
    const V d = _mm_sub_epi8(v, Splat(lo));
    return _mm_cmpeq_epi8(_mm_min_epu8(d, Splat(hi - lo)), d);
}

// Index of the first set bit of a 16-bit mask, 16 when none.
inline std::size_t First(unsigned mask) {
    return static_cast<std::size_t>(__builtin_ctz(mask | 0x10000u));
}

// 0xFF in each byte whose bit is set in a 16-bit mask.
inline V ByteMask(unsigned bits) {
    static constexpr auto kSpread = [] {
        struct Table {
            unsigned long long eight[256];
        } t{};
        for (unsigned b = 0; b < 256; ++b)
            for (unsigned k = 0; k < 8; ++k)
                if ((b >> k) & 1) t.eight[b] |= 0xFFull << (8 * k);
        return t;
    }();
    return _mm_set_epi64x(static_cast<long long>(kSpread.eight[(bits >> 8) & 0xFF]),
                          static_cast<long long>(kSpread.eight[bits & 0xFF]));
}

// JisPairToSjis on every pair of JIS bytes 0x00-0x7F: the result at `leads` and at
// `trails`, the other bytes from `other`. `before` holds, in each byte, the byte before
// it, which for a trail is its lead.
inline V JisToSjisAt(V j, V before, V leads, V trails, V other) {
    const V s1 = _mm_add_epi8(_mm_avg_epu8(j, _mm_setzero_si128()), // (j1 + 1) >> 1
                              Select(_mm_cmplt_epi8(j, Splat(0x5F)), Splat(0x70), Splat(0xB0)));
    const V oddRow = Equal(_mm_and_si128(before, Splat(1)), 1);
    const V oddOffset = _mm_sub_epi8(Splat(0x1F), _mm_cmpgt_epi8(j, Splat(0x5F))); // 0x1F or 0x20
    const V s2 = _mm_add_epi8(j, Select(oddRow, oddOffset, Splat(0x7E)));
    return Select(leads, s1, Select(trails, s2, other));
}

// SjisPairToJis on every pair of Shift_JIS bytes, likewise; `after` holds, in each
// byte, the byte after it, which for a lead is its trail. Flipping the top bit turns
// the unsigned tests into signed ones.
inline V SjisToJisAt(V s, V after, V leads, V trails, V other) {
    const V lowLead = _mm_cmplt_epi8(_mm_xor_si128(s, Splat(0x80)), Splat(0xA0 ^ 0x80));
    const V t = _mm_sub_epi8(s, Select(lowLead, Splat(0x70), Splat(0xB0)));
    const V lowNext = _mm_cmplt_epi8(_mm_xor_si128(after, Splat(0x80)), Splat(0x9F ^ 0x80));
    const V j1 = _mm_add_epi8(_mm_add_epi8(t, t), lowNext); // one less when the trail is low
    const V lowTrail = _mm_cmplt_epi8(_mm_xor_si128(s, Splat(0x80)), Splat(0x9F ^ 0x80));
    const V lowOffset = _mm_sub_epi8(Splat(0x1F), _mm_cmplt_epi8(s, _mm_setzero_si128()));
    const V j2 = _mm_sub_epi8(s, Select(lowTrail, lowOffset, Splat(0x7E)));
    return Select(leads, j1, Select(trails, j2, other));
}

inline V EvenLanes() {
    return _mm_set1_epi16(0x00FF);
}
inline V OddLanes() {
    return _mm_set1_epi16(static_cast<short>(0xFF00));
}

// Whole blocks while `block` takes all of each; block(in, out) returns how many bytes of
// its 16 it converted.
template <class Block>
std::size_t WholeBlocks(const Byte* in, Byte* out, std::size_t n, Block block) {
    std::size_t i = 0;
    while (n - i >= kWidth) {
        const std::size_t taken = block(in + i, out + i);
        i += taken;
        if (taken != kWidth) break;
    }
    return i;
}

// Text in which two-byte characters and single bytes mix, as long as no byte flagged
// in `stops` stands where a character starts. classify(v, stops) flags the possible
// leads; convert(v, before, after, leads, trails) gives a block's output, with the
// bytes shifted by one either way so that pairs may span two blocks.
template <class Classify, class Convert>
std::size_t MixedBlocks(const Byte* in, Byte* out, std::size_t n, Classify classify,
                        Convert convert) {
    std::size_t i = 0;
    unsigned carry = 0; // byte 0 of the block is the trail of the last byte of the one before
    while (n - i > kWidth) {
        const V v = Load(in + i);
        const V before = i == 0 ? _mm_slli_si128(v, 1) : Load(in + i - 1);
        unsigned stops = 0;
        const unsigned leads = LeadsOfRuns(classify(v, stops) & ~carry);
        const unsigned trails = ((leads << 1) | carry) & 0xFFFFu;
        Store(out + i, convert(v, before, Load(in + i + 1), ByteMask(leads), ByteMask(trails)));
        if (const unsigned real = stops & ~trails; real != 0) return i + First(real);
        carry = leads >> 15;
        i += kWidth;
    }
    return i - carry; // a pair cut by the last block is left to the byte loop
}

// 7-bit bytes, copied.
inline std::size_t SevenBitRun(const Byte* in, Byte* out, std::size_t n) {
    return WholeBlocks(in, out, n, [](const Byte* from, Byte* to) {
        const V v = Load(from);
        Store(to, v);
        return First(Mask(v));
    });
}

// Bytes other than ESC, copied.
inline std::size_t UntilEscRun(const Byte* in, Byte* out, std::size_t n) {
    return WholeBlocks(in, out, n, [](const Byte* from, Byte* to) {
        const V v = Load(from);
        Store(to, v);
        return First(Mask(Equal(v, 0x1B)));
    });
}

// JIS kanji mode to EUC-JP, up to an ESC: 0x21-0x7E gain the top bit, the rest stays.
inline std::size_t JisKanjiToEucRun(const Byte* in, Byte* out, std::size_t n) {
    return WholeBlocks(in, out, n, [](const Byte* from, Byte* to) {
        const V v = Load(from);
        Store(to, _mm_or_si128(v, _mm_and_si128(InRange(v, 0x21, 0x7E), Splat(0x80))));
        return First(Mask(Equal(v, 0x1B)));
    });
}

// JIS kanji mode to Shift_JIS: pairs of 7-bit bytes, up to an ESC that starts a pair.
inline std::size_t JisKanjiToSjisRun(const Byte* in, Byte* out, std::size_t n) {
    return WholeBlocks(in, out, n, [](const Byte* from, Byte* to) {
        const V v = Load(from);
        Store(to, JisToSjisAt(v, _mm_slli_si128(v, 1), EvenLanes(), OddLanes(), v));
        return First((Mask(Equal(v, 0x1B)) & 0x5555u) | Mask(v)) & ~std::size_t{1};
    });
}

// JIS text, both modes and the escapes between them, as long as the escapes are plain
// (an ESC that starts a kanji-mode pair, not right after another sequence) and
// convertKanji(v, bad) can take the kanji-mode bytes before them; `pairs` says that kanji
// mode goes by pairs. Drops the escapes, so unlike the other runs it moves `out` by
// what it wrote and returns what it read; `kanji` is the mode, in and out.
template <class Kanji>
std::size_t JisTextRun(const Byte* in, std::size_t n, Byte*& out, bool& kanji, bool pairs,
                       Kanji convertKanji) {
    // Local copies, and no branch on the mode or on whether the block held an escape:
    // both change with every run of text.
    Byte* to = out;
    bool inKanji = kanji;
    std::size_t i = 0;
    while (n - i > kWidth + 3) { // an escape's bytes and the byte after it lie inside
        const V v = Load(in + i);
        const std::size_t e = First(Mask(Equal(v, 0x1B)));
        unsigned bad = 0;
        const V converted = convertKanji(v, bad);
        const bool odd = pairs & ((e & 1) != 0);
        if (inKanji & (((bad & ((1u << e) - 1)) != 0) | odd)) break;
        Store(to, Select(Splat(-static_cast<int>(inKanji)), converted, v));
        to += e;
        i += e;
        // Without an escape in the block the bytes read here are simply not used.
        const bool escape = e != kWidth;
        if (escape & (in[i + 3] == 0x1B)) break; // never an escape itself: left to the byte loop
        const bool next = (in[i + 1] == '$') | (inKanji & (in[i + 1] != '('));
        inKanji = escape ? next : inKanji;
        i += escape ? 3 : 0;
    }
    out = to;
    kanji = inKanji;
    return i;
}

inline std::size_t JisTextToEucRun(const Byte* in, std::size_t n, Byte*& out, bool& kanji) {
    return JisTextRun(in, n, out, kanji, false, [](V v, unsigned&) {
        return _mm_or_si128(v, _mm_and_si128(InRange(v, 0x21, 0x7E), Splat(0x80)));
    });
}

inline std::size_t JisTextToSjisRun(const Byte* in, std::size_t n, Byte*& out, bool& kanji) {
    return JisTextRun(in, n, out, kanji, true, [](V v, unsigned& bad) {
        bad = Mask(v); // the block arithmetic holds for 7-bit bytes only
        return JisToSjisAt(v, _mm_slli_si128(v, 1), EvenLanes(), OddLanes(), v);
    });
}

// EUC-JP to Shift_JIS: 7-bit bytes and two-byte characters, up to an SS2 kana or a
// lone 0x80 or 0xFF.
inline std::size_t EucTextToSjisRun(const Byte* in, Byte* out, std::size_t n) {
    std::size_t done = 0;
    if (const simd::MixedText wide = base::Chosen(simd::kEucTextToSjis)) done = wide(in, out, n);
    return done + MixedBlocks(
                      in + done, out + done, n - done,
                      [](V v, unsigned& stops) {
                          stops = Mask(_mm_or_si128(Equal(v, 0x8E),
                                                    _mm_or_si128(Equal(v, 0x80), Equal(v, 0xFF))));
                          return Mask(v);
                      },
                      [](V v, V before, V, V leads, V trails) {
                          const V low7 = Splat(0x7F);
                          return JisToSjisAt(_mm_and_si128(v, low7), _mm_and_si128(before, low7),
                                             leads, trails, v);
                      });
}

// Shift_JIS to EUC-JP: 7-bit bytes and two-byte characters, up to a half-width kana
// (which grows to two bytes).
inline std::size_t SjisTextToEucRun(const Byte* in, Byte* out, std::size_t n) {
    std::size_t done = 0;
    if (const simd::MixedText wide = base::Chosen(simd::kSjisTextToEuc)) done = wide(in, out, n);
    return done + MixedBlocks(
                      in + done, out + done, n - done,
                      [](V v, unsigned& stops) {
                          stops = Mask(InRange(v, 0xA1, 0xDF));
                          return Mask(v) & ~stops;
                      },
                      [](V v, V, V after, V leads, V trails) {
                          const V euc =
                              _mm_or_si128(SjisToJisAt(v, after, leads, trails, v), Splat(0x80));
                          return Select(_mm_or_si128(leads, trails), euc, v);
                      });
}

// EUC-JP to JIS in kanji mode: pairs whose lead is 0x80 or above but not SS2.
inline std::size_t EucPairsToJisRun(const Byte* in, Byte* out, std::size_t n) {
    return WholeBlocks(in, out, n, [](const Byte* from, Byte* to) {
        const V v = Load(from);
        Store(to, _mm_and_si128(v, Splat(0x7F)));
        return First(~(Mask(v) & ~Mask(Equal(v, 0x8E))) & 0x5555u);
    });
}

// Shift_JIS to JIS in kanji mode: pairs whose lead is 0x80 or above but no kana.
inline std::size_t SjisPairsToJisRun(const Byte* in, Byte* out, std::size_t n) {
    return WholeBlocks(in, out, n, [](const Byte* from, Byte* to) {
        const V v = Load(from);
        Store(to, SjisToJisAt(v, _mm_srli_si128(v, 1), EvenLanes(), OddLanes(), v));
        return First(~(Mask(v) & ~Mask(InRange(v, 0xA1, 0xDF))) & 0x5555u);
    });
}

#else

inline std::size_t JisTextToEucRun(const Byte*, std::size_t, Byte*&, bool&) {
    return 0;
}
inline std::size_t JisTextToSjisRun(const Byte*, std::size_t, Byte*&, bool&) {
    return 0;
}
inline std::size_t SevenBitRun(const Byte*, Byte*, std::size_t) {
    return 0;
}
inline std::size_t UntilEscRun(const Byte*, Byte*, std::size_t) {
    return 0;
}
inline std::size_t JisKanjiToEucRun(const Byte*, Byte*, std::size_t) {
    return 0;
}
inline std::size_t JisKanjiToSjisRun(const Byte*, Byte*, std::size_t) {
    return 0;
}
inline std::size_t EucTextToSjisRun(const Byte*, Byte*, std::size_t) {
    return 0;
}
inline std::size_t SjisTextToEucRun(const Byte*, Byte*, std::size_t) {
    return 0;
}
inline std::size_t EucPairsToJisRun(const Byte*, Byte*, std::size_t) {
    return 0;
}
inline std::size_t SjisPairsToJisRun(const Byte*, Byte*, std::size_t) {
    return 0;
}

#endif

// First index in [i, end) whose byte the guess reacts to (below 0x08, ESC, 0x80 and
// above), or end. Everything else is plain 7-bit text that decides nothing, and long
// ASCII texts are nothing else, so this runs at memory speed: 64 bytes a step, with
// AVX2 where the processor has it.
std::size_t SkipPlain(const Byte* p, std::size_t i, std::size_t end);

} // namespace kanjicode::blocks
