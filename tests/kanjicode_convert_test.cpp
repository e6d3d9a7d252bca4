#include "encoding/kanjicode.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

namespace {

using namespace kanjicode;
using testsupport::Bytes;
using testsupport::Hex;

constexpr int ESC = 0x1B;

// The hand-checked conversions are the worked examples in kanjicode_reference_test.cpp,
// run on the unit and on the reference alike.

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

    // Every code as a target, and one past either end: targets that name no code.
    for (int target = jcAscii - 1; target <= jcEucOrSjis + 1; ++target) {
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

// In place from a code decided beforehand: only JIS and EUC-JP are converted, whatever
// the text's own guess, and the one-argument form is that with the guess.
TEST(ConvertToSjis, FromADecidedCode) {
    const std::string jis = Bytes({ESC, '$', 'B', 0x34, 0x41, 0x3B, 0x7A, ESC, '(', 'B'});
    const std::string jisOld = Bytes({ESC, '$', '@', 0x34, 0x41, 0x3B, 0x7A, ESC, '(', 'J'});
    const std::string euc = Bytes({0xB4, 0xC1, 0xBB, 0xFA});
    const std::string sjis = Bytes({0x8A, 0xBF, 0x8E, 0x9A});
    const std::string undecided = Bytes({0xA4, 0xA2, 0xA4, 0xA4}); // EUC あい, or SJIS kana
    const std::string sjisKana = Bytes({0x82, 0xA0, 0x82, 0xA2});
    struct Row {
        const std::string& in;
        int code;
        std::string out;
    };
    const Row rows[] = {
        {jis, jcJis, sjis},
        {jisOld, jcJisOld, sjis},
        {euc, jcEuc, sjis},
        {undecided, jcEuc, sjisKana}, // the caller's decision wins over the open guess
        {euc, jcSjis, euc},           // codes other than JIS and EUC-JP: unchanged
        {euc, jcAscii, euc},
        {undecided, jcEucOrSjis, undecided},
        {sjis, jcBinary, sjis},
        {euc, -1, euc},
        {"", jcEuc, ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Hex(ConvertToSjis(r.in, r.code)), Hex(r.out)) << Hex(r.in) << " as " << r.code;
    for (const std::string& text : {jis, jisOld, euc, sjis, undecided})
        EXPECT_EQ(ConvertToSjis(text), ConvertToSjis(text, GuessKanjiCode(text))) << Hex(text);
}

} // namespace
