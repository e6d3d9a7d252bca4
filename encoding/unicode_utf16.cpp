// UTF-16LE and UTF-16BE to and from UTF-8. Japanese text in UTF-16 is runs of ASCII and
// runs of BMP characters that take three bytes in UTF-8: a step of eight code units
// that is all one or all the other goes whole with AVX2's byte shuffles; anything else
// (two-byte characters, surrogates) a unit at a time.
#include "base/hugepages.h"
#include "encoding/kanjicode_blocks.h"
#include "encoding/output_buffer.h"
#include "encoding/unicode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#ifdef KANJICODE_AVX2
#include <immintrin.h>
#endif

namespace kanjicode {

namespace {

using blocks::Byte;

constexpr char32_t kReplacement = 0xFFFD;

// An output buffer of size bytes, huge pages asked for before its first touch.
std::string Buffer(std::size_t size) {
    std::string out;
    out.reserve(size);
    base::AdviseHugePages(out.data(), out.capacity());
    out.resize(size);
    return out;
}

template <bool big> inline unsigned Unit(const Byte* p) {
    return big ? (unsigned{p[0]} << 8 | p[1]) : (unsigned{p[1]} << 8 | p[0]);
}

inline bool IsSurrogate(unsigned u) {
    return (u & 0xF800) == 0xD800;
}

// Writes c as UTF-8 at o and moves o past it.
inline void PutUtf8(char32_t c, Byte*& o) {
    if (c < 0x80) {
        *o++ = static_cast<Byte>(c);
    } else if (c < 0x800) {
        *o++ = static_cast<Byte>(0xC0 | (c >> 6));
        *o++ = static_cast<Byte>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *o++ = static_cast<Byte>(0xE0 | (c >> 12));
        *o++ = static_cast<Byte>(0x80 | ((c >> 6) & 0x3F));
        *o++ = static_cast<Byte>(0x80 | (c & 0x3F));
    } else {
        *o++ = static_cast<Byte>(0xF0 | (c >> 18));
        *o++ = static_cast<Byte>(0x80 | ((c >> 12) & 0x3F));
        *o++ = static_cast<Byte>(0x80 | ((c >> 6) & 0x3F));
        *o++ = static_cast<Byte>(0x80 | (c & 0x3F));
    }
}

#ifdef KANJICODE_AVX2
#define UTF16_AVX2 __attribute__((target("avx2,popcnt,bmi")))

// For four code units in 32-bit lanes, each as its UTF-8 bytes from the lowest: the
// shuffle that packs their bytes together, and how many there are. Indexed by which units
// take two bytes or more (low nibble) and three (high nibble).
struct Packing {
    alignas(16) std::int8_t shuffle[16];
    std::uint8_t length;
};

constexpr std::array<Packing, 256> MakePackings() {
    std::array<Packing, 256> table{};
    for (unsigned key = 0; key < 256; ++key) {
        Packing& p = table[key];
        for (std::int8_t& s : p.shuffle)
            s = -1;
        unsigned at = 0;
        for (unsigned k = 0; k < 4; ++k) {
            const unsigned length = 1 + (key >> k & 1) + (key >> (k + 4) & 1);
            for (unsigned b = 0; b < length; ++b)
                p.shuffle[at++] = static_cast<std::int8_t>(4 * k + b);
        }
        p.length = static_cast<std::uint8_t>(at);
    }
    return table;
}
constexpr std::array<Packing, 256> kPackings = MakePackings();

// The units at in[i] in steps of eight while no step holds a surrogate, writing at o (at
// most 16 bytes past what it moves o by); returns where it stopped.
template <bool big>
UTF16_AVX2 std::size_t Utf16StepsAvx2(const Byte* in, std::size_t i, std::size_t n, Byte*& o) {
    const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    Byte* out = o;
    while (n - i >= 16) {
        __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        if constexpr (big) units = _mm_shuffle_epi8(units, swap);
        if (_mm_testz_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80)))) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
            out += 8;
            i += 16;
            continue;
        }
        const __m256i u = _mm256_cvtepu16_epi32(units);
        const __m256i surrogate = _mm256_cmpeq_epi32(_mm256_and_si256(u, _mm256_set1_epi32(0xF800)),
                                                     _mm256_set1_epi32(0xD800));
        if (!_mm256_testz_si256(surrogate, surrogate)) break;
        const __m256i six = _mm256_set1_epi32(0x3F), cont = _mm256_set1_epi32(0x80);
        const __m256i low = _mm256_or_si256(_mm256_and_si256(u, six), cont);
        const __m256i middle =
            _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(u, 6), six), cont);
        const __m256i two =
            _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi32(u, 6), _mm256_set1_epi32(0xC0)),
                            _mm256_slli_epi32(low, 8));
        const __m256i three = _mm256_or_si256(
            _mm256_or_si256(_mm256_srli_epi32(u, 12), _mm256_set1_epi32(0xE0)),
            _mm256_or_si256(_mm256_slli_epi32(middle, 8), _mm256_slli_epi32(low, 16)));
        const __m256i isTwo = _mm256_cmpgt_epi32(u, _mm256_set1_epi32(0x7F));
        const __m256i isThree = _mm256_cmpgt_epi32(u, _mm256_set1_epi32(0x7FF));
        const __m256i lanes = _mm256_blendv_epi8(_mm256_blendv_epi8(u, two, isTwo), three, isThree);
        const auto twos = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(isTwo)));
        const auto threes = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(isThree)));
        const Packing& first = kPackings[(twos & 15) | (threes & 15) << 4];
        const Packing& second = kPackings[twos >> 4 | (threes >> 4) << 4];
        const __m256i shuffle =
            _mm256_set_m128i(_mm_load_si128(reinterpret_cast<const __m128i*>(second.shuffle)),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(first.shuffle)));
        const __m256i packed = _mm256_shuffle_epi8(lanes, shuffle);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
        out += first.length;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(packed, 1));
        out += second.length;
        i += 16;
    }
    o = out;
    return i;
}

// For the characters of valid UTF-8 that start in the first eight bytes of a 16-byte
// window, indexed by where they start: the shuffle that brings each one's first three
// bytes into a 32-bit lane of its own, in order.
struct Gathering {
    alignas(32) std::int8_t shuffle[32];
};

constexpr std::array<Gathering, 256> MakeGatherings() {
    std::array<Gathering, 256> table{};
    for (unsigned starts = 0; starts < 256; ++starts) {
        Gathering& g = table[starts];
        for (std::int8_t& s : g.shuffle)
            s = -1;
        unsigned lane = 0;
        for (unsigned p = 0; p < 8; ++p) {
            if ((starts >> p & 1) == 0) continue;
            // The upper four lanes read the window's copy in the upper half.
            for (unsigned b = 0; b < 3; ++b)
                g.shuffle[4 * lane + b] = static_cast<std::int8_t>(p + b);
            ++lane;
        }
    }
    return table;
}
constexpr std::array<Gathering, 256> kGatherings = MakeGatherings();

// The characters of valid UTF-8 that start in the first eight bytes of window (where
// starts says) to UTF-16 at o, which moves past them (writing 16 bytes).
template <bool big>
[[gnu::always_inline]] UTF16_AVX2 inline void Utf8Window(__m128i window, unsigned starts,
                                                         Byte*& o) {
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1,
                                          0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    const Gathering& g = kGatherings[starts & 0xFF];
    const __m256i bytes =
        _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(window),
                            _mm256_load_si256(reinterpret_cast<const __m256i*>(g.shuffle)));
    const __m256i ff = _mm256_set1_epi32(0xFF), six = _mm256_set1_epi32(0x3F);
    const __m256i b0 = _mm256_and_si256(bytes, ff);
    const __m256i b1 = _mm256_and_si256(_mm256_srli_epi32(bytes, 8), six);
    const __m256i b2 = _mm256_and_si256(_mm256_srli_epi32(bytes, 16), six);
    const __m256i two =
        _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(b0, _mm256_set1_epi32(0x1F)), 6), b1);
    const __m256i three = _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(b0, _mm256_set1_epi32(0x0F)), 12),
                        _mm256_slli_epi32(b1, 6)),
        b2);
    const __m256i isTwo = _mm256_cmpgt_epi32(b0, _mm256_set1_epi32(0x7F));
    const __m256i isThree = _mm256_cmpgt_epi32(b0, _mm256_set1_epi32(0xDF));
    const __m256i units = _mm256_blendv_epi8(_mm256_blendv_epi8(b0, two, isTwo), three, isThree);
    // Eight 32-bit lanes to eight 16-bit units, in order.
    __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(units, units), 0x08);
    if constexpr (big) packed = _mm256_shuffle_epi8(packed, swap);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(packed));
    o += 2 * std::popcount(starts & 0xFF);
}

// Valid UTF-8 at in[i] (a character boundary) to UTF-16 at o, 32 bytes a step while no
// step holds a four-byte form, writing at most 64 bytes past what it moves o by. A step
// takes the characters that start in its 32 bytes, by four windows at fixed offsets, so no
// step waits for the one before to know where it begins: the continuations that open a
// step belong to a character the step before took. Returns where it stopped, a character
// boundary.
template <bool big>
UTF16_AVX2 std::size_t Utf8StepsAvx2(const Byte* in, std::size_t i, std::size_t n, Byte*& o) {
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1,
                                          0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    Byte* out = o;
    // The last window reads 16 bytes from 24.
    while (n - i >= 40) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const auto high = static_cast<unsigned>(_mm256_movemask_epi8(block));
        if (high == 0) {
            __m256i first = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(block));
            __m256i second = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(block, 1));
            if constexpr (big) {
                first = _mm256_shuffle_epi8(first, swap);
                second = _mm256_shuffle_epi8(second, swap);
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), first);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), second);
            out += 64;
            i += 32;
            continue;
        }
        // Four-byte leads, F0-FF, are -16 to -1 as signed bytes: above -17 and negative.
        if ((static_cast<unsigned>(
                 _mm256_movemask_epi8(_mm256_cmpgt_epi8(block, _mm256_set1_epi8(-17)))) &
             high) != 0)
            break;
        // Continuations, 0x80-0xBF, are those below 0xC0 as signed bytes.
        const unsigned starts = ~static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0xC0)), block)));
        Utf8Window<big>(_mm256_castsi256_si128(block), starts, out);
        Utf8Window<big>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8)), starts >> 8,
                        out);
        Utf8Window<big>(_mm256_extracti128_si256(block, 1), starts >> 16, out);
        Utf8Window<big>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 24)),
                        starts >> 24, out);
        i += 32;
    }
    while (i < n && (in[i] & 0xC0) == 0x80) // the end of a character already taken
        ++i;
    o = out;
    return i;
}
#endif

template <bool big> std::string Decode(std::string_view text) {
    const auto* in = reinterpret_cast<const Byte*>(text.data());
    const std::size_t n = text.size();
    // Three bytes for each unit at most (a pair of units gives four), and the steps' slack.
    std::string out = Buffer(n / 2 * 3 + 3 + 32);
    Byte* const start = reinterpret_cast<Byte*>(out.data());
    Byte* o = start;
    std::size_t i = 0;
    while (n - i >= 2) {
#ifdef KANJICODE_AVX2
        if (blocks::UseAvx2 && n - i >= 16) {
            i = Utf16StepsAvx2<big>(in, i, n, o);
            if (n - i < 2) break;
        }
#endif
        // A unit at a time until the next step boundary, at most eight units.
        for (const std::size_t stop = std::min(n & ~std::size_t{1}, i + 16); i < stop;) {
            const unsigned u = Unit<big>(in + i);
            i += 2;
            if (!IsSurrogate(u)) {
                PutUtf8(u, o);
                continue;
            }
            // A high surrogate followed by a low one is a pair; any other is unpaired.
            if (u < 0xDC00 && n - i >= 2) {
                const unsigned low = Unit<big>(in + i);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    PutUtf8(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), o);
                    i += 2;
                    continue;
                }
            }
            PutUtf8(kReplacement, o);
        }
    }
    if (i < n) PutUtf8(kReplacement, o); // an odd byte at the end
    out.resize(static_cast<std::size_t>(o - start));
    return out;
}

template <bool big> inline void PutUnit(unsigned u, Byte*& o) {
    o[big ? 0 : 1] = static_cast<Byte>(u >> 8);
    o[big ? 1 : 0] = static_cast<Byte>(u);
    o += 2;
}

template <bool big> inline void PutUtf16(char32_t c, Byte*& o) {
    if (c < 0x10000) {
        PutUnit<big>(c, o);
        return;
    }
    PutUnit<big>(0xD800 + ((c - 0x10000) >> 10), o);
    PutUnit<big>(0xDC00 + ((c - 0x10000) & 0x3FF), o);
}

// The code point of the valid UTF-8 sequence at in[i], which it moves past.
inline char32_t NextValid(const Byte* in, std::size_t& i) {
    const Byte b = in[i];
    if (b < 0x80) {
        ++i;
        return b;
    }
    if (b < 0xE0) {
        const char32_t c = (b & 0x1Fu) << 6 | (in[i + 1] & 0x3Fu);
        i += 2;
        return c;
    }
    if (b < 0xF0) {
        const char32_t c = (b & 0x0Fu) << 12 | (in[i + 1] & 0x3Fu) << 6 | (in[i + 2] & 0x3Fu);
        i += 3;
        return c;
    }
    const char32_t c = (b & 0x07u) << 18 | (in[i + 1] & 0x3Fu) << 12 | (in[i + 2] & 0x3Fu) << 6 |
                       (in[i + 3] & 0x3Fu);
    i += 4;
    return c;
}

// Valid UTF-8 to UTF-16 at o: by the wide steps where they go, else ASCII eight bytes at
// a time and the rest a character at a time, for a window's length before the steps try
// again.
template <bool big> void EncodeValid(const Byte* in, std::size_t n, Byte*& o) {
    std::size_t i = 0;
    while (i < n) {
#ifdef KANJICODE_AVX2
        if (blocks::UseAvx2 && n - i >= 16) i = Utf8StepsAvx2<big>(in, i, n, o);
#endif
        for (const std::size_t stop = std::min(n, i + 16); i < stop;) {
            if (n - i >= 8) {
                std::uint64_t w;
                std::memcpy(&w, in + i, 8);
                if ((w & 0x8080808080808080u) == 0) {
                    for (int k = 0; k < 8; ++k)
                        PutUnit<big>(in[i + static_cast<std::size_t>(k)], o);
                    i += 8;
                    continue;
                }
            }
            PutUtf16<big>(NextValid(in, i), o);
        }
    }
}

template <bool big> Encoded Encode(std::string_view text, Unmappable fate) {
    Encoded r;
    // Invalid sequences become U+FFFD, which UTF-16 holds; Fail stops at the first.
    std::string repaired;
    if (!CheckUtf8(text).valid) {
        RepairedUtf8 fixed = RepairUtf8(std::string(text));
        r.unmappableAt = fixed.invalid.firstAt;
        r.unmappable = kReplacement;
        if (fate == Unmappable::Fail)
            text = text.substr(0, fixed.invalid.firstAt);
        else
            text = repaired = std::move(fixed.text);
    }
    // A unit for each byte at most (two for a four-byte form), so the bound is never
    // outgrown; the text goes in pieces, so that the buffer's memory is cleared in cache
    // just before the steps write it, each piece cut before a character.
    const auto* in = reinterpret_cast<const Byte*>(text.data());
    const std::size_t n = text.size();
    OutputBuffer out(2 * n);
    constexpr std::size_t kPiece = std::size_t{16} << 10;
    for (std::size_t i = 0; i < n;) {
        std::size_t end = n - i <= kPiece ? n : i + kPiece;
        while (end < n && (in[end] & 0xC0) == 0x80)
            --end;
        out.Write(2 * (end - i), [&](Byte*& o) { EncodeValid<big>(in + i, end - i, o); });
        i = end;
    }
    r.text = std::move(out).Finish();
    return r;
}

} // namespace

std::string Utf16LeToUtf8(std::string_view text) {
    return Decode<false>(text);
}

std::string Utf16BeToUtf8(std::string_view text) {
    return Decode<true>(text);
}

Encoded Utf8ToUtf16Le(std::string_view text, Unmappable fate) {
    return Encode<false>(text, fate);
}

Encoded Utf8ToUtf16Be(std::string_view text, Unmappable fate) {
    return Encode<true>(text, fate);
}

} // namespace kanjicode
