// UTF-16LE and UTF-16BE against glibc iconv on valid text, at every offset of the
// eight-unit steps and on each path; unpaired surrogates and odd bytes; the page
// decision's byte order marks and labels.
#include "encoding/kanjicode.h"
#include "encoding/unicode.h"
#include "tests/support/simd_tiers.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace kanjicode;
using testsupport::Hex;

class EachUtf16Path : public testsupport::EachSimdTier {};

TEST_P(EachUtf16Path, BothWaysAsIconvAtEveryOffset) {
    testsupport::Iconv toLe("UTF-8", "UTF-16LE"), toBe("UTF-8", "UTF-16BE");
    // Runs of ASCII and of kana and kanji, as pages have them, with two-byte characters,
    // a character beyond the BMP and U+FFFF among them.
    const std::string pieces[] = {"<p>",   "日本語のテキストです。",
                                  "abc",   "é",
                                  "😀",     "カタカナ漢字",
                                  "\r\n",  "\uFFFF",
                                  "ｱｲｳｴｵ", "ー～①"};
    std::string text;
    for (int round = 0; round < 6; ++round)
        for (const std::string& p : pieces)
            text += p + (round % 2 != 0 ? "日本" : "");
    for (std::size_t skip = 0; skip < 48; ++skip) {
        // Each start a character boundary: skip whole characters.
        std::size_t at = 0;
        for (std::size_t k = 0; k < skip && at < text.size(); ++k)
            do
                ++at;
            while (at < text.size() && (text[at] & 0xC0) == 0x80);
        std::size_t shorter = text.size() - 4 - skip % 3;
        while ((text[shorter] & 0xC0) == 0x80)
            --shorter;
        for (const std::size_t end : {text.size(), shorter}) {
            const std::string utf8 = text.substr(at, end - at);
            const std::string le = toLe(utf8), be = toBe(utf8);
            ASSERT_EQ(Utf16LeToUtf8(le), utf8) << skip;
            ASSERT_EQ(Utf16BeToUtf8(be), utf8) << skip;
            const Encoded encodedLe = Utf8ToUtf16Le(utf8, Unmappable::Fail);
            ASSERT_EQ(Hex(encodedLe.text), Hex(le)) << skip;
            ASSERT_FALSE(encodedLe.unmappableAt);
            ASSERT_EQ(Hex(Utf8ToUtf16Be(utf8, Unmappable::Fail).text), Hex(be)) << skip;
            ASSERT_EQ(ToUtf8(le, jcUtf16Le), utf8);
            ASSERT_EQ(FromUtf8(utf8, jcUtf16Be, Unmappable::Fail).text, be);
        }
    }
}

INSTANTIATE_EACH_SIMD_TIER(EachUtf16Path);

TEST(Utf16, UnpairedSurrogatesAndOddBytesAreReplaced) {
    struct Case {
        std::string le; // the same units in BE are tested too
        std::string utf8;
    };
    const Case cases[] = {
        {std::string("\x00\xD8"
                     "A\x00",
                     4),
         "\uFFFD"
         "A"}, // a high surrogate alone
        {std::string("\x00\xDC"
                     "A\x00",
                     4),
         "\uFFFD"
         "A"},                                                            // a low one alone
        {std::string("A\x00\x00\xD8", 4), "A\uFFFD"},                     // a high one at the end
        {std::string("\x00\xD8\x00\xD8\x00\xDC", 6), "\uFFFD\U00010000"}, // high, then a pair
        {std::string("\x3D\xD8\x00\xDE", 4), "😀"},
        {std::string("A\x00"
                     "B",
                     3),
         "A\uFFFD"}, // an odd byte at the end
        {std::string("\x42\x30", 2), "あ"},
    };
    for (const Case& c : cases) {
        std::string be = c.le;
        for (std::size_t i = 0; i + 1 < be.size(); i += 2)
            std::swap(be[i], be[i + 1]);
        EXPECT_EQ(Utf16LeToUtf8(c.le), c.utf8) << Hex(c.le);
        EXPECT_EQ(Utf16BeToUtf8(be), c.utf8) << Hex(be);
        // In long text, where the steps take the rest.
        const std::string pad = std::string(40, 'x');
        std::string padLe;
        for (const char ch : pad)
            padLe += std::string{ch, '\0'};
        EXPECT_EQ(Utf16LeToUtf8(padLe + c.le), pad + c.utf8) << Hex(c.le);
    }
    // Invalid UTF-8 into UTF-16: U+FFFD, or a stop before it.
    const Encoded referenced = Utf8ToUtf16Le("a\xC0\xAF"
                                             "b",
                                             Unmappable::Reference);
    EXPECT_EQ(Hex(referenced.text), Hex(std::string("a\x00\xFD\xFF\xFD\xFF"
                                                    "b\x00",
                                                    8)));
    EXPECT_EQ(referenced.unmappableAt, std::optional<std::size_t>(1));
    const Encoded failed = Utf8ToUtf16Be("a\xC0\xAF"
                                         "b",
                                         Unmappable::Fail);
    EXPECT_EQ(Hex(failed.text), Hex(std::string("\x00"
                                                "a",
                                                2)));
    EXPECT_EQ(failed.unmappableAt, std::optional<std::size_t>(1));
    EXPECT_EQ(static_cast<std::uint32_t>(failed.unmappable), 0xFFFDu);
}

TEST(Utf16, PageDecisionAndNames) {
    using S = CharsetSource;
    const std::string le("\xFF\xFE<\x00p\x00>\x00", 8), be("\xFE\xFF\x00<\x00p\x00>", 8);
    EXPECT_EQ(DecidePageCharset(le, "text/html; charset=euc-jp"), (PageCharset{jcUtf16Le, S::Bom}));
    EXPECT_EQ(DecidePageCharset(be, ""), (PageCharset{jcUtf16Be, S::Bom}));
    EXPECT_EQ(DecidePageCharset(le.substr(2), "text/plain; charset=UTF-16"),
              (PageCharset{jcUtf16Le, S::Header}));
    EXPECT_EQ(DecidePageCharset(be.substr(2), "text/plain; charset=utf-16be"),
              (PageCharset{jcUtf16Be, S::Header}));
    // A meta read as ASCII cannot mean UTF-16.
    EXPECT_EQ(DecidePageCharset("<meta charset=utf-16><p>日本</p>", ""),
              (PageCharset{jcUtf8, S::Meta}));
    EXPECT_EQ(CharsetFromLabel(" UTF-16LE"), jcUtf16Le);
    EXPECT_EQ(CharsetFromLabel("unicodeFFFE"), jcUtf16Be);
    EXPECT_EQ(CharsetName(jcUtf16Le), "UTF-16LE");
    EXPECT_EQ(CharsetName(jcUtf16Be), "UTF-16BE");
    struct Name {
        const char* name;
        int code;
    };
    for (const Name& n :
         {Name{"sjis", jcSjis}, Name{"euc", jcEuc}, Name{"jis", jcJis}, Name{"utf8", jcUtf8},
          Name{"utf16", jcUtf16Le}, Name{"utf16le", jcUtf16Le}, Name{"utf16be", jcUtf16Be},
          Name{"UTF8", -1}, Name{"", -1}})
        EXPECT_EQ(CodeFromName(n.name), n.code) << n.name;
}

} // namespace
