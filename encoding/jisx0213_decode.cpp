// Shift_JIS-2004, EUC-JIS-2004 and ISO-2022-JP-2004 to UTF-8: JIS X 0213's two planes by
// table, a cell of two characters (か゚) giving both, half-width katakana and ASCII by
// arithmetic. Bad bytes are read as the other decoders read them (unicode.h).
#include "encoding/jisx0213.h"
#include "encoding/unicode.h"
#include "encoding/utf8_append.h"
#include "encoding/utf8_decode.h"

#include <cstring>
#include <string>

namespace kanjicode {

namespace {

using Byte = unsigned char;
using detail::kReplacement;

void PutCell(std::string& out, x0213::Code code) {
    const std::uint32_t v = x0213::CellValue(code);
    if (v >= tables::kX0213Pair) {
        const auto& pair = tables::kX0213Pairs[v - tables::kX0213Pair];
        AppendUtf8(out, pair[0]);
        AppendUtf8(out, pair[1]);
        return;
    }
    AppendUtf8(out, v != 0 ? v : kReplacement);
}

bool InCells(Byte b) {
    return b >= 0x21 && b <= 0x7E;
}
bool InEucCells(Byte b) {
    return b >= 0xA1 && b <= 0xFE;
}

// The run of bytes from in[i] for which keep holds, appended as they are; where it ends.
template <class Keep>
std::size_t CopyRun(std::string& out, const Byte* in, std::size_t i, std::size_t n, Keep keep) {
    const std::size_t start = i;
    while (i < n && keep(in[i]))
        ++i;
    out.append(reinterpret_cast<const char*>(in + start), i - start);
    return i;
}

bool IsAscii(Byte b) {
    return b < 0x80;
}

// The loop of the two 8-bit codes: ASCII runs copied, any other byte to step, which
// writes one character and returns where it stopped.
template <class Step> std::string Decode(std::string_view text, Step step) {
    const auto* in = reinterpret_cast<const Byte*>(text.data());
    const std::size_t n = text.size();
    std::string out;
    out.reserve(n + n / 2);
    for (std::size_t i = 0; i < n;)
        i = in[i] < 0x80 ? CopyRun(out, in, i, n, IsAscii) : step(out, in, i, n);
    return out;
}

} // namespace

std::string Sjis2004ToUtf8(std::string_view text) {
    return Decode(text, [](std::string& out, const Byte* in, std::size_t i, std::size_t n) {
        const Byte b = in[i];
        if (b >= 0xA1 && b <= 0xDF) {
            AppendUtf8(out, 0xFF61 + static_cast<char32_t>(b - 0xA1));
            return i + 1;
        }
        if (b == 0x80 || b == 0xA0 || b >= 0xFD) {
            AppendUtf8(out, kReplacement);
            return i + 1;
        }
        if (i + 1 == n) {
            AppendUtf8(out, kReplacement);
            return n;
        }
        // A pair that names nothing: its trail is read again where it could start a
        // character.
        const Byte trail = in[i + 1];
        const bool inTrails = trail >= 0x40 && trail <= 0xFC && trail != 0x7F;
        const x0213::Code code = inTrails ? x0213::CodeOfSjis(b, trail) : 0;
        if (code == 0 || x0213::CellValue(code) == 0) {
            AppendUtf8(out, kReplacement);
            return i + (trail >= 0x80 ? 2 : 1);
        }
        PutCell(out, code);
        return i + 2;
    });
}

std::string Euc2004ToUtf8(std::string_view text) {
    return Decode(text, [](std::string& out, const Byte* in, std::size_t i, std::size_t n) {
        const Byte b = in[i];
        const Byte b2 = i + 1 < n ? in[i + 1] : 0;
        if (InEucCells(b)) {
            if (!InEucCells(b2)) {
                AppendUtf8(out, kReplacement);
                return i + 1;
            }
            PutCell(out, static_cast<x0213::Code>((b & 0x7F) << 8 | (b2 & 0x7F)));
            return i + 2;
        }
        if (b == 0x8E) {
            const bool kana = b2 >= 0xA1 && b2 <= 0xDF;
            AppendUtf8(out, kana ? 0xFF61 + static_cast<char32_t>(b2 - 0xA1) : kReplacement);
            return i + (kana ? 2 : 1);
        }
        if (b == 0x8F) {
            const Byte b3 = i + 2 < n ? in[i + 2] : 0;
            if (!InEucCells(b2) || !InEucCells(b3)) {
                AppendUtf8(out, kReplacement);
                return i + 1;
            }
            PutCell(out, static_cast<x0213::Code>(x0213::kPlane2 | (b2 & 0x7F) << 8 | (b3 & 0x7F)));
            return i + 3;
        }
        AppendUtf8(out, kReplacement);
        return i + 1;
    });
}

std::string Jis2004ToUtf8(std::string_view text) {
    const auto* in = reinterpret_cast<const Byte*>(text.data());
    const std::size_t n = text.size();
    enum class Set { Ascii, Kana, X0208, Plane1, Plane2 } set = Set::Ascii;
    struct Escape {
        const char* bytes;
        Set set;
    };
    // ESC ( J is read as ASCII, as JisToUtf8 reads it; ESC $ ( O (JIS X 0213:2000) as
    // plane 1 of 2004, which only adds cells to it.
    static constexpr Escape kEscapes[] = {
        {"\x1B(B", Set::Ascii},   {"\x1B$B", Set::X0208}, {"\x1B$(Q", Set::Plane1},
        {"\x1B$(P", Set::Plane2}, {"\x1B(J", Set::Ascii}, {"\x1B$@", Set::X0208},
        {"\x1B$(O", Set::Plane1}, {"\x1B(I", Set::Kana},
    };
    std::string out;
    out.reserve(n + n / 2);
    std::size_t i = 0;
    while (i < n) {
        const Byte b = in[i];
        if (b == 0x1B) {
            const Escape* found = nullptr;
            for (const Escape& e : kEscapes)
                if (text.substr(i).starts_with(e.bytes)) found = &e;
            if (found == nullptr) {
                AppendUtf8(out, kReplacement);
                ++i;
                continue;
            }
            set = found->set;
            i += std::strlen(found->bytes);
            continue;
        }
        if (b >= 0x80) {
            AppendUtf8(out, kReplacement);
            ++i;
            continue;
        }
        if (set == Set::Ascii || b < 0x21) {
            // Control bytes stand for themselves in every set.
            if (set == Set::Ascii)
                i = CopyRun(out, in, i, n, [](Byte c) { return c < 0x80 && c != 0x1B; });
            else
                out += static_cast<char>(in[i++]);
            continue;
        }
        if (set == Set::Kana) {
            AppendUtf8(out, b <= 0x5F ? 0xFF61 + static_cast<char32_t>(b - 0x21) : kReplacement);
            ++i;
            continue;
        }
        const Byte b2 = i + 1 < n ? in[i + 1] : 0;
        if (b == 0x7F || !InCells(b2)) {
            AppendUtf8(out, kReplacement);
            ++i;
            continue;
        }
        const auto code =
            static_cast<x0213::Code>((set == Set::Plane2 ? x0213::kPlane2 : 0) | b << 8 | b2);
        const std::size_t cell = static_cast<std::size_t>((b - 0x21) * 94 + (b2 - 0x21));
        if (set != Set::X0208)
            PutCell(out, code);
        else if (code == 0x213D) // a horizontal bar in JIS X 0208, an em dash in JIS X 0213
            AppendUtf8(out, 0x2015);
        else
            AppendUtf8(out,
                       tables::kX0213In0208[cell] != 0 ? x0213::CellValue(code) : kReplacement);
        i += 2;
    }
    return out;
}

} // namespace kanjicode
