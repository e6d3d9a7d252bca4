// The Unicode layer's own rules: UTF-8 validation (against iconv's UTF-8 decoder, at
// every offset of the 32- and 64-byte steps and on changed Japanese text, on the scalar,
// AVX2 and AVX-512 paths), invalid bytes in each decoder, the fates of unmappable
// characters, and the charset decision of a page.
#include "encoding/kanjicode.h"
#include "encoding/kanjicode_blocks.h"
#include "encoding/unicode.h"
#include "tests/support/simd_tiers.h"
#include "tests/support/testsupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kanjicode;
using testsupport::Hex;

class EachUtf8Path : public testsupport::EachSimdTier {
protected:
    testsupport::Iconv peer_{"UTF-8", "UTF-16LE"};

    // IsUtf8 and LooksUtf8 as iconv's decoder has it.
    void ExpectAsIconv(const std::string& text) {
        std::string ignored;
        const bool valid = peer_.Convert(text, ignored);
        const bool multibyte =
            std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; });
        ASSERT_EQ(IsUtf8(text), valid) << Hex(text);
        ASSERT_EQ(LooksUtf8(text), valid && multibyte) << Hex(text);
    }
};

TEST_P(EachUtf8Path, Utf8ValidationAgreesWithIconvAtEveryOffset) {
    const char* const cases[] = {
        "",
        "plain <P>\r\n",
        "日本語",
        "\xC2\xA9 \xDF\xBF \xEF\xBF\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF",
        "\xC0\xAF",             // overlong two bytes
        "\xC1\xBF",             // overlong
        "\xE0\x80\xAF",         // overlong three bytes
        "\xE0\x9F\xBF",         // overlong
        "\xF0\x8F\xBF\xBF",     // overlong four bytes
        "\xED\xA0\x80",         // a surrogate
        "\xED\xBF\xBF",         // a surrogate
        "\xF4\x90\x80\x80",     // past U+10FFFF
        "\xF5\x80\x80\x80",     // past U+10FFFF
        "\xF8\x88\x80\x80\x80", // five bytes
        "\xFF",                 //
        "\x80",                 // a continuation alone
        "\xE6\x97",             // cut
        "\xF0\x9F\x98",         // cut
        "\xE6\x97\xA5\xA5",     // one continuation too many
        "\xC3(",                // a lead, then ASCII
        "\xE6\x97(",            // cut by ASCII
    };
    for (const char* c : cases) {
        // Across the first two ends of 64-byte steps.
        for (std::size_t offset = 0; offset < 135; ++offset) {
            // The longest tail gives whole ASCII steps after the case.
            for (const std::string& tail :
                 {std::string(), std::string(40, 'x'), std::string(140, 'x')})
                ASSERT_NO_FATAL_FAILURE(ExpectAsIconv(std::string(offset, 'a') + c + tail));
        }
    }
    // A page of mostly Japanese, whole and with one byte broken at several places: at the
    // ends of blocks, and before and after where a long text is given up on early.
    std::string page = testsupport::Iconv("EUC-JP", "UTF-8")(testsupport::EucPage(16384, 9));
    EXPECT_TRUE(LooksUtf8(page));
    for (std::size_t at : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{63},
                           std::size_t{64}, std::size_t{4095}, std::size_t{4127}, std::size_t{4128},
                           std::size_t{4200}, std::size_t{9000}, page.size() - 1}) {
        std::string broken = page;
        broken[at] = '\xFF';
        EXPECT_FALSE(IsUtf8(broken)) << at;
    }
}

// Japanese text with one to three bytes replaced, in windows that start on a character
// and end anywhere or on a character, so that broken sequences fall at every place of
// the steps and at the end.
TEST_P(EachUtf8Path, Utf8ValidationOfChangedTextAgreesWithIconv) {
    const std::string page = testsupport::Iconv("EUC-JP", "UTF-8")(testsupport::EucPage(2048, 5));
    std::mt19937 random(20240607);
    const auto pick = [&random](std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(random);
    };
    const auto continuation = [&page](std::size_t at) {
        return at < page.size() && (page[at] & 0xC0) == 0x80;
    };
    for (int trial = 0; trial < 4000; ++trial) {
        std::size_t start = pick(0, page.size() - 400);
        while (continuation(start))
            ++start;
        std::size_t end = start + pick(0, 300);
        while (trial % 2 == 0 && continuation(end))
            ++end;
        std::string text = page.substr(start, end - start);
        for (std::size_t k = pick(1, 3); k > 0 && !text.empty(); --k)
            text[pick(0, text.size() - 1)] = static_cast<char>(pick(0, 255));
        ASSERT_NO_FATAL_FAILURE(ExpectAsIconv(text));
    }
}

INSTANTIATE_EACH_SIMD_TIER(EachUtf8Path);

// Bytes that name no character become U+FFFD, and what follows survives.
TEST(UnicodeDecoders, InvalidBytes) {
    struct Case {
        std::string (*decode)(std::string_view);
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {SjisToUtf8, "\x82\xA0<P>", "あ<P>"},
        {SjisToUtf8, "\x82<P>", "\uFFFD<P>"}, // a lead, then ASCII
        {SjisToUtf8, "\x85\x40", "\uFFFD@"},  // an empty cell, ASCII trail
        {SjisToUtf8,
         "\x85\x9F"
         "a",
         "\uFFFD"
         "a"}, // an empty cell
        {SjisToUtf8, "\x80\xA0\xFD\xB1", "\uFFFD\uFFFD\uFFFD\uFF71"},
        {SjisToUtf8, "a\x82", "a\uFFFD"}, // cut at the end
        {EucToUtf8, "\xA4\xA2\x8E\xB1", "あｱ"},
        {EucToUtf8, "\xA4<", "\uFFFD<"},
        {EucToUtf8, "\x8E<", "\uFFFD<"},
        {EucToUtf8, "\x8F\xA2<", "\uFFFD\uFFFD<"},
        {EucToUtf8, "\xA9\xA1", "\uFFFD"}, // an empty cell
        {JisToUtf8, "\x1B$B$\"\x1B(B<P>", "あ<P>"},
        {JisToUtf8, "\x1B$B$\"\r\n$$", "あ\r\nい"}, // line ends inside kanji
        {JisToUtf8, "\x1B$B$", "\uFFFD"},           // an odd byte at the end
        {JisToUtf8, "\x1B$B$\x1B(Ba", "\uFFFDa"},
        {JisToUtf8, "\x1B(I1\x1B(B1\x0E\x31\x0F\x31", "ｱ1ｱ1"},
        {JisToUtf8, "\x1B(J\\~", "\\~"},                   // JIS Roman read as ASCII
        {JisToUtf8, "\x1B$Z$\"", "\uFFFD$Z$\""},           // an unknown escape
        {JisToUtf8, "a\xA4\xA2", "a\uFFFD\uFFFD"},         // 8-bit bytes
        {JisToUtf8, "\x1B.A\x1BNi\x1BN", "\u00E9\uFFFDN"}, // ESC N cut
        {JisToUtf8, "\x1B&@\x1B$B$\"", "あ"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(c.decode(c.in)), Hex(c.out)) << Hex(c.in);
    // The same bytes inside long text, where the decoders take pairs in bulk: after every
    // count of pairs and some ASCII, before a line end and a long run again.
    for (const Case& c : cases) {
        if (c.decode == JisToUtf8) continue;
        const std::string pair = c.decode == SjisToUtf8 ? "\x8A\xBF" : "\xB4\xC1"; // 漢
        std::string suffix = "\r\n";
        for (int k = 0; k < 40; ++k)
            suffix += pair;
        for (const std::size_t ascii : {0u, 1u, 5u, 33u})
            for (int pairs = 0; pairs < 24; ++pairs) {
                std::string prefix(ascii, 'a');
                for (int k = 0; k < pairs; ++k)
                    prefix += pair;
                ASSERT_EQ(Hex(c.decode(prefix + c.in + suffix)),
                          Hex(c.decode(prefix) + c.out + c.decode(suffix)))
                    << Hex(c.in) << " after " << ascii << " and " << pairs;
            }
    }
    EXPECT_EQ(ToUtf8("\x82\xA0", jcSjis), "あ");
    EXPECT_EQ(ToUtf8("\x82\xA0", jcEucOrSjis), "\x82\xA0");
}

TEST(UnicodeEncoders, UnmappableCharactersAndInvalidUtf8) {
    using Fn = Encoded (*)(std::string_view, Unmappable);
    struct Case {
        Fn encode;
        const char* in;
        const char* referenced; // with Unmappable::Reference
        const char* failed;     // with Unmappable::Fail: what came before
        std::optional<std::size_t> at;
        char32_t character;
    };
    const Case cases[] = {
        {Utf8ToSjis, "①㈱～", "\x87\x40\x87\x8A\x81\x60", "\x87\x40\x87\x8A\x81\x60", {}, 0},
        {Utf8ToSjis, "a😀b", "a&#x1F600;b", "a", 1, 0x1F600},
        {Utf8ToSjis, "é", "&#xE9;", "", 0, 0xE9},
        {Utf8ToSjis, "a\xE6\x97<", "a&#xFFFD;<", "a", 1, 0xFFFD}, // one reference for the cut
        {Utf8ToSjis, "\xC0\xAF", "&#xFFFD;&#xFFFD;", "", 0, 0xFFFD},
        {Utf8ToEuc, "丂ｱ😀", "\x8F\xB0\xA1\x8E\xB1&#x1F600;", "\x8F\xB0\xA1\x8E\xB1", 6, 0x1F600},
        {Utf8ToJis,
         "あa丂",
         "\x1B$B$\"\x1B(Ba\x1B$(D0!\x1B(B",
         "\x1B$B$\"\x1B(Ba\x1B$(D0!\x1B(B",
         {},
         0},
        {Utf8ToJis, "ｶﾞｷﾟ", "\x1B$B%,%-!,\x1B(B", "\x1B$B%,%-!,\x1B(B", {}, 0}, // folded
        {Utf8ToJis, "あ😀", "\x1B$B$\"\x1B(B&#x1F600;", "\x1B$B$\"\x1B(B", 3, 0x1F600},
        {Utf8ToJis, "\xC2\x80", "&#x80;", "", 0, 0x80}, // a C1 control: no 8-bit bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const Encoded r = c.encode(c.in, Unmappable::Reference);
        EXPECT_EQ(Hex(r.text), Hex(c.referenced));
        EXPECT_EQ(r.unmappableAt, c.at);
        const Encoded f = c.encode(c.in, Unmappable::Fail);
        EXPECT_EQ(Hex(f.text), Hex(c.failed));
        EXPECT_EQ(f.unmappableAt, c.at);
        EXPECT_EQ(static_cast<std::uint32_t>(f.unmappable),
                  static_cast<std::uint32_t>(c.character));
    }
    // The same inside long text, where the encoders without shifts take runs in bulk
    // (with three-byte forms their tables turn away: a surrogate, an overlong form, a
    // noncharacter), as they encode alone.
    std::vector<std::pair<Fn, std::string>> embedded;
    for (const Case& c : cases)
        if (c.encode != Utf8ToJis) embedded.emplace_back(c.encode, c.in);
    for (const Fn encode : {Utf8ToSjis, Utf8ToEuc})
        for (const char* in : {"\xED\xA0\x80", "\xE0\x80\x80", "\xEF\xBF\xBF"})
            embedded.emplace_back(encode, in);
    std::string suffix = "\r\n";
    for (int k = 0; k < 40; ++k)
        suffix += "漢";
    for (const auto& [encode, in] : embedded)
        for (const std::size_t ascii : {0u, 1u, 5u, 33u})
            for (int chars = 0; chars < 24; ++chars) {
                std::string prefix(ascii, 'a');
                for (int k = 0; k < chars; ++k)
                    prefix += "漢";
                const Encoded alone = encode(in, Unmappable::Reference);
                const Encoded r = encode(prefix + in + suffix, Unmappable::Reference);
                ASSERT_EQ(Hex(r.text), Hex(encode(prefix, Unmappable::Fail).text + alone.text +
                                           encode(suffix, Unmappable::Fail).text))
                    << Hex(in) << " after " << ascii << " and " << chars;
                ASSERT_EQ(r.unmappableAt, alone.unmappableAt
                                              ? std::optional(prefix.size() + *alone.unmappableAt)
                                              : std::nullopt);
            }
    // A step of three-byte leads alone, 32 of them: the wide step's count of its leads
    // must not overflow its mask.
    for (const Fn encode : {Utf8ToSjis, Utf8ToEuc}) {
        std::string want;
        for (int k = 0; k < 100; ++k)
            want += "&#xFFFD;";
        const Encoded r = encode(std::string(100, '\xE9'), Unmappable::Reference);
        EXPECT_EQ(r.text, want);
        EXPECT_EQ(r.unmappableAt, std::optional<std::size_t>(0));
    }
    EXPECT_EQ(FromUtf8("あ", jcEuc, Unmappable::Fail).text, "\xA4\xA2");
    EXPECT_EQ(FromUtf8("あ", jcAscii, Unmappable::Fail).text, "あ");
}

TEST(PageCharset, DecisionInOrder) {
    using S = CharsetSource;
    const std::string utf8 = "<p>日本語</p>";
    const std::string sjis = "<p>\x93\xFA\x96\x7B\x8C\xEA</p>"; // 日本語, guessed as 5
    const std::string euc = "<p>\xB4\xC1</p>"; // 漢 in EUC-JP, valid Shift_JIS too: 6
    const std::string metaEuc = "<meta charset=\"euc-jp\">" + euc;
    struct Case {
        std::string body;
        std::string contentType;
        PageCharset want;
    };
    const Case cases[] = {
        // A byte order mark wins over everything.
        {"\xEF\xBB\xBF" + sjis, "text/html; charset=Shift_JIS", {jcUtf8, S::Bom}},
        // The header's label, in any case and quoting.
        {utf8, "text/html; charset=UTF-8", {jcUtf8, S::Header}},
        {utf8, "text/html;charset=\"utf8\"", {jcUtf8, S::Header}},
        // A wrong one still wins: the body reads with U+FFFD for its 5 invalid sequences.
        {sjis, "text/html; Charset = utf-8 ", {jcUtf8, S::Header, {5, 3}}},
        {"\xEF\xBB\xBF"
         "a\xC0\xAF",
         "",
         {jcUtf8, S::Bom, {2, 4}}},
        {euc, "text/html; charset=EUC-JP", {jcEuc, S::Header}}, // decides what is open
        {euc, "text/html; charset=x-sjis", {jcSjis, S::Header}},
        {sjis, "text/html; charset=windows-31j", {jcSjis, S::Header}}, // agrees with the guess
        {sjis, "text/html; charset=EUC-JP", {jcSjis, S::Guess}},       // overrides no guess
        {"\x1B$B$\"\x1B(B", "text/plain; charset=iso-2022-jp", {jcJis, S::Header}},
        {"\x1B$@$\"\x1B(B", "text/plain; charset=csISO2022JP", {jcJisOld, S::Header}},
        {euc, "text/html; charset=iso-2022-jp", {jcEucOrSjis, S::Guess}}, // names neither
        {"plain", "text/plain; charset=euc-jp", {jcEuc, S::Header}},      // ASCII: harmless
        {"bin\x01\x02", "text/plain; charset=euc-jp", {jcBinary, S::Guess}},
        // The header comes before the meta; an unknown label is as if it were absent.
        {metaEuc, "text/html; charset=utf-8", {jcUtf8, S::Header}},
        {metaEuc, "text/html; charset=klingon", {jcEuc, S::Meta}},
        {metaEuc, "text/html", {jcEuc, S::Meta}},
        {metaEuc, " Application/XHTML+XML ; q=1", {jcEuc, S::Meta}},
        // The meta prescan is for HTML: other text means what it shows.
        {metaEuc, "text/plain", {jcEucOrSjis, S::Guess}},
        {"<meta charset=\"utf-8\">" + sjis, "text/plain; format=flowed", {jcSjis, S::Guess}},
        // Valid UTF-8 under a legacy label, from the header or a meta: saved again in UTF-8.
        {utf8, "text/html; charset=EUC-JP", {jcUtf8, S::Detected}},
        {utf8, "text/html; charset=Shift_JIS", {jcUtf8, S::Detected}},
        {utf8, "text/plain; charset=iso-2022-jp", {jcUtf8, S::Detected}},
        {"<meta charset=euc-jp>" + utf8, "", {jcUtf8, S::Detected}},
        {"<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=Shift_JIS'>" + euc,
         "",
         {jcSjis, S::Meta}},
        {"<meta content=\"text/html;charset=utf-8\" http-equiv=content-type>" + sjis,
         "",
         {jcUtf8, S::Meta}},
        {"<meta content=\"text/html; charset=utf-8\">" + euc, "", {jcEucOrSjis, S::Guess}},
        {"<meta charset=klingon><meta charset=euc-jp>" + euc, "", {jcEuc, S::Meta}},
        {"<!-- <meta charset=utf-8> -->" + euc, "", {jcEucOrSjis, S::Guess}},
        {"<title a=\"<meta charset=utf-8>\">" + euc, "", {jcEucOrSjis, S::Guess}},
        {"<html><head><meta name=x charset = ' UTF-8 '/>" + sjis, "", {jcUtf8, S::Meta}},
        {std::string(1024, ' ') + "<meta charset=utf-8>" + euc, "", {jcEucOrSjis, S::Guess}},
        // Detected: valid UTF-8 with a multi-byte character, however short.
        {utf8, "", {jcUtf8, S::Detected}},
        {"\xC3\xA9", "", {jcUtf8, S::Detected}},
        {utf8, "text/html; charset=klingon", {jcUtf8, S::Detected}},
        // Otherwise the guess.
        {sjis, "", {jcSjis, S::Guess}},
        {euc, "", {jcEucOrSjis, S::Guess}},
        {"plain", "", {jcAscii, S::Guess}},
        {"", "", {jcAscii, S::Guess}},
    };
    for (const Case& c : cases) {
        PageCharset got = DecidePageCharset(c.body, c.contentType);
        // A UTF-8 page's invalid sequences are all counted; the table names them where it
        // is about them.
        EXPECT_EQ(got.invalid, got.code == jcUtf8 ? FindInvalidUtf8(c.body) : InvalidUtf8{});
        if (c.want.invalid.count == 0) got.invalid = {};
        EXPECT_EQ(got, c.want) << Hex(c.body.substr(0, 60)) << " / " << c.contentType << ": got "
                               << CharsetName(got.code) << " from "
                               << CharsetSourceName(got.source);
    }
    EXPECT_EQ(CharsetName(jcUtf8), "UTF-8");
    EXPECT_EQ(CharsetName(jcJisOld), "ISO-2022-JP");
    EXPECT_EQ(CharsetName(jcEucOrSjis), "undecided");
    EXPECT_EQ(CharsetSourceName(CharsetSource::Detected), "detected");
    EXPECT_EQ(CharsetFromLabel(" MS_Kanji\t"), jcSjis);
    EXPECT_EQ(CharsetFromLabel("utf-16"), jcUtf16Le);
    EXPECT_EQ(CharsetFromLabel("utf-32"), -1);
}

} // namespace
