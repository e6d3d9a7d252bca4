// Writes the Unicode mapping tables of the kanji code unit as C++ source, asking glibc
// iconv for every code: Windows-31J (iconv's CP932), eucJP-ms (EUC-JP-MS, its rows 89-92
// read as CP932 has them), EUC-JP as browsers write it (from CP932), and for the
// designations of ISO-2022-JP-2 the character sets iconv knows as EUC-CN, EUC-KR and
// ISO-8859-7. Usage unicode_tables_gen OUTPUT.cpp; `./torvane tables` writes
// encoding/unicode_tables.cpp, which is committed, and CI compares. Where iconv
// breaks an assumption the decoders make by arithmetic, the generator fails and says so.
#include "encoding/gen/iconv_source.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using gen::Broken;
using gen::Converter;
using gen::Outcome;
using gen::Pair;
using gen::Utf8;
using gen::Writer;

// The one BMP character bytes decode to, 0 where iconv finds none (or more than one).
// Characters beyond the BMP would not fit the tables' 16 bits.
std::uint16_t Decode(Converter& toUcs4, const std::string& bytes, Outcome::Kind* kind = nullptr) {
    const Outcome o = toUcs4(bytes);
    if (kind != nullptr) *kind = o.kind;
    if (o.kind != Outcome::kOk || o.bytes.size() != 4) return 0;
    std::uint32_t c = 0;
    for (const char b : o.bytes)
        c = (c << 8) | static_cast<unsigned char>(b);
    if (c > 0xFFFF) Broken("a character beyond the BMP");
    return static_cast<std::uint16_t>(c);
}

constexpr std::uint32_t kLead = 0xFFFF;
constexpr std::uint32_t kInvalid = 0xFFFE;

// Each single byte: its character, kLead where it starts a longer code, kInvalid where it
// is refused.
std::vector<std::uint32_t> SingleBytes(Converter& toUcs4) {
    std::vector<std::uint32_t> table(256);
    for (int b = 0; b < 256; ++b) {
        Outcome::Kind kind{};
        const std::uint16_t c = Decode(toUcs4, std::string(1, static_cast<char>(b)), &kind);
        table[static_cast<std::size_t>(b)] = kind == Outcome::kIncomplete ? kLead
                                             : kind == Outcome::kOk       ? c
                                                                          : kInvalid;
        if (b < 0x80 && c != b) Broken("a byte below 0x80 that is not ASCII");
    }
    return table;
}

// The Shift_JIS bytes of a JIS X 0208 cell (rows and cells from 1), by the code's
// arithmetic.
std::string SjisOfCell(int row, int cell) {
    const int lead = (row + 1) / 2 + (row <= 62 ? 0x80 : 0xC0);
    const int trail = row % 2 != 0 ? cell + 0x3F + (cell >= 64 ? 1 : 0) : cell + 0x9E;
    return Pair(lead, trail);
}

// The 94 x 94 cells of a set read as EUC (both bytes with the top bit set), behind
// prefix.
std::vector<std::uint32_t> Cells(Converter& toUcs4, const std::string& prefix = {}) {
    std::vector<std::uint32_t> table;
    for (int row = 0xA1; row <= 0xFE; ++row)
        for (int cell = 0xA1; cell <= 0xFE; ++cell)
            table.push_back(Decode(toUcs4, prefix + Pair(row, cell)));
    return table;
}

// For every pair of bytes (first byte times 256 plus second), the UTF-8 of the character
// it names as a two-byte code, ready to store: the bytes in the low three bytes, first
// byte lowest, and their count in the top byte; 0 where the pair names none.
std::vector<std::uint32_t> PairsAsUtf8(const std::vector<std::uint32_t>& characters) {
    std::vector<std::uint32_t> table(characters.size(), 0);
    for (std::size_t pair = 0; pair < characters.size(); ++pair) {
        if (characters[pair] == 0) continue;
        const std::string u = Utf8(static_cast<char32_t>(characters[pair]));
        std::uint32_t value = static_cast<std::uint32_t>(u.size()) << 24;
        for (std::size_t k = 0; k < u.size(); ++k)
            value |= std::uint32_t{static_cast<unsigned char>(u[k])} << (8 * k);
        table[pair] = value;
    }
    return table;
}

// Every BMP character in the code of fromUtf8, as the decoders' tables hold it: 0 for
// none, a single byte (below 0x100), 0x8F b2 b3 as b2 b3 with their top bits clear, otherwise the
// two bytes. Stored as pages of 256 with an index of the pages in use; page 0 of the output stays
// empty.
template <class FromUtf8>
void EncodeTable(Writer& writer, FromUtf8& fromUtf8, const std::string& name) {
    std::vector<std::uint32_t> index(256, 0);
    std::vector<std::uint32_t> pages(256, 0);
    for (char32_t high = 0; high < 0x100; ++high) {
        std::vector<std::uint32_t> page(256, 0);
        bool used = false;
        for (char32_t low = 0; low < 0x100; ++low) {
            const char32_t c = high << 8 | low;
            if (c < 0x80 || (c >= 0xD800 && c < 0xE000)) continue;
            const Outcome o = fromUtf8(Utf8(c));
            if (o.kind != Outcome::kOk) continue;
            const std::string& b = o.bytes;
            auto at = [&b](std::size_t i) {
                return std::uint32_t{static_cast<unsigned char>(b[i])};
            };
            std::uint32_t value = 0;
            if (b.size() == 1) {
                value = at(0);
            } else if (b.size() == 2 && at(0) >= 0x80) {
                value = at(0) << 8 | at(1);
            } else if (b.size() == 3 && at(0) == 0x8F && at(1) >= 0xA1 && at(2) >= 0xA1) {
                value = (at(1) & 0x7F) << 8 | (at(2) & 0x7F);
            } else {
                Broken(name + ": an encoding of an unforeseen shape");
            }
            page[low] = value;
            used = true;
        }
        if (!used) continue;
        index[high] = static_cast<std::uint32_t>(pages.size() / 256);
        pages.insert(pages.end(), page.begin(), page.end());
    }
    if (pages.size() / 256 > 255) Broken(name + ": too many pages");
    writer.Array(("const std::uint8_t " + name + "PageIndex[256]").c_str(), index, 16);
    writer.Array(("const std::uint16_t " + name + "Pages[][256]").c_str(), pages, 16, 256);

    // The same codes from U+0800 by the bytes of their UTF-8: the two-byte codes whose
    // first byte is 0x80 or above, first byte in the low half; 0 for every other code.
    // Blocks of 64 characters share their first two UTF-8 bytes; the index is keyed by
    // the low four bits of the first byte and the low six of the second, where an
    // overlong form or a surrogate finds the empty block 0.
    std::vector<std::uint32_t> utf8Index(0x4000, 0), blocks(64, 0);
    for (char32_t block = 0x800 >> 6; block < 0x10000 >> 6; ++block) {
        std::vector<std::uint32_t> codes(64, 0);
        bool used = false;
        for (char32_t low = 0; low < 64; ++low) {
            const std::uint32_t v = pages[index[block >> 2] * 256 + ((block & 3) << 6 | low)];
            if (v < 0x8000) continue;
            codes[low] = (v >> 8) | (v & 0xFF) << 8;
            used = true;
        }
        if (!used) continue;
        utf8Index[(block & 0x3F) << 8 | block >> 6] =
            static_cast<std::uint32_t>(blocks.size() / 64);
        blocks.insert(blocks.end(), codes.begin(), codes.end());
    }
    writer.Array(("const std::uint16_t " + name + "Utf8Index[0x4000]").c_str(), utf8Index, 16);
    writer.Array(("const std::uint16_t " + name + "Utf8Blocks[][64]").c_str(), blocks, 16, 64);

    // The same codes by code point, for lookups by gather, which reads each as four bytes:
    // two more after the last. 0 below U+0800, where the three bytes of an overlong form
    // land.
    std::vector<std::uint32_t> byCodePoint(0x10000 + 2, 0);
    for (char32_t c = 0x800; c < 0x10000; ++c) {
        const std::uint32_t v = pages[index[c >> 8] * 256 + (c & 0xFF)];
        if (v >= 0x8000) byCodePoint[c] = (v >> 8) | (v & 0xFF) << 8;
    }
    writer.Array(("const std::uint16_t " + name + "BmpCodes[0x10002]").c_str(), byCodePoint, 16);
}

void Generate(std::ostream& out) {
    Writer writer(out);
    out << "// Generated by encoding/gen/unicode_tables_gen.cpp from glibc iconv; not to be "
           "edited.\n#include \"encoding/unicode_tables.h\"\n\nnamespace kanjicode::tables "
           "{\n\n";

    // Windows-31J: single bytes, then each lead byte's row of trail bytes.
    Converter sjis("CP932", "UCS-4BE");
    const std::vector<std::uint32_t> sjisSingle = SingleBytes(sjis);
    for (int b = 0xA1; b <= 0xDF; ++b)
        if (sjisSingle[static_cast<std::size_t>(b)] !=
            static_cast<std::uint32_t>(0xFF61 + b - 0xA1))
            Broken("CP932 half-width katakana out of order");
    std::vector<std::uint32_t> leadRow(256, 0xFF), rows;
    for (int lead = 0x80; lead < 0x100; ++lead) {
        if (sjisSingle[static_cast<std::size_t>(lead)] != kLead) continue;
        leadRow[static_cast<std::size_t>(lead)] = static_cast<std::uint32_t>(rows.size() / 256);
        for (int trail = 0; trail < 0x100; ++trail)
            rows.push_back(Decode(sjis, Pair(lead, trail)));
    }
    writer.Array("const std::uint16_t kSjisSingle[256]", sjisSingle, 16);
    writer.Array("const std::uint8_t kSjisLeadRow[256]", leadRow, 16);
    writer.Array("const std::uint16_t kSjisDouble[][256]", rows, 16, 256);
    std::vector<std::uint32_t> sjisPairs(65536, 0);
    for (int lead = 0; lead < 0x100; ++lead)
        if (const std::uint32_t row = leadRow[static_cast<std::size_t>(lead)]; row != 0xFF)
            for (int trail = 0; trail < 0x100; ++trail)
                sjisPairs[static_cast<std::size_t>(lead << 8 | trail)] =
                    rows[row * 256 + static_cast<std::size_t>(trail)];
    writer.Array("const std::uint32_t kSjisPairUtf8[65536]", PairsAsUtf8(sjisPairs), 8);

    // eucJP-ms: SS2 kana and SS3 (JIS X 0212) are taken apart by arithmetic.
    Converter euc("EUC-JP-MS", "UCS-4BE");
    const std::vector<std::uint32_t> eucSingle = SingleBytes(euc);
    for (int b = 0xA1; b <= 0xFE; ++b)
        if (eucSingle[static_cast<std::size_t>(b)] != kLead) Broken("EUC-JP-MS lead bytes");
    if (eucSingle[0x8E] != kLead || eucSingle[0x8F] != kLead) Broken("EUC-JP-MS SS2/SS3");
    for (int b = 0xA1; b <= 0xFE; ++b) {
        const std::uint32_t want = b <= 0xDF ? 0xFF61 + static_cast<std::uint32_t>(b - 0xA1) : 0;
        if (Decode(euc, Pair(0x8E, b)) != want) Broken("EUC-JP-MS SS2 kana");
    }
    writer.Array("const std::uint16_t kEucSingle[256]", eucSingle, 16);
    // JIS X 0208 rows 89-92 (leads 0xF9-0xFC) are user-defined in eucJP-ms; browsers read
    // them as the IBM kanji Windows-31J holds in the same rows (leads 0xED-0xEE), as the
    // Encoding Standard's index of JIS X 0208 has them.
    std::vector<std::uint32_t> eucCells = Cells(euc);
    int ibm = 0;
    for (int row = 89; row <= 92; ++row)
        for (int cell = 1; cell <= 94; ++cell) {
            const std::uint32_t c = Decode(sjis, SjisOfCell(row, cell));
            eucCells[static_cast<std::size_t>((row - 1) * 94 + cell - 1)] = c;
            ibm += c != 0;
        }
    if (ibm != 374) Broken("CP932 rows 89-92: not the 374 IBM kanji");
    writer.Array("const std::uint16_t kEucDouble[94 * 94]", eucCells, 16);
    std::vector<std::uint32_t> eucPairs(65536, 0);
    for (std::size_t cell = 0; cell < eucCells.size(); ++cell)
        eucPairs[(0xA1 + cell / 94) << 8 | (0xA1 + cell % 94)] = eucCells[cell];
    writer.Array("const std::uint32_t kEucPairUtf8[65536]", PairsAsUtf8(eucPairs), 8);
    writer.Array("const std::uint16_t kEucX0212[94 * 94]", Cells(euc, "\x8F"), 16);

    // The other sets ISO-2022-JP-2 designates.
    Converter gb("EUC-CN", "UCS-4BE"), ksc("EUC-KR", "UCS-4BE"), greek("ISO-8859-7", "UCS-4BE");
    writer.Array("const std::uint16_t kGb2312[94 * 94]", Cells(gb), 16);
    writer.Array("const std::uint16_t kKsc5601[94 * 94]", Cells(ksc), 16);
    std::vector<std::uint32_t> greekHigh;
    for (int b = 0xA0; b < 0x100; ++b)
        greekHigh.push_back(Decode(greek, std::string(1, static_cast<char>(b))));
    writer.Array("const std::uint16_t kGreekHigh[96]", greekHigh, 16);

    Converter toSjis("UTF-8", "CP932"), toEuc("UTF-8", "EUC-JP-MS");
    EncodeTable(writer, toSjis, "kSjis");
    EncodeTable(writer, toEuc, "kEuc");

    // EUC-JP for browsers, the Encoding Standard's encoder: each character at the first
    // cell of rows 1-94 that Windows-31J reads as it (so the IBM kanji in rows 89-92, ahead
    // of their copies in rows 115-119), no JIS X 0212, half-width katakana behind SS2,
    // U+00A5 and U+203E as 0x5C and 0x7E, U+2212 as U+FF0D.
    std::map<std::string, std::string> web;
    for (int row = 1; row <= 94; ++row)
        for (int cell = 1; cell <= 94; ++cell) {
            const std::uint32_t c = Decode(sjis, SjisOfCell(row, cell));
            if (c == 0 || (c >= 0xE000 && c <= 0xF8FF)) continue; // none, or user-defined
            web.emplace(Utf8(static_cast<char32_t>(c)), Pair(0xA0 + row, 0xA0 + cell));
        }
    for (char32_t c = 0xFF61; c <= 0xFF9F; ++c)
        web[Utf8(c)] = Pair(0x8E, static_cast<int>(0xA1 + c - 0xFF61));
    web[Utf8(0xA5)] = "\x5C";
    web[Utf8(0x203E)] = "\x7E";
    web[Utf8(0x2212)] = web.at(Utf8(0xFF0D));
    auto toWeb = [&web](const std::string& utf8) {
        const auto it = web.find(utf8);
        return it == web.end() ? Outcome{Outcome::kInvalid, {}} : Outcome{Outcome::kOk, it->second};
    };
    EncodeTable(writer, toWeb, "kEucWeb");
    out << "} // namespace kanjicode::tables\n";
}

} // namespace

int main(int argc, char** argv) {
    return gen::Main(argc, argv, "unicode_tables_gen", Generate);
}
