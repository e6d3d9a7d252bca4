#include "encoding/kanjicode.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

namespace {

using namespace kanjicode;
using testsupport::Bytes;
using testsupport::Hex;

constexpr int ESC = 0x1B;

struct ConvertCase {
    const char* what;
    Converter convert;
    std::string in;
    std::string out;
};

void ExpectConversions(const std::vector<ConvertCase>& cases) {
    for (const ConvertCase& c : cases)
        EXPECT_EQ(Hex(c.convert(c.in)), Hex(c.out)) << c.what << ": " << Hex(c.in);
}

TEST(PairArithmetic, KnownPairs) {
    struct Pair {
        int j1, j2, s1, s2;
    };
    const Pair pairs[] = {
        {0x21, 0x21, 0x81, 0x40},                           // 　 first cell
        {0x21, 0x5F, 0x81, 0x7E},                           // odd row, below the 0x7F gap
        {0x21, 0x60, 0x81, 0x80},                           // odd row, above it
        {0x21, 0x7E, 0x81, 0x9E}, {0x22, 0x21, 0x81, 0x9F}, // even row: high half
        {0x22, 0x7E, 0x81, 0xFC}, {0x34, 0x41, 0x8A, 0xBF}, // 漢
        {0x5E, 0x7E, 0x9F, 0xFC},                           // last row before the jump
        {0x5F, 0x21, 0xE0, 0x40},                           // first row after it
        {0x7E, 0x7E, 0xEF, 0xFC},
    };
    for (const Pair& p : pairs) {
        const auto j1 = static_cast<std::uint8_t>(p.j1), j2 = static_cast<std::uint8_t>(p.j2);
        const auto s1 = static_cast<std::uint8_t>(p.s1), s2 = static_cast<std::uint8_t>(p.s2);
        EXPECT_EQ(JisPairToSjis(j1, j2), (BytePair{s1, s2})) << std::hex << p.j1 << ' ' << p.j2;
        EXPECT_EQ(SjisPairToJis(s1, s2), (BytePair{j1, j2})) << std::hex << p.s1 << ' ' << p.s2;
    }
    // The arithmetic wraps at eight bits: j1 + 1 is 0x00 for 0xFF.
    EXPECT_EQ(JisPairToSjis(0xFF, 0x00), (BytePair{0xB0, 0x1F}));
    EXPECT_EQ(JisPairToSjis(0x1B, 0x28), (BytePair{0x7E, 0x47}));
}

TEST(PairArithmetic, RoundTripsEveryJisCell) {
    for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
        for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
            const BytePair s =
                JisPairToSjis(static_cast<std::uint8_t>(j1), static_cast<std::uint8_t>(j2));
            ASSERT_EQ(SjisPairToJis(s.first, s.second),
                      (BytePair{static_cast<std::uint8_t>(j1), static_cast<std::uint8_t>(j2)}))
                << std::hex << j1 << ' ' << j2;
        }
    }
}

TEST(KanaFolding, BothCodes) {
    using Folder = BytePair (*)(std::string_view, std::size_t&);
    struct Kana {
        const char* what;
        Folder fold;
        std::string text;
        BytePair jis;
        std::size_t end;
    };
    const Folder sjis = SjisKanaToJis, euc = EucKanaToJis;
    const Kana cases[] = {
        {"ｱ", sjis, Bytes({0xB1}), {0x25, 0x22}, 1},
        {"｡ punctuation", sjis, Bytes({0xA1}), {0x21, 0x23}, 1},
        {"ｰ punctuation", sjis, Bytes({0xB0}), {0x21, 0x3C}, 1},
        {"ﾞ alone", sjis, Bytes({0xDE}), {0x21, 0x2B}, 1},
        {"ｶﾞ", sjis, Bytes({0xB6, 0xDE}), {0x25, 0x2C}, 2},
        {"ﾄﾞ", sjis, Bytes({0xC4, 0xDE}), {0x25, 0x49}, 2},
        {"ｳﾞ", sjis, Bytes({0xB3, 0xDE}), {0x25, 0x74}, 2},
        {"ﾊﾞ", sjis, Bytes({0xCA, 0xDE}), {0x25, 0x50}, 2},
        {"ﾊﾟ", sjis, Bytes({0xCA, 0xDF}), {0x25, 0x51}, 2},
        {"ﾎﾟ", sjis, Bytes({0xCE, 0xDF}), {0x25, 0x5D}, 2},
        {"ｱﾞ does not fold", sjis, Bytes({0xB1, 0xDE}), {0x25, 0x22}, 1},
        {"ｶﾟ does not fold", sjis, Bytes({0xB6, 0xDF}), {0x25, 0x2B}, 1},
        {"ﾅﾞ does not fold", sjis, Bytes({0xC5, 0xDE}), {0x25, 0x4A}, 1},
        {"not a kana", sjis, Bytes({0x81, 0x40}), {0x22, 0x2E}, 1},
        {"past the end", sjis, "", {0x22, 0x2E}, 0},
        // EUC-JP: the kana and its sound mark each follow an SS2 byte.
        {"EUC ｱ", euc, Bytes({0x8E, 0xB1}), {0x25, 0x22}, 2},
        {"EUC ｶﾞ", euc, Bytes({0x8E, 0xB6, 0x8E, 0xDE}), {0x25, 0x2C}, 4},
        {"EUC ﾊﾟ", euc, Bytes({0x8E, 0xCA, 0x8E, 0xDF}), {0x25, 0x51}, 4},
        {"mark without its SS2", euc, Bytes({0x8E, 0xB6, 0xDE}), {0x25, 0x2B}, 2},
        {"SS2 of the mark is the last byte", euc, Bytes({0x8E, 0xB6, 0x8E}), {0x25, 0x2B}, 2},
        {"low seven bits: 0x31 is ｱ", euc, Bytes({0x8E, 0x31}), {0x25, 0x22}, 2},
        {"low seven bits: 0x21 is ｡", euc, Bytes({0x8E, 0x21}), {0x21, 0x23}, 2},
        // No kana: the SS2 byte alone becomes the geta mark and the byte stays.
        {"space after SS2", euc, Bytes({0x8E, 0x20}), {0x22, 0x2E}, 1},
        {"0xE5 after SS2", euc, Bytes({0x8E, 0xE5, 0xA1}), {0x22, 0x2E}, 1},
        {"SS2 as the last byte", euc, Bytes({0x8E}), {0x22, 0x2E}, 1},
    };
    for (const Kana& k : cases) {
        std::size_t pos = 0;
        EXPECT_EQ(k.fold(k.text, pos), k.jis) << k.what;
        EXPECT_EQ(pos, k.end) << k.what;
    }
}

TEST(Converters, Characters) {
    ExpectConversions({
        // 漢
        {"Shift_JIS to JIS, no closing escape", SjisToJis, Bytes({0x8A, 0xBF}),
         Bytes({ESC, '$', 'B', 0x34, 0x41})},
        {"Shift_JIS to EUC", SjisToEuc, Bytes({0x8A, 0xBF}), Bytes({0xB4, 0xC1})},
        {"EUC to Shift_JIS", EucToSjis, Bytes({0xB4, 0xC1}), Bytes({0x8A, 0xBF})},
        {"JIS to Shift_JIS", JisToSjis, Bytes({ESC, '$', 'B', 0x34, 0x41, ESC, '(', 'B'}),
         Bytes({0x8A, 0xBF})},
        {"JIS to EUC", JisToEuc, Bytes({ESC, '$', 'B', 0x34, 0x41, ESC, '(', 'B', 'a'}),
         Bytes({0xB4, 0xC1, 'a'})},
        {"EUC to JIS returns with ESC ( J", EucToJis, Bytes({0xB4, 0xC1, 0x0D, 0x0A}),
         Bytes({ESC, '$', 'B', 0x34, 0x41, ESC, '(', 'J', 0x0D, 0x0A})},
        {"one shift for a run", SjisToJis, Bytes({'a', 0x8A, 0xBF, 0x8E, 0x9A, 'b'}),
         Bytes({'a', ESC, '$', 'B', 0x34, 0x41, 0x3B, 0x7A, ESC, '(', 'J', 'b'})},
        // half-width katakana
        {"ｶﾞ", SjisToJis, Bytes({0xB6, 0xDE}), Bytes({ESC, '$', 'B', 0x25, 0x2C})},
        {"ｳﾞ", SjisToJis, Bytes({0xB3, 0xDE}), Bytes({ESC, '$', 'B', 0x25, 0x74})},
        {"ﾊﾟ", SjisToJis, Bytes({0xCA, 0xDF}), Bytes({ESC, '$', 'B', 0x25, 0x51})},
        {"ｱﾞ is two characters", SjisToJis, Bytes({0xB1, 0xDE}),
         Bytes({ESC, '$', 'B', 0x25, 0x22, 0x21, 0x2B})},
        {"ｱ to EUC", SjisToEuc, Bytes({0xB1}), Bytes({0x8E, 0xB1})},
        {"ｱ from EUC", EucToSjis, Bytes({0x8E, 0xB1}), Bytes({0xB1})},
        {"EUC ｶﾞ to JIS", EucToJis, Bytes({0x8E, 0xB6, 0x8E, 0xDE}),
         Bytes({ESC, '$', 'B', 0x25, 0x2C})},
        {"SS2 byte looked up by its low bits", EucToJis, Bytes({0x8E, 0x31, 0xF0, 0xA1}),
         Bytes({ESC, '$', 'B', 0x25, 0x22, 0x70, 0x21})},
        // bytes no converter touches
        {"EUC copies 0x80 and 0xFF", EucToSjis, Bytes({0x80, 'a', 0xFF}), Bytes({0x80, 'a', 0xFF})},
        {"ESC is plain to Shift_JIS to EUC", SjisToEuc, Bytes({ESC, '$', 'B'}),
         Bytes({ESC, '$', 'B'})},
        {"Shift_JIS pairs 0x80 with the next byte", SjisToEuc, Bytes({0x80, 0x40}),
         Bytes({0x9F, 0xA1})},
    });
}

TEST(Converters, JisEscapes) {
    ExpectConversions({
        {"text after the return", JisToSjis,
         Bytes({ESC, '$', 'B', 0x34, 0x41, ESC, '(', 'B', 0x61, 0x62}),
         Bytes({0x8A, 0xBF, 0x61, 0x62})},
        {"odd kanji run swallows the return", JisToSjis,
         Bytes({ESC, '$', 'B', 0x34, ESC, '(', 'B', 0x61, 0x62}),
         Bytes({0x8A, 0x99, 0x84, 0xC0, 0xE1, 0x82})},
        {"CR LF pair in kanji mode", JisToSjis, Bytes({ESC, '$', 'B', 0x34, 0x41, 0x0D, 0x0A}),
         Bytes({0x8A, 0xBF, 0x77, 0x29})},
        {"byte after a sequence is never an escape", JisToEuc,
         Bytes({ESC, '$', 'B', ESC, '(', 'B', 0x61, 0x62}), Bytes({0x1B, 0xA8, 0xC2, 0xE1, 0xE2})},
        {"old kanji shift", JisToSjis, Bytes({ESC, '$', '@', 0x34, 0x41, ESC, '(', 'J', 'a'}),
         Bytes({0x8A, 0xBF, 'a'})},
        {"other escapes keep the mode", JisToEuc,
         Bytes({ESC, '$', 'B', 0x34, 0x41, ESC, 'K', 'x', 0x34, 0x41}),
         Bytes({0xB4, 0xC1, 0xB4, 0xC1})},
        {"JIS to EUC keeps controls in kanji mode", JisToEuc,
         Bytes({ESC, '$', 'B', 0x34, 0x41, 0x0D, 0x0A}), Bytes({0xB4, 0xC1, 0x0D, 0x0A})},
        // An escape among the last three bytes ends the text.
        {"ESC ( B last", JisToEuc, Bytes({'a', 'b', ESC, '(', 'B'}), Bytes({'a', 'b'})},
        {"ESC ( last", JisToSjis, Bytes({'a', ESC, '('}), Bytes({'a'})},
        {"ESC last", JisToEuc, Bytes({'a', ESC}), Bytes({'a'})},
        {"ESC in kanji mode last", JisToSjis, Bytes({ESC, '$', 'B', 0x34, 0x41, ESC}),
         Bytes({0x8A, 0xBF})},
        {"one byte after the sequence", JisToSjis, Bytes({ESC, '(', 'B', 'a'}), Bytes({'a'})},
    });
}

// Inputs that end inside a two-byte character keep that last byte as it stands.
TEST(Converters, TruncatedInput) {
    ExpectConversions({
        {"EUC lead last", EucToSjis, Bytes({'a', 0xB4}), Bytes({'a', 0xB4})},
        {"EUC SS2 last", EucToSjis, Bytes({'a', 0x8E}), Bytes({'a', 0x8E})},
        {"Shift_JIS lead last", SjisToEuc, Bytes({'a', 0x8A}), Bytes({'a', 0x8A})},
        {"Shift_JIS kana last is whole", SjisToEuc, Bytes({'a', 0xB1}), Bytes({'a', 0x8E, 0xB1})},
        {"EUC lead last, no shift for it", EucToJis, Bytes({'a', 0xB4}), Bytes({'a', 0xB4})},
        {"EUC SS2 last", EucToJis, Bytes({'a', 0x8E}), Bytes({'a', 0x8E})},
        {"EUC lead last in kanji mode", EucToJis, Bytes({0xB4, 0xC1, 0xB4}),
         Bytes({ESC, '$', 'B', 0x34, 0x41, 0xB4})},
        {"Shift_JIS lead last", SjisToJis, Bytes({'a', 0x8A}), Bytes({'a', 0x8A})},
        {"Shift_JIS kana last is whole", SjisToJis, Bytes({'a', 0xB1}),
         Bytes({'a', ESC, '$', 'B', 0x25, 0x22})},
        {"odd byte at the end of kanji mode", JisToSjis, Bytes({ESC, '$', 'B', 0x34, 0x41, 0x34}),
         Bytes({0x8A, 0xBF, 0x34})},
        {"only byte after the shift", JisToSjis, Bytes({ESC, '$', 'B', 0x34}), Bytes({0x34})},
        {"SS2 with no kana after it", EucToJis, Bytes({0x8E, 0x20, 'a'}),
         Bytes({ESC, '$', 'B', 0x22, 0x2E, ESC, '(', 'J', 0x20, 'a'})},
    });
    for (Converter c : {JisToEuc, EucToJis, JisToSjis, EucToSjis, SjisToJis, SjisToEuc})
        EXPECT_EQ(c(""), "");
}

TEST(ConvertKanjiCode, Dispatch) {
    const std::string ascii = "plain text\r\n";
    const std::string binary = Bytes({'a', 0x00, 0x8A, 0xBF});
    const std::string undecided = Bytes({0xA4, 0xA2, 0xA4, 0xA4}); // EUC あい, or Shift_JIS kana
    // 漢字 in each code; the EUC pair 0xBB 0xFA settles EUC.
    const std::string jis = Bytes({ESC, '$', 'B', 0x34, 0x41, 0x3B, 0x7A, ESC, '(', 'B'});
    const std::string jisOld = Bytes({ESC, '$', '@', 0x34, 0x41, 0x3B, 0x7A, ESC, '(', 'J'});
    const std::string euc = Bytes({0xB4, 0xC1, 0xBB, 0xFA});
    const std::string sjis = Bytes({0x8A, 0xBF, 0x8E, 0x9A});
    const std::string sjisAsJis = Bytes({ESC, '$', 'B', 0x34, 0x41, 0x3B, 0x7A});
    ASSERT_EQ(GuessKanjiCode(undecided), jcEucOrSjis);
    ASSERT_EQ(GuessKanjiCode(euc), jcEuc);

    for (int target = -1; target <= 7; ++target) {
        for (const std::string& same : {ascii, binary, undecided})
            EXPECT_EQ(ConvertKanjiCode(same, target), same) << target << ": " << Hex(same);
        if (target == jcJis || target == jcEuc || target == jcSjis) continue;
        for (const std::string& text : {jis, jisOld, euc, sjis})
            EXPECT_EQ(ConvertKanjiCode(text, target), text) << target << ": " << Hex(text);
    }
    struct Row {
        const std::string& in;
        int target;
        const std::string& out;
    };
    const Row rows[] = {
        {jis, jcJis, jis},        {jisOld, jcJis, jisOld}, {euc, jcJis, sjisAsJis},
        {sjis, jcJis, sjisAsJis}, {jis, jcEuc, euc},       {jisOld, jcEuc, euc},
        {euc, jcEuc, euc},        {sjis, jcEuc, euc},      {jis, jcSjis, sjis},
        {jisOld, jcSjis, sjis},   {euc, jcSjis, sjis},     {sjis, jcSjis, sjis},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Hex(ConvertKanjiCode(r.in, r.target)), Hex(r.out))
            << Hex(r.in) << " to " << r.target;
}

} // namespace
