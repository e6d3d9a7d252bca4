// UTF-8 to Shift_JIS-2004, EUC-JIS-2004 and ISO-2022-JP-2004: each character at its JIS
// X 0213 cell, a character and the combining mark after it (か゚) at the one cell they
// make together where there is one, as iconv writes them.
#include "encoding/jisx0213.h"
#include "encoding/kanjicode.h"
#include "encoding/unicode.h"
#include "encoding/utf8_valid.h"

#include <string>

namespace kanjicode {

namespace {

using Byte = unsigned char;

// "&#x1F600;"
void PutReference(std::string& out, char32_t c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    char text[8];
    int len = 0;
    do {
        text[len++] = kHex[c & 0xF];
        c >>= 4;
    } while (c != 0);
    out.append("&#x");
    while (len > 0)
        out += text[--len];
    out += ';';
}

// The loop the three share, over valid UTF-8: ASCII runs to ascii(out, run), each other
// character, with its cell (0 for none) and the text after it, to put(out, c, code, rest,
// taken), which returns false where the target cannot hold it and may take bytes of rest
// with the character.
template <class Ascii, class Put>
Encoded EncodeValid(std::string_view text, Unmappable fate, Ascii ascii, Put put) {
    const auto* in = reinterpret_cast<const Byte*>(text.data());
    const std::size_t n = text.size();
    Encoded r;
    r.text.reserve(n);
    std::size_t i = 0;
    while (i < n) {
        if (in[i] < 0x80) {
            const std::size_t start = i;
            while (i < n && in[i] < 0x80)
                ++i;
            ascii(r.text, text.substr(start, i - start));
            continue;
        }
        std::size_t next = i;
        const char32_t c = NextValid(in, next);
        x0213::Code code = 0;
        if (next < n && in[next] >= 0x80) {
            std::size_t after = next;
            code = x0213::PairCode(c, NextValid(in, after));
            if (code != 0) next = after;
        }
        if (code == 0) code = x0213::CodeOf(c);
        std::size_t taken = 0;
        if (!put(r.text, c, code, text.substr(next), taken)) {
            if (!r.unmappableAt) {
                r.unmappableAt = i;
                r.unmappable = c;
            }
            if (fate == Unmappable::Fail) break;
            std::string reference;
            PutReference(reference, c);
            ascii(r.text, reference);
        }
        i = next + taken;
    }
    ascii(r.text, {});
    return r;
}

void PutAscii(std::string& out, std::string_view run) {
    out.append(run);
}

void PutPair(std::string& out, unsigned first, unsigned second) {
    out += static_cast<char>(first);
    out += static_cast<char>(second);
}

} // namespace

Encoded Utf8ToSjis2004(std::string_view text, Unmappable fate) {
    return EncodeRepairing(text, fate, [](std::string_view valid, Unmappable f) {
        return EncodeValid(
            valid, f, PutAscii,
            [](std::string& out, char32_t c, x0213::Code code, std::string_view, std::size_t&) {
                if (c >= 0xFF61 && c <= 0xFF9F) {
                    out += static_cast<char>(0xA1 + (c - 0xFF61));
                    return true;
                }
                // Its single bytes are JIS X 0201's Roman set to iconv.
                if (c == 0xA5 || c == 0x203E) {
                    out += c == 0xA5 ? '\x5C' : '\x7E';
                    return true;
                }
                const std::uint16_t sjis = code != 0 ? x0213::SjisOfCode(code) : 0;
                if (sjis == 0) return false;
                PutPair(out, sjis >> 8, sjis & 0xFF);
                return true;
            });
    });
}

Encoded Utf8ToEuc2004(std::string_view text, Unmappable fate) {
    return EncodeRepairing(text, fate, [](std::string_view valid, Unmappable f) {
        return EncodeValid(
            valid, f, PutAscii,
            [](std::string& out, char32_t c, x0213::Code code, std::string_view, std::size_t&) {
                if (c >= 0xFF61 && c <= 0xFF9F) {
                    PutPair(out, 0x8E, 0xA1 + (c - 0xFF61));
                    return true;
                }
                if (code == 0) return false;
                if ((code & x0213::kPlane2) != 0) out += '\x8F';
                PutPair(out, ((code >> 8) & 0x7F) | 0x80, (code & 0x7F) | 0x80);
                return true;
            });
    });
}

Encoded Utf8ToJis2004(std::string_view text, Unmappable fate) {
    return EncodeRepairing(text, fate, [](std::string_view valid, Unmappable f) {
        enum class Set { Ascii, X0208, Plane1, Plane2 } set = Set::Ascii;
        auto designate = [&set](std::string& out, Set to) {
            if (set == to) return;
            set = to;
            static constexpr const char* kEscapes[] = {"\x1B(B", "\x1B$B", "\x1B$(Q", "\x1B$(P"};
            out.append(kEscapes[static_cast<int>(to)]);
        };
        // The text ends in ASCII.
        auto ascii = [&](std::string& out, std::string_view run) {
            designate(out, Set::Ascii);
            out.append(run);
        };
        // ISO-2022-JP-2004 has no half-width katakana: they become full-width, a sound
        // mark after one folded in, as Utf8ToJis writes them.
        auto put = [&](std::string& out, char32_t c, x0213::Code code, std::string_view rest,
                       std::size_t& taken) {
            if (c >= 0xFF61 && c <= 0xFF9F) {
                char kana[2] = {static_cast<char>(0xA1 + (c - 0xFF61)), 0};
                const bool mark =
                    rest.starts_with("\xEF\xBE\x9E") || rest.starts_with("\xEF\xBE\x9F");
                if (mark) kana[1] = static_cast<char>(rest[2] + 0x40); // U+FF9E/F -> 0xDE/F
                std::size_t pos = 0;
                const BytePair jis = SjisKanaToJis(std::string_view(kana, mark ? 2 : 1), pos);
                if (pos == 2) taken = 3;
                designate(out, Set::X0208);
                PutPair(out, jis.first, jis.second);
                return true;
            }
            if (c == 0x2015) { // JIS X 0208's horizontal bar, which plane 1 lacks
                designate(out, Set::X0208);
                out.append("!=");
                return true;
            }
            if (code == 0) return false;
            const bool plane2 = (code & x0213::kPlane2) != 0;
            const std::size_t cell = (((code >> 8) & 0x7F) - 0x21) * 94u + ((code & 0x7F) - 0x21);
            designate(out, plane2                            ? Set::Plane2
                           : tables::kX0213In0208[cell] != 0 ? Set::X0208
                                                             : Set::Plane1);
            PutPair(out, (code >> 8) & 0x7F, code & 0x7F);
            return true;
        };
        return EncodeValid(valid, f, ascii, put);
    });
}

} // namespace kanjicode
