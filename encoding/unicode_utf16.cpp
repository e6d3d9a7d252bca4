// UTF-16LE and UTF-16BE to and from UTF-8. Japanese text in UTF-16 is runs of ASCII and
// runs of BMP characters that take three bytes in UTF-8: a step of eight code units
// that is all one or all the other goes whole with AVX2's byte shuffles; anything else
// (two-byte characters, surrogates) a unit at a time.
#include "encoding/kanjicode_blocks.h"
#include "encoding/unicode.h"

#include <algorithm>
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
#define UTF16_AVX2 __attribute__((target("avx2")))

// The units at in[i] in steps of eight while each step is all ASCII or all three-byte
// characters (U+0800-U+FFFF, no surrogate), writing at o (at most 8 bytes past what it
// moves o by); returns where it stopped.
template <bool big>
UTF16_AVX2 std::size_t Utf16StepsAvx2(const Byte* in, std::size_t i, std::size_t n, Byte*& o) {
    const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    // The bytes of each unit k as lead k, continuation k, last k; leads and continuations
    // packed as one vector, the last bytes in another.
    const __m128i fromFirst = _mm_setr_epi8(0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5);
    const __m128i fromLast =
        _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
    const __m128i restFirst =
        _mm_setr_epi8(13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i restLast =
        _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    Byte* out = o;
    while (n - i >= 16) {
        __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        if constexpr (big) u = _mm_shuffle_epi8(u, swap);
        if (_mm_testz_si128(u, _mm_set1_epi16(static_cast<short>(0xFF80)))) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(u, u));
            out += 8;
            i += 16;
            continue;
        }
        // Three bytes where the unit is 0x0800 or above and no surrogate.
        const __m128i small = _mm_cmpeq_epi16(
            _mm_and_si128(u, _mm_set1_epi16(static_cast<short>(0xF800))), _mm_setzero_si128());
        const __m128i surrogate =
            _mm_cmpeq_epi16(_mm_and_si128(u, _mm_set1_epi16(static_cast<short>(0xF800))),
                            _mm_set1_epi16(static_cast<short>(0xD800)));
        if (!_mm_testz_si128(_mm_or_si128(small, surrogate), _mm_set1_epi8(-1))) break;
        const __m128i lead =
            _mm_or_si128(_mm_srli_epi16(u, 12), _mm_set1_epi16(static_cast<short>(0xE0)));
        const __m128i middle = _mm_or_si128(
            _mm_and_si128(_mm_srli_epi16(u, 6), _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
        const __m128i last =
            _mm_or_si128(_mm_and_si128(u, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
        const __m128i first = _mm_packus_epi16(lead, middle);
        const __m128i lasts = _mm_packus_epi16(last, last);
        const __m128i head =
            _mm_or_si128(_mm_shuffle_epi8(first, fromFirst), _mm_shuffle_epi8(lasts, fromLast));
        const __m128i tail =
            _mm_or_si128(_mm_shuffle_epi8(first, restFirst), _mm_shuffle_epi8(lasts, restLast));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), head);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), tail);
        out += 24;
        i += 16;
    }
    o = out;
    return i;
}
#endif

template <bool big> std::string Decode(std::string_view text) {
    const auto* in = reinterpret_cast<const Byte*>(text.data());
    const std::size_t n = text.size();
    // Three bytes for each unit at most (a pair of units gives four), and the steps' slack.
    std::string out(n / 2 * 3 + 3 + 8, '\0');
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

// Valid UTF-8 to UTF-16 at o: ASCII eight bytes at a time, the rest a character at a time.
template <bool big> void EncodeValid(const Byte* in, std::size_t n, Byte*& o) {
    std::size_t i = 0;
    while (i < n) {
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
    // Two bytes for each byte at most: ASCII doubles, and the longer forms do not grow.
    r.text.resize(text.size() * 2);
    Byte* const start = reinterpret_cast<Byte*>(r.text.data());
    Byte* o = start;
    EncodeValid<big>(reinterpret_cast<const Byte*>(text.data()), text.size(), o);
    r.text.resize(static_cast<std::size_t>(o - start));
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
