// The Unicode layer against glibc's iconv, code by code in both directions: every
// Windows-31J code (CP932), every eucJP-ms code (EUC-JP-MS) with JIS X 0212, every
// character of the BMP, the designations of ISO-2022-JP-2 and -3, and runs of two-byte
// codes broken at every offset.
#include "encoding/kanjicode.h"
#include "encoding/unicode.h"
#include "tests/support/simd_tiers.h"
#include "tests/support/testsupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace kanjicode;
using testsupport::Bytes;
using testsupport::Hex;
using testsupport::Iconv;

const std::string kFffd = "\xEF\xBF\xBD";

std::string Utf8(char32_t c) {
    std::string out;
    if (c < 0x80) return std::string(1, static_cast<char>(c));
    if (c < 0x800)
        return Bytes({0xC0 | static_cast<int>(c >> 6), 0x80 | static_cast<int>(c & 0x3F)});
    if (c < 0x10000)
        return Bytes({0xE0 | static_cast<int>(c >> 12), 0x80 | static_cast<int>((c >> 6) & 0x3F),
                      0x80 | static_cast<int>(c & 0x3F)});
    return Bytes({0xF0 | static_cast<int>(c >> 18), 0x80 | static_cast<int>((c >> 12) & 0x3F),
                  0x80 | static_cast<int>((c >> 6) & 0x3F), 0x80 | static_cast<int>(c & 0x3F)});
}

// What a decoder gives for a code iconv refuses: one U+FFFD, then what follows the lead
// byte read again on its own where it is ASCII.
std::string Refused(const std::string& code, bool trailReadAgain) {
    return trailReadAgain ? kFffd + code.substr(1) : kFffd;
}

// Every single byte and every lead byte with every trail byte.
TEST(UnicodeAgainstIconv, EveryWindows31jCode) {
    Iconv toUtf8("CP932", "UTF-8");
    int doubles = 0;
    for (int lead = 0; lead < 0x100; ++lead) {
        std::string want;
        const std::string single = Bytes({lead});
        const bool isLead = !toUtf8.Convert(single, want) &&
                            ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC));
        if (!isLead) {
            ASSERT_EQ(Hex(SjisToUtf8(single)), Hex(want.empty() ? kFffd : want)) << Hex(single);
            continue;
        }
        ASSERT_EQ(Hex(SjisToUtf8(single)), Hex(kFffd)) << "lead byte at the end";
        for (int trail = 0; trail < 0x100; ++trail) {
            const std::string code = Bytes({lead, trail});
            std::string utf8;
            if (toUtf8.Convert(code, utf8)) {
                ++doubles;
            } else {
                utf8 = Refused(code, trail < 0x80);
            }
            ASSERT_EQ(Hex(SjisToUtf8(code)), Hex(utf8)) << Hex(code);
        }
    }
    // JIS X 0208, NEC row 13, NEC-selected and IBM extensions, the user-defined area.
    EXPECT_GT(doubles, 9500);
    for (const auto& [sjis, utf8] : {std::pair{"\x87\x40", "①"},
                                     {"\x87\x8A", "㈱"},
                                     {"\x81\x60", "～"},
                                     {"\xFA\x40", "ⅰ"},
                                     {"\xED\x40", "纊"}})
        EXPECT_EQ(SjisToUtf8(sjis), utf8) << utf8;
}

// The Shift_JIS bytes of the JIS X 0208 cell that EUC-JP writes as lead, trail.
std::string SjisOfEuc(int lead, int trail) {
    const int row = lead - 0xA0, cell = trail - 0xA0;
    return Bytes({(row + 1) / 2 + (row <= 62 ? 0x80 : 0xC0),
                  row % 2 != 0 ? cell + 0x3F + (cell >= 64 ? 1 : 0) : cell + 0x9E});
}

TEST(UnicodeAgainstIconv, EveryEucJpMsCode) {
    Iconv toUtf8("EUC-JP-MS", "UTF-8"), cp932("CP932", "UTF-8");
    int cells = 0, ibm = 0;
    auto check = [&](const std::string& code) {
        std::string utf8;
        // Rows 89-92 read as the IBM kanji Windows-31J has in them, as browsers read them.
        const bool ibmRow = code.size() == 2 && static_cast<unsigned char>(code[0]) >= 0xF9 &&
                            static_cast<unsigned char>(code[0]) <= 0xFC;
        Iconv& peer = ibmRow ? cp932 : toUtf8;
        const std::string asked = ibmRow ? SjisOfEuc(static_cast<unsigned char>(code[0]),
                                                     static_cast<unsigned char>(code[1]))
                                         : code;
        if (peer.Convert(asked, utf8)) {
            ++cells;
            ibm += ibmRow;
        } else {
            utf8 = kFffd; // one for the whole code
        }
        ASSERT_EQ(Hex(EucToUtf8(code)), Hex(utf8)) << Hex(code);
    };
    for (int b = 0; b < 0x100; ++b) {
        if (b == 0x8E || b == 0x8F || b >= 0xA1) continue;
        check(Bytes({b}));
    }
    for (int lead = 0xA1; lead <= 0xFE; ++lead)
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            check(Bytes({lead, trail}));
            check(Bytes({0x8F, lead, trail}));
        }
    // SS2 before a byte that is no kana: U+FFFD, and that byte on its own.
    for (int trail = 0; trail < 0x100; ++trail) {
        const std::string code = Bytes({0x8E, trail});
        std::string utf8, alone;
        if (!toUtf8.Convert(code, utf8))
            utf8 = kFffd + (toUtf8.Convert(code.substr(1), alone) ? alone : kFffd);
        ASSERT_EQ(Hex(EucToUtf8(code)), Hex(utf8)) << Hex(code);
    }
    for (const char* cut : {"\xA4", "\x8E", "\x8F", "\x8F\xA2"})
        EXPECT_EQ(Hex(EucToUtf8(cut)), Hex(std::string(cut).size() == 2 ? kFffd + kFffd : kFffd));
    // JIS X 0208 with the vendor rows, JIS X 0212, half-width katakana.
    EXPECT_GT(cells, 6879 + 83 + 374 + 5801 + 63);
    EXPECT_EQ(ibm, 374);
    EXPECT_EQ(EucToUtf8("\xAD\xA1\xAD\xEA\xA1\xC1\x8F\xB0\xA1"), "①㈱～丂");
    // 髙 and 﨑 as browsers write them, and as eucJP-ms does behind SS3.
    EXPECT_EQ(EucToUtf8("\xFC\xE2\xF9\xF5\x8F\xF4\xEF"), "髙﨑" + toUtf8("\x8F\xF4\xEF"));
    EXPECT_EQ(JisToUtf8("\x1B$B|b\x1B(B"), "髙");
}

// EUC-JP for browsers: every BMP character with a JIS X 0208 code in eucJP-ms gets the
// same code (the IBM kanji excepted), the IBM kanji go to rows 89-92 where Windows-31J has
// them, and nothing goes behind SS3.
TEST(UnicodeAgainstIconv, EveryEucWebCode) {
    Iconv toEuc("UTF-8", "EUC-JP-MS"), cp932("CP932", "UTF-8"), fromUtf32("UTF-32LE", "UTF-8");
    int same = 0, ibm = 0;
    for (char32_t c = 0x80; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xF8FF) continue; // surrogates and the user-defined area
        std::string utf8;
        if (!fromUtf32.Convert(std::string(reinterpret_cast<const char*>(&c), 4), utf8)) continue;
        const Encoded web = Utf8ToEucWeb(utf8, Unmappable::Fail);
        std::string ms;
        const bool inMs = toEuc.Convert(utf8, ms);
        if (web.unmappableAt) {
            // Only what eucJP-ms writes behind SS3, as a C1 byte, by a mapping one way
            // only (U+00A2 as ￠'s cell) or not at all lacks a code here.
            ASSERT_TRUE(!inMs || ms.size() == 1 || static_cast<unsigned char>(ms[0]) == 0x8F ||
                        EucToUtf8(ms) != utf8)
                << Hex(utf8);
            continue;
        }
        ASSERT_NE(static_cast<unsigned char>(web.text[0]), 0x8F) << Hex(utf8);
        // ¥, ‾ and − go one way only, to ASCII and to －.
        const bool oneWay = c == 0xA5 || c == 0x203E || c == 0x2212;
        if (!oneWay) {
            ASSERT_EQ(EucToUtf8(web.text), utf8) << Hex(web.text);
        }
        const auto lead = static_cast<unsigned char>(web.text[0]);
        if (web.text.size() == 2 && lead >= 0xF9 && lead <= 0xFC) {
            ++ibm;
            ASSERT_EQ(cp932(SjisOfEuc(lead, static_cast<unsigned char>(web.text[1]))), utf8);
        } else if (inMs && !oneWay) {
            ASSERT_EQ(Hex(web.text), Hex(ms)) << Hex(utf8);
            ++same;
        }
    }
    EXPECT_EQ(ibm, 374 - 1); // ￢ has its first cell in row 2
    EXPECT_GT(same, 6879 + 83);
    struct Case {
        const char* utf8;
        const char* euc;
    };
    for (const Case& c : {Case{"髙﨑", "\xFC\xE2\xF9\xF5"}, Case{"①", "\xAD\xA1"},
                          Case{"ｱ", "\x8E\xB1"}, Case{"¥‾", "\x5C\x7E"}, Case{"−", "\xA1\xDD"}}) {
        EXPECT_EQ(Hex(Utf8ToEucWeb(c.utf8, Unmappable::Fail).text), Hex(c.euc)) << c.utf8;
        EXPECT_EQ(Hex(FromUtf8(c.utf8, jcEucWeb, Unmappable::Fail).text), Hex(c.euc));
    }
    const Encoded x0212 = Utf8ToEucWeb("a丂", Unmappable::Reference);
    EXPECT_EQ(x0212.text, "a&#x4E02;");
    EXPECT_EQ(CodeFromName("euc-web"), jcEucWeb);
}

// Every BMP character (and a sample beyond it) into Windows-31J and eucJP-ms as iconv
// encodes it, and into ISO-2022-JP with the eucJP-ms repertoire.
TEST(UnicodeAgainstIconv, EveryCharacterToEachCode) {
    Iconv toSjis("UTF-8", "CP932"), toEuc("UTF-8", "EUC-JP-MS");
    int mapped = 0;
    for (std::uint32_t c = 0; c < 0x110000; c += c < 0x10000 ? 1 : 61) {
        if (c >= 0xD800 && c < 0xE000) continue;
        const std::string utf8 = Utf8(static_cast<char32_t>(c));
        std::string sjis, euc;
        bool inSjis = toSjis.Convert(utf8, sjis), inEuc = toEuc.Convert(utf8, euc);
        // iconv drops the tag characters U+E0000-U+E007F; they are unmappable here.
        inSjis = inSjis && !sjis.empty();
        inEuc = inEuc && !euc.empty();
        const Encoded s = Utf8ToSjis(utf8, Unmappable::Fail);
        const Encoded e = Utf8ToEuc(utf8, Unmappable::Fail);
        const Encoded j = Utf8ToJis(utf8, Unmappable::Fail);
        mapped += inEuc;
        ASSERT_EQ(Hex(s.text), Hex(inSjis ? sjis : "")) << std::hex << c;
        ASSERT_EQ(s.unmappableAt.has_value(), !inSjis) << std::hex << c;
        ASSERT_EQ(Hex(e.text), Hex(inEuc ? euc : "")) << std::hex << c;
        ASSERT_EQ(e.unmappableAt.has_value(), !inEuc) << std::hex << c;
        if (!inEuc ||
            (euc.size() == 1 && c >= 0x80 && static_cast<unsigned char>(euc[0]) >= 0x80)) {
            // None, or a C1 control: ISO-2022-JP has no 8-bit bytes.
            ASSERT_EQ(j.unmappableAt, std::optional<std::size_t>(0)) << std::hex << c;
            ASSERT_EQ(static_cast<std::uint32_t>(j.unmappable), c);
            continue;
        }
        std::string jis;
        if (euc.size() == 1)
            jis = euc;
        else if (euc[0] == '\x8E') // full width in ISO-2022-JP, as EucToJis writes it
            jis = "\x1B$B" + EucToJis(euc).substr(3, 2) + "\x1B(B";
        else if (euc[0] == '\x8F')
            jis = Bytes({0x1B, '$', '(', 'D', euc[1] & 0x7F, euc[2] & 0x7F, 0x1B, '(', 'B'});
        else
            jis = Bytes({0x1B, '$', 'B', euc[0] & 0x7F, euc[1] & 0x7F, 0x1B, '(', 'B'});
        ASSERT_EQ(Hex(j.text), Hex(jis)) << std::hex << c;
        ASSERT_FALSE(j.unmappableAt) << std::hex << c;
    }
    EXPECT_GT(mapped, 128 + 6879 + 5801);
}

// ESC $ B and ESC $ ( D read as eucJP-ms reads the same cells; glibc's ISO-2022-JP-2
// agrees except where Windows maps JIS X 0208 otherwise.
TEST(UnicodeAgainstIconv, JisDesignations) {
    Iconv jp2("ISO-2022-JP-2", "UTF-8"), jp3("ISO-2022-JP-3", "UTF-8");
    struct Difference {
        const char* escape;
        int code;
        const char* ours; // iconv's ISO-2022-JP-2 gives the JIS mapping
    };
    const Difference kWindows[] = {
        {"\x1B$B", 0x2141, "～"},  {"\x1B$B", 0x2142, "∥"},  {"\x1B$B", 0x215D, "－"},
        {"\x1B$B", 0x2171, "￠"},  {"\x1B$B", 0x2172, "￡"}, {"\x1B$B", 0x224C, "￢"},
        {"\x1B$(D", 0x2243, "￤"},
    };
    int agreed = 0;
    for (const char* escape : {"\x1B$B", "\x1B$(D"}) {
        for (int row = 0x21; row <= 0x7E; ++row)
            for (int cell = 0x21; cell <= 0x7E; ++cell) {
                const std::string jis = escape + Bytes({row, cell}) + "\x1B(B";
                const std::string euc = escape[2] == '(' ? Bytes({0x8F, row | 0x80, cell | 0x80})
                                                         : Bytes({row | 0x80, cell | 0x80});
                const std::string ours = JisToUtf8(jis);
                ASSERT_EQ(Hex(ours), Hex(EucToUtf8(euc))) << Hex(jis);
                std::string peer;
                if (!jp2.Convert(jis, peer)) continue;
                const auto* d = std::find_if(
                    std::begin(kWindows), std::end(kWindows), [&](const Difference& w) {
                        return w.escape == std::string_view(escape) && w.code == (row << 8 | cell);
                    });
                ASSERT_EQ(Hex(ours), Hex(d == std::end(kWindows) ? peer : d->ours)) << Hex(jis);
                ++agreed;
            }
    }
    EXPECT_GT(agreed, 6879 + 6067 - 7 - 300);

    // The other sets, exactly as iconv reads them.
    for (const char* escape : {"\x1B$A", "\x1B$(C"})
        for (int row = 0x21; row <= 0x7E; ++row)
            for (int cell = 0x21; cell <= 0x7E; ++cell) {
                const std::string jis = escape + Bytes({row, cell}) + "\x1B(B";
                std::string peer;
                if (!jp2.Convert(jis, peer)) peer = kFffd;
                ASSERT_EQ(Hex(JisToUtf8(jis)), Hex(peer)) << Hex(jis);
            }
    for (const char* escape : {"\x1B.A", "\x1B.F"})
        for (int b = 0x20; b <= 0x7F; ++b) {
            const std::string jis = escape + Bytes({0x1B, 'N', b});
            std::string peer;
            if (!jp2.Convert(jis, peer)) continue;
            ASSERT_EQ(Hex(JisToUtf8(jis)), Hex(peer)) << Hex(jis);
        }
    // Half-width katakana by ESC ( I and by SO ... SI.
    for (int b = 0x21; b <= 0x5F; ++b) {
        const std::string kana = Utf8(0xFF61 + static_cast<char32_t>(b - 0x21));
        EXPECT_EQ(JisToUtf8(Bytes({0x1B, '(', 'I', b, 0x1B, '(', 'B'})),
                  jp3(Bytes({0x1B, '(', 'I', b, 0x1B, '(', 'B'})));
        EXPECT_EQ(JisToUtf8(Bytes({0x0E, b, 0x0F})), kana);
    }
    // JIS X 0213 plane 1 where it shares its rows with JIS X 0208: iconv reads those
    // cells as the same characters, but for 1-29.
    for (int row = 0x21; row <= 0x7E; ++row) {
        const bool shared = (row <= 0x28) || (row >= 0x30 && row <= 0x74);
        for (int cell = 0x21; cell <= 0x7E; ++cell) {
            const std::string x0213 = Bytes({0x1B, '$', '(', 'Q', row, cell, 0x1B, '(', 'B'});
            const std::string x0208 = Bytes({0x1B, '$', 'B', row, cell, 0x1B, '(', 'B'});
            std::string a, b;
            const bool emDash = row == 0x21 && cell == 0x3D;
            if (shared && jp2.Convert(x0208, b)) {
                ASSERT_TRUE(jp3.Convert(x0213, a)) << Hex(x0213);
                ASSERT_EQ(Hex(a), Hex(emDash ? "—" : b)) << Hex(x0213);
            }
            const std::string ours = emDash ? "—" : shared ? JisToUtf8(x0208) : kFffd;
            ASSERT_EQ(Hex(JisToUtf8(x0213)), Hex(ours)) << Hex(x0213);
        }
    }
}

// Whole pages: the generated Japanese page in each code decodes as iconv decodes it,
// and encodes back to the same bytes.
TEST(UnicodeAgainstIconv, GeneratedPages) {
    Iconv eucToUtf8("EUC-JP-MS", "UTF-8"), utf8ToSjis("UTF-8", "CP932"),
        utf8ToJis("UTF-8", "ISO-2022-JP");
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        const bool kana = seed % 2 == 0;
        const std::string euc = testsupport::EucPage(64 * 1024, seed, kana);
        const std::string utf8 = eucToUtf8(euc);
        const std::string sjis = utf8ToSjis(utf8);
        EXPECT_EQ(EucToUtf8(euc), utf8) << seed;
        EXPECT_EQ(SjisToUtf8(sjis), utf8) << seed;
        EXPECT_EQ(Utf8ToEuc(utf8, Unmappable::Fail).text, euc) << seed;
        EXPECT_EQ(Utf8ToSjis(utf8, Unmappable::Fail).text, sjis) << seed;
        EXPECT_TRUE(LooksUtf8(utf8)) << seed;
        if (kana) continue; // ISO-2022-JP has no half-width katakana
        const std::string jis = utf8ToJis(utf8);
        EXPECT_EQ(JisToUtf8(jis), utf8) << seed;
        EXPECT_EQ(Utf8ToJis(utf8, Unmappable::Fail).text, jis) << seed;
    }
}

// The runs of two-byte codes the converters take in bulk, ended at every offset by each
// kind of character that ends them: ASCII, a line end, one whose UTF-8 is two bytes
// (α), a half-width katakana, a JIS X 0212 character (丂, SS3 in EUC-JP) and a second
// half of the run that starts with a lone pair.
TEST(UnicodeAgainstIconv, RunsBrokenAtEveryOffset) {
    Iconv toSjis("UTF-8", "CP932"), toEuc("UTF-8", "EUC-JP-MS");
    const std::string run = "日本語のテキストを変換する漢字とかなの列です。東京大阪名古屋";
    const char* const breaks[] = {"A", "\r\n", "α", "ｱ", "丂", "<P>亜"};
    for (std::size_t at = 0; at <= run.size(); at += 3)
        for (const char* b : breaks) {
            const std::string utf8 = run.substr(0, at) + b + run.substr(at);
            const std::string sjis = std::string_view(b) == "丂" ? "" : toSjis(utf8);
            const std::string euc = toEuc(utf8);
            if (!sjis.empty()) {
                ASSERT_EQ(Hex(SjisToUtf8(sjis)), Hex(utf8)) << Hex(sjis);
                ASSERT_EQ(Hex(Utf8ToSjis(utf8, Unmappable::Fail).text), Hex(sjis)) << at;
            }
            ASSERT_EQ(Hex(EucToUtf8(euc)), Hex(utf8)) << Hex(euc);
            ASSERT_EQ(Hex(Utf8ToEuc(utf8, Unmappable::Fail).text), Hex(euc)) << at;
            if (std::string_view(b) == "ｱ") continue; // full-width in ISO-2022-JP
            const std::string jis = Utf8ToJis(utf8, Unmappable::Fail).text;
            ASSERT_EQ(Hex(JisToUtf8(jis)), Hex(utf8)) << Hex(jis);
        }
}

// The bulk paths on each tier: texts of many codes, each of which converts alone as the
// tests above hold against iconv, joined with ASCII between some and put at each offset
// of a 32-byte step, convert as the codes did one by one.
class BulkOnEachTier : public testsupport::EachSimdTier {};

template <class Convert>
void ExpectPiecewise(const std::vector<std::string>& pieces, Convert convert,
                     const std::string& between = "<a>", const std::string& open = "",
                     const std::string& close = "") {
    std::string text, want;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        text += pieces[k];
        want += convert(pieces[k]);
        if (k % 7 == 6) {
            text += between;
            want += convert(between);
        }
    }
    for (std::size_t offset = 0; offset < 34; ++offset) {
        const std::string pad(offset, ' ');
        ASSERT_EQ(Hex(convert(pad + open + text + close)), Hex(pad + want)) << offset;
    }
}

TEST_P(BulkOnEachTier, Decoders) {
    std::vector<std::string> sjis, euc, jis;
    for (int lead = 0x80; lead <= 0xFF; ++lead)
        for (int trail = 0; trail <= 0xFF; ++trail) {
            if ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC))
                sjis.push_back(Bytes({lead, trail}));
            if (lead >= 0xA1 && lead <= 0xFE && (trail >= 0xA1 || trail == 'A'))
                euc.push_back(Bytes({lead, trail}));
            if (lead >= 0xA1 && lead <= 0xFE && trail >= 0xA1 && trail <= 0xFE)
                jis.push_back(Bytes({lead & 0x7F, trail & 0x7F}));
        }
    // Single-byte kana and bytes that start nothing, amid the pairs.
    for (const char* other : {"\xA1", "\xDF", "\x80", "\xA0", "\xFD"})
        sjis.insert(sjis.begin() + static_cast<std::ptrdiff_t>(sjis.size() / 2), other);
    for (const char* other : {"\x8E\xA1", "\x8F\xB0\xA1", "\x8E\x41", "\x80", "\xFF"})
        euc.insert(euc.begin() + static_cast<std::ptrdiff_t>(euc.size() / 2), other);
    ExpectPiecewise(sjis, SjisToUtf8);
    ExpectPiecewise(euc, EucToUtf8);
    // A cell alone reads as in EUC-JP (held against iconv above); an escape does not
    // change the set it is read in.
    const auto jisCell = [](const std::string& piece) {
        return piece.size() == 2 && piece[0] >= 0x21
                   ? EucToUtf8(Bytes({piece[0] | 0x80, piece[1] | 0x80}))
                   : JisToUtf8("\x1B$B" + piece);
    };
    // Runs of ASCII between, and the escapes that end the bulk path: to a set already
    // in use, to another set, a byte from 0x80 and a control byte in JIS X 0208.
    for (const char* other : {"\x1B$B", "\x1B$(D\x30\x21\x1B$B", "\xA4", "\r"})
        jis.insert(jis.begin() + static_cast<std::ptrdiff_t>(jis.size() / 2), other);
    for (const char* between : {"\x1B(B<a>\x1B$B", "\x1B(J\r\n\x1B$B", "\x1B(B\x1B$B"})
        ExpectPiecewise(jis, jisCell, between, "\x1B$B", "\x1B(B");
}

TEST_P(BulkOnEachTier, Encoders) {
    std::vector<std::string> pieces;
    for (char32_t c = 0x80; c < 0x10000; ++c)
        if (c < 0xD800 || c >= 0xE000) pieces.push_back(Utf8(c));
    for (const char* other :
         {"\xED\xA0\x80", "\xE0\x80\x80", "\xE3\x81", "\xF0\x9F\x98\x80", "\xC3\xA9", "\x80"})
        pieces.insert(pieces.begin() + 0x3000, other);
    for (auto encode : {Utf8ToSjis, Utf8ToEuc})
        ExpectPiecewise(pieces, [&](const std::string& text) {
            return encode(text, Unmappable::Reference).text;
        });
}

INSTANTIATE_EACH_SIMD_TIER(BulkOnEachTier);

} // namespace
