#include "encoding/decode_pairs.h"
#include "encoding/unicode.h"
#include "encoding/unicode_tables.h"
#include "encoding/utf8_decode.h"

namespace kanjicode {

namespace {

using namespace detail;
namespace t = tables;

} // namespace

// Decodes Shift_JIS to UTF-8. DecodeBytes handles ASCII and table-decoded pairs, and step takes
// every other byte.
std::string SjisToUtf8(std::string_view text) {
    const auto step = [](OutputBuffer& out, const Byte* in, std::size_t i, std::size_t n) {
        const Byte b = in[i];
        // Single-byte half-width katakana: 0xA1 gives U+FF61 and 0xDF gives U+FF9F.
        if (b >= 0xA1 && b <= 0xDF) {
            out.PutUtf8(0xFF61 + static_cast<char32_t>(b - 0xA1));
            return i + 1;
        }
        const Byte row = t::kSjisLeadRow[b];
        // 0xFF in kSjisLeadRow marks a byte that starts no pair.
        if (row == 0xFF) {
            const char32_t c = t::kSjisSingle[b];
            out.PutUtf8(c == t::kInvalid ? kReplacement : c);
            return i + 1;
        }
        // A lead as the last byte has no trail, so the decoder ends here.
        if (i + 1 == n) {
            out.PutUtf8(kReplacement);
            return n;
        }
        // A pair the table names no character for: the trail is read again where it could
        // start one.
        const char32_t c = t::kSjisDouble[row][in[i + 1]];
        out.PutUtf8(c != 0 ? c : kReplacement);
        // Only an unmapped pair whose trail is below 0x80 steps one byte.
        return i + (c != 0 || in[i + 1] >= 0x80 ? 2 : 1);
    };
    return DecodeBytes<PairCode::Sjis>(text, t::kSjisPairUtf8, step);
}

} // namespace kanjicode
