#include "encoding/ascii_runs.h"
#include "encoding/encode_loop.h"
#include "encoding/simd_dispatch.h"
#include "encoding/unicode.h"
#include "encoding/unicode_tables.h"

#include <cstring>

namespace kanjicode {

namespace {

using namespace detail;
namespace t = tables;

std::uint16_t SjisCode(char32_t c) {
    if (c >= 0x3041 && c <= 0x3093) return static_cast<std::uint16_t>(0x829F + (c - 0x3041));
    if (c >= 0x30A1 && c <= 0x30F6) {
        const auto k = static_cast<std::uint16_t>(c - 0x30A1);
        return static_cast<std::uint16_t>(0x8340 + k + (k >= 0x3F));
    }
    if (c >= 0xFF61 && c <= 0xFF9F) return static_cast<std::uint16_t>(0xA1 + (c - 0xFF61));
    return Lookup(t::kSjisPageIndex, t::kSjisPages, c);
}

// EUC-JP as browsers write it: the kana by arithmetic as EucCode, the rest from its table.
std::uint16_t EucWebCode(char32_t c) {
    if (c >= 0x3041 && c <= 0x3093) return static_cast<std::uint16_t>(0xA4A1 + (c - 0x3041));
    if (c >= 0x30A1 && c <= 0x30F6) return static_cast<std::uint16_t>(0xA5A1 + (c - 0x30A1));
    if (c >= 0xFF61 && c <= 0xFF9F) return static_cast<std::uint16_t>(0x8EA1 + (c - 0xFF61));
    return Lookup(t::kEucWebPageIndex, t::kEucWebPages, c);
}

// AsciiAndRuns with TwoByteRun's runs, for the targets without shifts; with AVX-512,
// first the same text by the code point table bmp.
template <const std::uint16_t* index, const std::uint16_t (*codes)[64], const std::uint16_t* bmp>
std::size_t EncodeBlocks(OutputBuffer& out, const Byte* in, std::size_t i, std::size_t n) {
    if (const simd::TwoByteText wide = base::Chosen(simd::kTwoByteText); wide && n - i >= 64)
        out.Write(n - i, [&](Byte*& o) { i = wide(bmp, in, i, n, o); });
    // At most 1 byte for 1, 2 for 3.
    return AsciiAndRuns(out, in, i, n, n - i, [in, n](Byte*& o, std::size_t k) {
        // The code of the three-byte character at in[k] (read as four bytes), 0 where
        // there is none there.
        auto code = [](std::uint32_t w) -> std::uint16_t {
            const std::uint16_t v = codes[index[w & 0x3F0F]][(w >> 16) & 0x3F];
            return (w & 0xC0C0F0) == 0x8080E0 ? v : 0; // a lead of three, two continuations
        };
        // Two characters a step from one load while both have codes, then one.
        for (; n - k >= kBlockReach; k += 6) {
            std::uint64_t w;
            std::memcpy(&w, in + k, sizeof w);
            const std::uint16_t first = code(static_cast<std::uint32_t>(w)),
                                second = code(static_cast<std::uint32_t>(w >> 24));
            std::memcpy(o, &first, sizeof first);
            if (first == 0 || second == 0) {
                o += first != 0 ? 2 : 0;
                return k + (first != 0 ? 3 : 0);
            }
            std::memcpy(o + 2, &second, sizeof second);
            o += 4;
        }
        return k;
    });
}

// Shift_JIS and EUC-JP take the same path through their own tables.
template <const auto& index, const auto& blocks, const auto& bmp, std::uint16_t (*code)(char32_t)>
Encoded EncodeTwoByteCode(std::string_view text, Unmappable fate) {
    return Encode(
        text, fate, EncodeBlocks<index, blocks, bmp>,
        [](OutputBuffer& out, const Byte* in, std::size_t i, std::size_t n) {
            return TwoByteRun<false>(index, blocks, out, in, i, n);
        },
        [](OutputBuffer& out, char32_t c, const Byte*, std::size_t, std::size_t, std::size_t&) {
            return PutTableCode(out, c, code);
        },
        NoShift);
}

} // namespace

Encoded Utf8ToSjis(std::string_view text, Unmappable fate) {
    return EncodeTwoByteCode<t::kSjisUtf8Index, t::kSjisUtf8Blocks, t::kSjisBmpCodes, SjisCode>(
        text, fate);
}

Encoded Utf8ToEuc(std::string_view text, Unmappable fate) {
    return EncodeTwoByteCode<t::kEucUtf8Index, t::kEucUtf8Blocks, t::kEucBmpCodes, EucCode>(text,
                                                                                            fate);
}

Encoded Utf8ToEucWeb(std::string_view text, Unmappable fate) {
    return EncodeTwoByteCode<t::kEucWebUtf8Index, t::kEucWebUtf8Blocks, t::kEucWebBmpCodes,
                             EucWebCode>(text, fate);
}

} // namespace kanjicode
