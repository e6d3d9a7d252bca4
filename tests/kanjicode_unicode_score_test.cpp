// The tie-breaker for text valid as both EUC-JP and Shift_JIS, and the decision for
// unlabelled text it serves, with UTF-8 that has a few invalid sequences.
#include "encoding/kanjicode.h"
#include "encoding/unicode.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace kanjicode;
using testsupport::Hex;

testsupport::Iconv toEuc("UTF-8", "EUC-JP-MS"), toSjis("UTF-8", "CP932");

TEST(BreakTie, TheReadingThatScoresClearlyHigherWins) {
    struct Case {
        std::string text;
        int want;
    };
    const Case cases[] = {
        // Kana and punctuation in EUC-JP are half-width kana in Shift_JIS.
        {toEuc("トップページです。ようこそ。"), jcEuc},
        {toEuc("<p>ようこそ</p>"), jcEuc},
        // Too short to tell: one level 1 kanji against two half-width kana.
        {toEuc("漢"), jcEucOrSjis},
        // Half-width kana in Shift_JIS read as EUC-JP give two kanji and a cut pair.
        {toSjis("ｱｲｳｴｵ"), jcEucOrSjis},
        // Level 2 kanji in Shift_JIS read as EUC-JP score as low.
        {toSjis("爍菎"), jcEucOrSjis},
        {"plain ASCII", jcEucOrSjis},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(GuessKanjiCode(c.text), c.text == "plain ASCII" ? jcAscii : jcEucOrSjis)
            << Hex(c.text);
        EXPECT_EQ(BreakTie(c.text), c.want) << Hex(c.text);
    }
    // Each class, read as EUC-JP.
    EXPECT_GT(ScoreReading(toEuc("あア"), jcEuc), ScoreReading(toEuc("亜"), jcEuc));
    EXPECT_GT(ScoreReading(toEuc("亜"), jcEuc), ScoreReading(toEuc("弌"), jcEuc)); // level 2
    EXPECT_GT(ScoreReading(toEuc("弌"), jcEuc), ScoreReading("\xA9\xA1", jcEuc));  // unassigned
    EXPECT_LT(ScoreReading("\x8E\xB1", jcEuc), 0);                                 // half-width
    EXPECT_LT(ScoreReading("\x01", jcEuc), 0);                                     // a control
    EXPECT_LT(ScoreReading("\xFF", jcSjis), 0);                                    // no code
}

TEST(DecideTextCharset, ScoredTiesAndUtf8WithAFewBadBytes) {
    using S = CharsetSource;
    std::string utf8;
    while (utf8.size() < 3000)
        utf8 += "日本語のテキスト、abc。"; // 13 characters in 33 bytes
    const std::size_t characters = utf8.size() / 33 * 13;
    // Appended rather than inserted: GCC 12 warns wrongly of insert in a Release build.
    const auto inserted = [](const std::string& text, std::size_t at, std::string_view bytes) {
        std::string out(text, 0, at);
        out.append(bytes);
        out.append(text, at);
        return out;
    };
    const std::string oneBad = inserted(utf8, 330, "\xFF");
    const std::string oneCut = inserted(utf8, 330, "\xE6\x97");
    const std::string twoBad = inserted(inserted(utf8, 330, "\xFF"), 33, "\xC0");
    ASSERT_LT(characters, 2000u); // two bad bytes are more than one in 1000 characters
    std::string sjisLong = toSjis(utf8);
    struct Case {
        std::string text;
        PageCharset want;
    };
    const Case cases[] = {
        {utf8, {jcUtf8, S::Detected}},
        {oneBad, {jcUtf8, S::Detected, {1, 330}}},
        {oneCut, {jcUtf8, S::Detected, {1, 330}}},
        {twoBad, {GuessKanjiCode(twoBad), S::Guess}},
        {"日本\xFF", {GuessKanjiCode("日本\xFF"), S::Guess}}, // short: one is too many
        {sjisLong, {jcSjis, S::Guess}},
        {toEuc("トップページです。ようこそ。"), {jcEuc, S::Scored}},
        {toEuc("漢"), {jcEucOrSjis, S::Guess}},
        {"plain", {jcAscii, S::Guess}},
    };
    for (const Case& c : cases) {
        const PageCharset got = DecideTextCharset(c.text);
        EXPECT_EQ(got, c.want) << Hex(c.text.substr(0, 40)) << ": got " << CharsetName(got.code)
                               << " from " << CharsetSourceName(got.source);
        EXPECT_EQ(DecidePageCharset(c.text, ""), got);
    }
    // What the guess alone makes of them.
    EXPECT_EQ(GuessKanjiCode(oneBad), jcBinary);
    EXPECT_EQ(GuessKanjiCode(oneCut), jcSjis);
    // A label still decides what the guess leaves open.
    EXPECT_EQ(DecidePageCharset(toEuc("ようこそ"), "text/html; charset=shift_jis"),
              (PageCharset{jcSjis, S::Header}));
    EXPECT_EQ(CharsetSourceName(S::Scored), "scored");
}

} // namespace
