#include "encoding/jis_cells.h"
#include "encoding/kanjicode_blocks.h"
#include "encoding/pair_run.h"
#include "encoding/simd_dispatch.h"
#include "encoding/unicode.h"
#include "encoding/unicode_tables.h"
#include "encoding/utf8_decode.h"

#include <optional>

namespace kanjicode {

namespace {

using namespace detail;
namespace t = tables;

// The sets ISO-2022-JP-2 designates to G0, and to G2 for ESC N.
enum class G0 { Ascii, Kana, X0208, X0212, X0213, Gb2312, Ksc5601 };
enum class G2 { None, Latin1, Greek };

// The escape sequence at in[i] (an ESC): its length, and what it designates. A length
// of 0 for one not recognised.
struct Escape {
    std::size_t length;
    std::optional<G0> g0;
    std::optional<G2> g2;
};

Escape ReadEscape(std::string_view rest) {
    struct Known {
        std::string_view bytes;
        std::optional<G0> g0;
        std::optional<G2> g2;
    };
    // The two every Japanese text uses, first. Each escape is compared byte by byte: they
    // are short, and a call to memcmp for each would cost more than the comparing.
    static constexpr Known kKnown[] = {
        {"\x1B(B", G0::Ascii, {}},  {"\x1B$B", G0::X0208, {}},    {"\x1B(J", G0::Ascii, {}},
        {"\x1B(I", G0::Kana, {}},   {"\x1B$@", G0::X0208, {}},    {"\x1B$(B", G0::X0208, {}},
        {"\x1B$(D", G0::X0212, {}}, {"\x1B$(O", G0::X0213, {}},   {"\x1B$(Q", G0::X0213, {}},
        {"\x1B$A", G0::Gb2312, {}}, {"\x1B$(C", G0::Ksc5601, {}}, {"\x1B.A", {}, G2::Latin1},
        {"\x1B.F", {}, G2::Greek},  {"\x1B&@", {}, {}},
    };
    for (const Known& k : kKnown) {
        std::size_t same = 0;
        while (same < k.bytes.size() && same < rest.size() && rest[same] == k.bytes[same])
            ++same;
        if (same == k.bytes.size()) return {k.bytes.size(), k.g0, k.g2};
    }
    return {0, {}, {}};
}

// A two-byte character of a 94 x 94 set, 0 where it names none.
char32_t Double(G0 set, int row, int cell) {
    switch (set) {
    case G0::X0208: return Jis0208(row, cell);
    case G0::X0212: return Cell(t::kEucX0212, row, cell);
    case G0::X0213: {
        // Only the rows JIS X 0213 plane 1 shares with JIS X 0208, where it reads 1-29
        // as an em dash rather than a horizontal bar.
        const bool shared = (row >= 0x21 && row <= 0x28) || (row >= 0x30 && row <= 0x74);
        if (row == 0x21 && cell == 0x3D) return 0x2014;
        return shared ? Jis0208(row, cell) : 0;
    }
    case G0::Gb2312: return Cell(t::kGb2312, row, cell);
    case G0::Ksc5601: return Cell(t::kKsc5601, row, cell);
    default: return 0;
    }
}

} // namespace

std::string JisToUtf8(std::string_view text) {
    const auto* in = reinterpret_cast<const Byte*>(text.data());
    const std::size_t n = text.size();
    OutputBuffer out(n * 3 / 2);
    G0 g0 = G0::Ascii;
    G2 g2 = G2::None;
    bool shifted = false; // SO: half-width katakana until SI
    const simd::JisToUtf8Text wide = base::Chosen(simd::kJisToUtf8Text);
    std::size_t i = 0;
    while (i < n) {
        if (wide && n - i >= 64 && !shifted && (g0 == G0::Ascii || g0 == G0::X0208)) {
            bool x0208 = g0 == G0::X0208;
            const std::size_t from = i;
            out.Write((n - i) / 2 * 3,
                      [&](Byte*& o) { i = wide(t::kEucPairUtf8, in, i, n, x0208, o); });
            g0 = x0208 ? G0::X0208 : G0::Ascii;
            if (i != from) continue;
        }
        if (g0 == G0::X0208 && !shifted) {
            if (const std::size_t end = DecodePairs<true>(out, t::kEucPairUtf8, in, i, n);
                end != i) {
                i = end;
                continue;
            }
        }
        const Byte b = in[i];
        out.Room(3);
        if (b == 0x1B) {
            if (i + 2 < n && in[i + 1] == 'N') { // ESC N: one character of G2
                const Byte c = in[i + 2];
                const bool printable = c >= 0x20 && c <= 0x7F;
                if (printable && g2 == G2::Latin1) {
                    out.PutUtf8(c | 0x80u);
                } else if (printable && g2 == G2::Greek && t::kGreekHigh[c - 0x20] != 0) {
                    out.PutUtf8(t::kGreekHigh[c - 0x20]);
                } else {
                    out.PutUtf8(kReplacement);
                    i += 2; // the byte after ESC N is read again when it names nothing
                    continue;
                }
                i += 3;
                continue;
            }
            // The two escapes of nearly every Japanese text, ahead of the general reader.
            if (n - i >= 3 && (in[i + 1] == '$' || in[i + 1] == '(') && in[i + 2] == 'B') {
                g0 = in[i + 1] == '$' ? G0::X0208 : G0::Ascii;
                i += 3;
                continue;
            }
            const Escape e = ReadEscape(text.substr(i));
            if (e.length == 0) {
                out.PutUtf8(kReplacement);
                ++i;
                continue;
            }
            if (e.g0) g0 = *e.g0;
            if (e.g2) g2 = *e.g2;
            i += e.length;
            continue;
        }
        if (b == 0x0E || b == 0x0F) {
            shifted = b == 0x0E;
            ++i;
            continue;
        }
        if (b >= 0x80) {
            out.PutUtf8(kReplacement);
            ++i;
            continue;
        }
        if (g0 == G0::Ascii && !shifted) {
#ifdef __SSE2__
            // 16 bytes stored at once and counted to the first that ends the run, so the
            // short runs between escapes cost no loop.
            for (; n - i >= blocks::kWidth;) {
                const blocks::V v = blocks::Load(in + i);
                const unsigned ends = blocks::Mask(_mm_or_si128(
                    _mm_or_si128(v, blocks::Equal(v, 0x1B)), blocks::InRange(v, 0x0E, 0x0F)));
                out.Room(blocks::kWidth);
                blocks::Store(out.At(), v);
                const std::size_t run = blocks::First(ends);
                out.Advance(run);
                i += run;
                if (run < blocks::kWidth) break;
            }
#endif
            const std::size_t start = i;
            while (i < n && in[i] < 0x80 && in[i] != 0x1B && in[i] != 0x0E && in[i] != 0x0F)
                ++i;
            out.Put(text.substr(start, i - start));
            continue;
        }
        if (b < 0x21) {
            out.Put(b);
            ++i;
            continue;
        }
        if (shifted || g0 == G0::Kana) {
            out.PutUtf8(b <= 0x5F ? 0xFF61 + static_cast<char32_t>(b - 0x21) : kReplacement);
            ++i;
            continue;
        }
        const Byte b2 = i + 1 < n ? in[i + 1] : 0;
        if (b == 0x7F || !InCells(b2)) {
            out.PutUtf8(kReplacement);
            ++i;
            continue;
        }
        const char32_t c = Double(g0, b, b2);
        out.PutUtf8(c != 0 ? c : kReplacement);
        i += 2;
    }
    return std::move(out).Finish();
}

} // namespace kanjicode
