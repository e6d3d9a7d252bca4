/*
 * Decodes EUC-JP to UTF-8. DecodeBytes copies ASCII and table-decoded pairs itself and hands each
 * other byte to the lambda. The lambda writes one character and returns the index after what it
 * took. It handles two-byte JIS X 0208 cells, the 0x8E kana, the three-byte 0x8F JIS X 0212 cells
 * and single bytes by table.
 */
#include "encoding/decode_pairs.h"
#include "encoding/jis_cells.h"
#include "encoding/unicode.h"
#include "encoding/unicode_tables.h"
#include "encoding/utf8_decode.h"

namespace kanjicode {

namespace {

using namespace detail;
namespace t = tables;

} // namespace

std::string EucToUtf8(std::string_view text) {
    return DecodeBytes<PairCode::Euc>(
        text, t::kEucPairUtf8, [](OutputBuffer& out, const Byte* in, std::size_t i, std::size_t n) {
            const Byte b = in[i];
            const Byte b2 = i + 1 < n ? in[i + 1] : 0;
            if (InEucCells(b)) {
                // A lead without a valid trail takes only itself, so the trail is read again as a
                // character of its own.
                if (!InEucCells(b2)) {
                    out.PutUtf8(kReplacement);
                    return i + 1;
                }
                // Clearing the top bits gives the row and cell; a result of 0 marks an empty cell.
                const char32_t c = Jis0208(b & 0x7F, b2 & 0x7F);
                out.PutUtf8(c != 0 ? c : kReplacement);
                return i + 2;
            }
            if (b == 0x8E) {
                // For example, 0x8E 0xA1 gives U+FF61 and 0x8E 0xDF gives U+FF9F.
                const bool kana = b2 >= 0xA1 && b2 <= 0xDF;
                out.PutUtf8(kana ? 0xFF61 + static_cast<char32_t>(b2 - 0xA1) : kReplacement);
                return i + (kana ? 2 : 1);
            }
            if (b == 0x8F) {
                const Byte b3 = i + 2 < n ? in[i + 2] : 0;
                // Both bytes after 0x8F must be cells, or only 0x8F is consumed.
                if (!InEucCells(b2) || !InEucCells(b3)) {
                    out.PutUtf8(kReplacement);
                    return i + 1;
                }
                const char32_t c = Cell(t::kEucX0212, b2 & 0x7F, b3 & 0x7F);
                out.PutUtf8(c != 0 ? c : kReplacement);
                return i + 3;
            }
            const char32_t c = t::kEucSingle[b];
            out.PutUtf8(c >= t::kInvalid ? kReplacement : c); // 0xA0 is a lead byte to iconv
            return i + 1;
        });
}

} // namespace kanjicode
