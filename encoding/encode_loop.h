// What the encoders from UTF-8 share: the table lookups, the loop over the text, the
// numeric character reference for what a target cannot hold. Private to the unit.
#pragma once

#include "encoding/output_buffer.h"
#include "encoding/unicode.h"
#include "encoding/unicode_tables.h"
#include "encoding/utf8_decode.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace kanjicode::detail {

using Byte = blocks::Byte;

// The code of a character in a target's table: 0 for none, then as unicode_tables.h.
inline std::uint16_t Lookup(const std::uint8_t* index, const std::uint16_t (*pages)[256],
                            char32_t c) {
    if (c > 0xFFFF) return 0;
    return pages[index[c >> 8]][c & 0xFF];
}

// Shift_JIS or EUC-JP bytes of one character, from a table value; returns the count.
inline std::size_t PutCode(std::uint16_t v, Byte* p) {
    if (v < 0x100) {
        p[0] = static_cast<Byte>(v);
        return 1;
    }
    if (v < 0x8000) {
        p[0] = 0x8F;
        p[1] = static_cast<Byte>((v >> 8) | 0x80);
        p[2] = static_cast<Byte>(v | 0x80);
        return 3;
    }
    p[0] = static_cast<Byte>(v >> 8);
    p[1] = static_cast<Byte>(v);
    return 2;
}

inline std::uint16_t EucCode(char32_t c) {
    if (c >= 0x3041 && c <= 0x3093) return static_cast<std::uint16_t>(0xA4A1 + (c - 0x3041));
    if (c >= 0x30A1 && c <= 0x30F6) return static_cast<std::uint16_t>(0xA5A1 + (c - 0x30A1));
    if (c >= 0xFF61 && c <= 0xFF9F) return static_cast<std::uint16_t>(0x8EA1 + (c - 0xFF61));
    return Lookup(tables::kEucPageIndex, tables::kEucPages, c);
}

// "&#x1F600;"
inline void PutReference(OutputBuffer& out, char32_t c) {
    char text[16];
    int len = 0;
    text[len++] = '&';
    text[len++] = '#';
    text[len++] = 'x';
    int shift = 20;
    while (shift > 0 && ((c >> shift) & 0xF) == 0)
        shift -= 4;
    for (; shift >= 0; shift -= 4)
        text[len++] = "0123456789ABCDEF"[(c >> shift) & 0xF];
    text[len++] = ';';
    out.Put(std::string_view(text, static_cast<std::size_t>(len)));
}

// Encodes the run at in[i] of three-byte UTF-8 sequences whose characters have two-byte
// codes in the target (kSjisUtf8* or kEucUtf8*), the bulk of Japanese text: one lookup
// keyed by the bytes themselves, which also turns away overlong forms and surrogates.
// Returns where it stopped, where the caller's character-at-a-time path decides.
// sevenBit writes the JIS X 0208 cells of eucJP-ms as ISO-2022-JP, without the top
// bits, and leaves the SS2 kana to that path.
template <bool sevenBit>
std::size_t TwoByteRun(const std::uint16_t* index, const std::uint16_t (*blocks)[64],
                       OutputBuffer& out, const Byte* in, std::size_t i, std::size_t n) {
    out.Room((n - i) / 3 * 2);
    Byte* o = out.At();
    // Four bytes read at once, so the last character goes the other way.
    const std::size_t end = n < 3 ? 0 : n - 3;
    while (i < end) {
        std::uint32_t w;
        std::memcpy(&w, in + i, sizeof w);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
        if ((w & 0xC0C0F0) != 0x8080E0) break; // a lead of three bytes and two continuations
        std::uint16_t v = blocks[index[w & 0x3F0F]][(w >> 16) & 0x3F];
        if (v == 0 || (sevenBit && (v & 0xFF) == 0x8E)) break;
        if constexpr (sevenBit) v &= 0x7F7F;
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap16(v);
        std::memcpy(o, &v, sizeof v);
        o += 2;
        i += 3;
    }
    out.Advance(static_cast<std::size_t>(o - out.At()));
    return i;
}

// The loop every encoder shares: ASCII runs copied, runs of two-byte codes by
// TwoByteRun where run says the target is ready for them (it returns where it stopped),
// each other character decoded and handed to put, which returns false where the target
// cannot hold it. ascii is called before an ASCII run or reference is written (to switch
// a stateful target back).
// blocks, where the target has no shifts, takes ASCII and two-byte runs together by
// AsciiAndRuns (it returns where it stopped), before each of those steps.
template <class BlocksFn, class RunFn, class PutFn, class AsciiFn>
Encoded Encode(std::string_view text, Unmappable fate, BlocksFn blocks, RunFn run, PutFn put,
               AsciiFn ascii) {
    const auto* in = reinterpret_cast<const Byte*>(text.data());
    const std::size_t n = text.size();
    OutputBuffer out(n);
    Encoded result;
    std::size_t i = 0;
    while (i < n) {
        i = blocks(out, in, i, n);
        if (i == n) break;
        if (in[i] < 0x80) {
            ascii(out);
            i = out.CopyAscii(in, i, n);
            continue;
        }
        if (const std::size_t end = run(out, in, i, n); end != i) {
            i = end;
            continue;
        }
        std::size_t skip;
        const Decoded d = DecodeUtf8(in, i, n, skip);
        const char32_t c = d.length == 0 ? kReplacement : d.c;
        out.Room(16);
        if (d.length != 0 && put(out, c, in, i + d.length, n, skip)) {
            i += skip;
            continue;
        }
        if (!result.unmappableAt) {
            result.unmappableAt = i;
            result.unmappable = c;
        }
        if (fate == Unmappable::Fail) break;
        ascii(out);
        PutReference(out, c);
        i += skip;
    }
    ascii(out);
    result.text = std::move(out).Finish();
    return result;
}

// The signature of put: out, the character, the input, where the byte after the
// character is, the input's length, and the bytes to step over (which put may raise to
// take a following character with it).
template <class Code> bool PutTableCode(OutputBuffer& out, char32_t c, Code code) {
    const std::uint16_t v = code(c);
    if (v == 0) return false;
    out.Advance(PutCode(v, out.At()));
    return true;
}

inline void NoShift(OutputBuffer&) {}

} // namespace kanjicode::detail
