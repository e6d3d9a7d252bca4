// The converters against glibc's iconv, a peer written elsewhere from the character
// code standards.
#include "encoding/kanjicode.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

namespace {

using namespace kanjicode;
using testsupport::Bytes;
using testsupport::Hex;
using testsupport::Iconv;

// Code points of the 63 half-width katakana 0xA1-0xDF (U+FF61-U+FF9F) and of their
// full-width forms, from Unicode's compatibility decompositions.
constexpr char32_t kFullWidth[63] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB,
    0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1,
    0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5,
    0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9,
    0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C,
};

// Converts the bytes to UCS-4BE and folds the four big-endian bytes into one code point. Any
// result other than exactly four bytes, meaning not exactly one character, gives 0, which no
// expected value in this file equals.
char32_t CodePoint(Iconv& toUcs4, std::string_view bytes) {
    const std::string ucs4 = toUcs4(bytes);
    if (ucs4.size() != 4) return 0;
    char32_t c = 0;
    for (const char b : ucs4)
        c = (c << 8) | static_cast<unsigned char>(b);
    return c;
}

// Walks all 94×94 cells as EUC-JP pairs built as row|0x80 and cell|0x80; row 0x34, cell 0x41, for
// instance, becomes B4 C1. Only cells that iconv maps to two Shift_JIS bytes and back to the same
// pair are checked, and each of the six converters must then agree with iconv.
TEST(AgainstIconv, EveryJisX0208Character) {
    Iconv eucToSjis("EUC-JP", "SHIFT_JIS"), sjisToEuc("SHIFT_JIS", "EUC-JP");
    int checked = 0;
    for (int row = 0x21; row <= 0x7E; ++row) {
        for (int cell = 0x21; cell <= 0x7E; ++cell) {
            const std::string euc = Bytes({row | 0x80, cell | 0x80});
            std::string sjis, back;
            // Only characters that both of iconv's tables hold, as the same character.
            if (!eucToSjis.Convert(euc, sjis) || sjis.size() != 2) continue;
            if (!sjisToEuc.Convert(sjis, back) || back != euc) continue;
            ++checked;
            ASSERT_EQ(Hex(EucToSjis(euc)), Hex(sjis)) << Hex(euc);
            ASSERT_EQ(Hex(SjisToEuc(sjis)), Hex(euc)) << Hex(sjis);
            const std::string jis = SjisToJis(sjis);
            // A lone character in JIS is ESC $ B followed by the raw row and cell bytes, with no
            // escape back to ASCII at the end.
            ASSERT_EQ(Hex(jis), Hex(Bytes({0x1B, '$', 'B', row, cell}))) << Hex(sjis);
            ASSERT_EQ(Hex(JisToSjis(jis)), Hex(sjis)) << Hex(sjis);
            ASSERT_EQ(Hex(JisToEuc(jis)), Hex(euc)) << Hex(sjis);
            ASSERT_EQ(Hex(EucToJis(euc)), Hex(jis)) << Hex(euc);
        }
    }
    // The filter above must leave most of the set. A low count would mean the loops checked
    // little.
    EXPECT_GT(checked, 6800); // JIS X 0208 has 6879 characters
}

// Each half-width kana 0xA1-0xDF is one byte in Shift_JIS, and iconv gives its EUC-JP form. Both
// directions must match iconv exactly.
TEST(AgainstIconv, HalfWidthKatakana) {
    Iconv eucToSjis("EUC-JP", "SHIFT_JIS"), sjisToEuc("SHIFT_JIS", "EUC-JP");
    Iconv eucToUcs4("EUC-JP", "UCS-4BE");
    for (int k = 0xA1; k <= 0xDF; ++k) {
        const std::string sjis = Bytes({k});
        const std::string euc = sjisToEuc(sjis);
        ASSERT_EQ(Hex(SjisToEuc(sjis)), Hex(euc));
        ASSERT_EQ(Hex(EucToSjis(euc)), Hex(eucToSjis(euc)));
        ASSERT_EQ(Hex(EucToSjis(euc)), Hex(sjis));

        // To JIS, a half-width kana becomes its full-width form; back in Shift_JIS it
        // stays full-width.
        std::string jis = SjisToJis(sjis);
        ASSERT_EQ(jis, EucToJis(euc));
        ASSERT_EQ(jis.size(), 5u);
        const std::string full = Bytes({jis[3] | 0x80, jis[4] | 0x80});
        EXPECT_EQ(CodePoint(eucToUcs4, full), kFullWidth[k - 0xA1]) << std::hex << k;
        // Shift_JIS is compared with iconv's conversion of the full-width pair, so the kana must
        // not come back half-width.
        EXPECT_EQ(Hex(JisToSjis(jis)), Hex(eucToSjis(full))) << std::hex << k;
    }
}

// The expected fold follows from the full-width code point. ﾞ after カ through ト (but not ッ), or
// after ハ through ホ, gives base + 1: カ 0x30AB becomes ガ 0x30AC. ﾟ after ハ through ホ gives base +
// 2: ハ 0x30CF becomes パ 0x30D1. ﾞ after ウ gives ヴ 0x30F4.
TEST(AgainstIconv, VoicedKatakanaFoldIntoOneCharacter) {
    Iconv eucToUcs4("EUC-JP", "UCS-4BE");
    for (int k = 0xA1; k <= 0xDF; ++k) {
        for (int mark : {0xDE, 0xDF}) {
            const std::string jis = SjisToJis(Bytes({k, mark}));
            const char32_t base = kFullWidth[k - 0xA1];
            char32_t expect = 0; // none: the mark stays a character of its own
            if (mark == 0xDE && base == 0x30A6) expect = 0x30F4;                    // ヴ
            const bool kaToTo = base >= 0x30AB && base <= 0x30C8 && base != 0x30C3; // not ッ
            const bool haToHo = base >= 0x30CF && base <= 0x30DB;
            if (mark == 0xDE && (kaToTo || haToHo)) expect = base + 1;
            if (mark == 0xDF && haToHo) expect = base + 2;
            if (expect == 0) {
                // Unfolded, the output is ESC $ B followed by two pairs, the kana and the mark: 7
                // bytes.
                EXPECT_EQ(jis.size(), 7u) << std::hex << k << ' ' << mark;
                continue;
            }
            ASSERT_EQ(jis.size(), 5u) << std::hex << k << ' ' << mark;
            const std::string euc = Bytes({jis[3] | 0x80, jis[4] | 0x80});
            EXPECT_EQ(CodePoint(eucToUcs4, euc), expect) << std::hex << k << ' ' << mark;
        }
    }
}

// Whole pages: Japanese text with markup and CR LF, in every code.
TEST(AgainstIconv, GeneratedPages) {
    // Four generated 64 KiB EUC-JP pages, one per seed. The even seeds include half-width kana.
    Iconv eucToSjis("EUC-JP", "SHIFT_JIS"), eucToJis("EUC-JP", "ISO-2022-JP");
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        const bool kana = seed % 2 == 0; // ISO-2022-JP has no half-width katakana
        const std::string euc = testsupport::EucPage(64 * 1024, seed, kana);
        const std::string sjis = eucToSjis(euc);
        EXPECT_EQ(EucToSjis(euc), sjis) << seed;
        EXPECT_EQ(SjisToEuc(sjis), euc) << seed;
        EXPECT_EQ(ConvertKanjiCode(sjis, jcEuc), euc) << seed;
        // ConvertKanjiCode guesses its input's code, and an undecided guess leaves the text
        // unchanged, as the Dispatch test shows. So this check runs only when the page is guessed
        // as EUC-JP.
        if (GuessKanjiCode(euc) == jcEuc) {
            EXPECT_EQ(ConvertKanjiCode(euc, jcSjis), sjis) << seed;
        }

        // SjisToJis folds half-width kana to full width, so the Shift_JIS round trip cannot return
        // sjis. It is compared with the EUC path, which folds the same way, and iconv's
        // ISO-2022-JP is not used.
        if (kana) {
            // Folded to full width, the page comes back as iconv's full-width page.
            EXPECT_EQ(JisToSjis(SjisToJis(sjis)), JisToSjis(EucToJis(euc))) << seed;
            continue;
        }
        // Without kana, iconv's ISO-2022-JP page converts back to both codes exactly, and each JIS
        // round trip is lossless. The last check compares against this library's own SjisToJis,
        // not iconv's jis.
        const std::string jis = eucToJis(euc);
        EXPECT_EQ(JisToSjis(jis), sjis) << seed;
        EXPECT_EQ(JisToEuc(jis), euc) << seed;
        EXPECT_EQ(ConvertKanjiCode(jis, jcSjis), sjis) << seed;
        EXPECT_EQ(JisToSjis(SjisToJis(sjis)), sjis) << seed;
        EXPECT_EQ(JisToEuc(EucToJis(euc)), euc) << seed;
        EXPECT_EQ(ConvertKanjiCode(sjis, jcJis), SjisToJis(sjis)) << seed;
    }
}

} // namespace
