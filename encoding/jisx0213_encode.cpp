// UTF-8 to Shift_JIS-2004, EUC-JIS-2004 and ISO-2022-JP-2004: each character at its JIS
// X 0213 cell, a character and the combining mark after it (か゚) at the one cell they
// make together where there is one, as iconv writes them.
#include "encoding/encode_loop.h"
#include "encoding/jisx0213.h"
#include "encoding/kanjicode.h"
#include "encoding/unicode.h"

namespace kanjicode {

namespace {

using namespace detail;

std::size_t NoRuns(OutputBuffer&, const Byte*, std::size_t i, std::size_t) {
    return i;
}

// The cell of the character c, or of c and the combining mark at in[next] together,
// raising skip past the mark; 0 for none.
x0213::Code CellOf(char32_t c, const Byte* in, std::size_t next, std::size_t n, std::size_t& skip) {
    if (next < n && in[next] >= 0x80) {
        std::size_t markSkip;
        if (const Decoded mark = DecodeUtf8(in, next, n, markSkip); mark.length != 0)
            if (const x0213::Code pair = x0213::PairCode(c, mark.c); pair != 0) {
                skip += mark.length;
                return pair;
            }
    }
    return x0213::CodeOf(c);
}

// The two encoders without shifts, by the bytes put writes for a cell.
template <class PutFn> Encoded EncodeCells(std::string_view text, Unmappable fate, PutFn put) {
    return Encode(text, fate, NoRuns, NoRuns, put, NoShift);
}

} // namespace

Encoded Utf8ToSjis2004(std::string_view text, Unmappable fate) {
    return EncodeCells(text, fate,
                       [](OutputBuffer& out, char32_t c, const Byte* in, std::size_t next,
                          std::size_t n, std::size_t& skip) {
                           if (c >= 0xFF61 && c <= 0xFF9F) {
                               out.Put(static_cast<Byte>(0xA1 + (c - 0xFF61)));
                               return true;
                           }
                           // Its single bytes are JIS X 0201's Roman set to iconv.
                           if (c == 0xA5 || c == 0x203E) {
                               out.Put(static_cast<Byte>(c == 0xA5 ? 0x5C : 0x7E));
                               return true;
                           }
                           const x0213::Code code = CellOf(c, in, next, n, skip);
                           const std::uint16_t sjis = code != 0 ? x0213::SjisOfCode(code) : 0;
                           if (sjis == 0) return false;
                           out.Put(BytePair{static_cast<Byte>(sjis >> 8), static_cast<Byte>(sjis)});
                           return true;
                       });
}

Encoded Utf8ToEuc2004(std::string_view text, Unmappable fate) {
    return EncodeCells(text, fate,
                       [](OutputBuffer& out, char32_t c, const Byte* in, std::size_t next,
                          std::size_t n, std::size_t& skip) {
                           if (c >= 0xFF61 && c <= 0xFF9F) {
                               out.Put(BytePair{0x8E, static_cast<Byte>(0xA1 + (c - 0xFF61))});
                               return true;
                           }
                           const x0213::Code code = CellOf(c, in, next, n, skip);
                           if (code == 0) return false;
                           if ((code & x0213::kPlane2) != 0) out.Put(Byte{0x8F});
                           out.Put(BytePair{static_cast<Byte>((code >> 8) | 0x80),
                                            static_cast<Byte>(code | 0x80)});
                           return true;
                       });
}

Encoded Utf8ToJis2004(std::string_view text, Unmappable fate) {
    enum class Set { Ascii, X0208, Plane1, Plane2 } set = Set::Ascii;
    auto designate = [&set](OutputBuffer& out, Set to) {
        if (set == to) return;
        set = to;
        static constexpr const char* kEscapes[] = {"\x1B(B", "\x1B$B", "\x1B$(Q", "\x1B$(P"};
        out.Put(kEscapes[static_cast<int>(to)]);
    };
    auto put = [&](OutputBuffer& out, char32_t c, const Byte* in, std::size_t next, std::size_t n,
                   std::size_t& skip) {
        if (c >= 0xFF61 && c <= 0xFF9F) {
            // No half-width katakana here: full-width, a sound mark after one folded in,
            // as Utf8ToJis writes them.
            char kana[2] = {static_cast<char>(0xA1 + (c - 0xFF61)), 0};
            const bool mark = next + 2 < n && in[next] == 0xEF && in[next + 1] == 0xBE &&
                              (in[next + 2] == 0x9E || in[next + 2] == 0x9F);
            if (mark) kana[1] = static_cast<char>(in[next + 2] + 0x40); // U+FF9E/F -> 0xDE/F
            std::size_t pos = 0;
            const BytePair jis = SjisKanaToJis(std::string_view(kana, mark ? 2 : 1), pos);
            if (pos == 2) skip += 3;
            designate(out, Set::X0208);
            out.Put(jis);
            return true;
        }
        if (c == 0x2015) { // JIS X 0208's horizontal bar at 1-1-29, where plane 1 has —
            designate(out, Set::X0208);
            out.Put(BytePair{0x21, 0x3D});
            return true;
        }
        const x0213::Code code = CellOf(c, in, next, n, skip);
        if (code == 0) return false;
        const std::size_t cell = (((code >> 8) & 0x7F) - 0x21) * 94u + ((code & 0x7F) - 0x21);
        designate(out, (code & x0213::kPlane2) != 0      ? Set::Plane2
                       : tables::kX0213In0208[cell] != 0 ? Set::X0208
                                                         : Set::Plane1);
        out.Put(BytePair{static_cast<Byte>((code >> 8) & 0x7F), static_cast<Byte>(code & 0x7F)});
        return true;
    };
    return Encode(text, fate, NoRuns, NoRuns, put,
                  [&](OutputBuffer& out) { designate(out, Set::Ascii); });
}

} // namespace kanjicode
