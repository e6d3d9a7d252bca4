// StreamConverter and SettledKanjiCode against the whole-text functions they stand in
// for: a text cut into pieces anywhere converts as it does whole, and a settled prefix
// gives the guess of every text that starts with it. Both must also do their work early:
// on ordinary pages the converter holds back little, and the guess settles in the first
// kilobytes.
#include "encoding/kanjicode.h"
#include "encoding/kanjicode_stream.h"
#include "encoding/unicode.h"
#include "tests/support/simd_tiers.h"
#include "tests/support/testsupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using namespace kanjicode;
using testsupport::Bytes;
using testsupport::Hex;

// Every converter, both JIS codes as sources, and pairs that pass the text through.
struct Conversion {
    int from, target;
};
constexpr Conversion kConversions[] = {
    {jcJis, jcEuc},    {jcJis, jcSjis},      {jcJisOld, jcEuc}, {jcJisOld, jcSjis},
    {jcEuc, jcJis},    {jcEuc, jcSjis},      {jcSjis, jcJis},   {jcSjis, jcEuc},
    {jcEuc, jcEuc},    {jcJis, jcJis},       {jcJisOld, jcJis}, {jcAscii, jcSjis},
    {jcBinary, jcEuc}, {jcEucOrSjis, jcJis}, {jcSjis, 7},       {jcEuc, -1},
};

std::string Whole(const Conversion& c, std::string_view text) {
    const Converter convert = ConverterFor(c.from, c.target);
    return convert != nullptr ? convert(text) : std::string(text);
}

// The text cut at the given ascending offsets, through one converter.
std::string Streamed(const Conversion& c, std::string_view text,
                     const std::vector<std::size_t>& cuts) {
    StreamConverter stream(c.from, c.target);
    std::string out;
    std::size_t at = 0;
    for (const std::size_t cut : cuts) {
        out += stream.Put(text.substr(at, cut - at));
        at = cut;
    }
    out += stream.Put(text.substr(at));
    out += stream.Finish();
    EXPECT_EQ(stream.Held(), 0u);
    return out;
}

std::string Name(const Conversion& c, std::string_view text) {
    return std::to_string(c.from) + " -> " + std::to_string(c.target) + " of " + Hex(text);
}

// Short texts that put every rule of a cut at a piece end: JIS mode switches, escapes
// cut inside and at the last bytes, odd bytes in kanji mode, lone ESC bytes, EUC-JP and
// Shift_JIS lead bytes, half-width kana with and without sound marks, CR LF and LF, and
// texts with no place to cut at all.
const std::vector<std::string> kSmallTexts = {
    "",
    "a",
    "ab\r\n",
    "\x1B$B4A;z\x1B(B\r\n",
    "\x1B$B4A\x1B(Jx\x1B$@;z\x1B(Bab",
    "\x1B$B4\x1B(B",    // an odd byte in kanji mode before the escape
    "\x1B$B4A;",        // an odd last byte
    "ab\x1B$B\x1B(Bcd", // an empty kanji run
    "\x1B$B\x1B$B4A\x1B(B\x1B(B",
    "x\x1B$", // an escape among the last bytes ends the text
    "x\x1B$B",
    "x\x1B(Byz",
    "\x1B$B4\x1B\x1B(Bz", // an ESC as the second byte of a pair
    "\x1B$B\x1B"
    "4A\x1B(B\x1B",
    "\x1B\x1B\x1B\x1B\x1B\x1B\x1B",
    "\x1B(I1\x1B(B\n", // an escape that names neither mode
    "\x1B$B4A\n;z\n\x1B(B\n",
    "\xB4\xC1\xBB\xFA\r\n\xA4\xA2",
    "\xB4\xC1\n\xBB\xFA\n",
    "\x8E\xB6\x8E\xDE\x8E\xCA\x8E\xDF"
    "a\x8E\xB3\x8E\xDE", // EUC-JP kana and sound marks
    "\x8E\xB6\x8E",      // a mark cut short
    "\x8E"
    "A\x8E\xDE\x8E"
    "A", // SS2 before 7-bit bytes
    "\x8E\n\x8E",
    "\x8E\xE0@\xB4\xC1\n\x8E\xE0\n\xB4", // SS2 alone before a lead byte
    "\xB6\xDE\xCA\xDF\xB3\xDE\xB1"
    "a\xB6",                            // Shift_JIS kana and sound marks
    "\x8A\xBF\x8E\x9A\r\n\x82\xA0\x82", // Shift_JIS ending in a lead byte
    "\x81\n\x81\n\x81",                 // a lead byte whose trail is a line end
    "ab\x80\xFF\xA0\xFD\xFE\x8F\xA1\xA1"
    "cd",
    "\xB4\xC1\xBB\xFA\xA4\xA2\xA4\xA4\xA4\xA6", // no 7-bit byte: nowhere to cut
    "\xB6\xB7\xB8\xB9\xBA\xBB",
    "a\x0D\x0A\x0A\x0Db",
};

TEST(StreamConverter, EveryTwoAndThreePieceCutOfShortTexts) {
    for (const std::string& text : kSmallTexts) {
        for (const Conversion& c : kConversions) {
            const std::string want = Whole(c, text);
            for (std::size_t i = 0; i <= text.size(); ++i)
                for (std::size_t j = i; j <= text.size(); ++j)
                    ASSERT_EQ(Hex(Streamed(c, text, {i, j})), Hex(want))
                        << Name(c, text) << " cut at " << i << " and " << j;
            std::vector<std::size_t> everyByte(text.size());
            for (std::size_t i = 0; i < text.size(); ++i)
                everyByte[i] = i;
            ASSERT_EQ(Hex(Streamed(c, text, everyByte)), Hex(want)) << Name(c, text) << " by byte";
        }
    }
}

// Each short text also as ConvertKanjiCode takes it, with the guess of the whole text.
TEST(StreamConverter, MatchesConvertKanjiCodeWithTheWholeTextsGuess) {
    for (const std::string& text : kSmallTexts)
        for (int target = -1; target <= 7; ++target)
            for (std::size_t i = 0; i <= text.size(); ++i) {
                const Conversion c{GuessKanjiCode(text), target};
                ASSERT_EQ(Hex(Streamed(c, text, {i})), Hex(ConvertKanjiCode(text, target)))
                    << Name(c, text) << " cut at " << i;
            }
}

std::size_t Pick(std::mt19937& rng, std::size_t lo, std::size_t hi) {
    return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
}

std::vector<std::size_t> RandomCuts(std::mt19937& rng, std::size_t size, std::size_t largest) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = Pick(rng, 0, largest); at < size; at += Pick(rng, 0, largest))
        cuts.push_back(at);
    return cuts;
}

// Texts of the tokens the cut rules care about, in random order and random pieces.
TEST(StreamConverter, RandomTokenTextsInRandomPieces) {
    static const std::string_view kTokens[] = {
        "\x1B$B",   "\x1B(B", "\x1B(J",   "\x1B$@",   "\x1B",     "4A",        ";z",
        "\r\n",     "\n",     "ab",       "x",        "\xB4\xC1", "\xBB\xFA",  "\x8E\xB6",
        "\x8E\xDE", "\x8E",   "\x8A\xBF", "\x82",     "\xB6\xDE", "\xCA\xDF",  "\xB1",
        "\x80",     "\xFF",   "\xE0\x40", "\xA4\xE0", "\x9C\x40", "0123456789"};
    std::mt19937 rng(13);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        for (std::size_t n = Pick(rng, 0, 80); n > 0; --n)
            text += kTokens[Pick(rng, 0, std::size(kTokens) - 1)];
        for (const Conversion& c : kConversions) {
            const std::vector<std::size_t> cuts = RandomCuts(rng, text.size(), 9);
            ASSERT_EQ(Hex(Streamed(c, text, cuts)), Hex(Whole(c, text))) << Name(c, text);
        }
    }
}

std::string WithLf(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

struct Page {
    std::string name;
    int code;
    std::string text;
};

std::vector<Page> Pages(std::size_t bytes) {
    std::vector<Page> pages;
    for (const bool lf : {false, true}) {
        auto add = [&](const std::string& name, int code, std::string text) {
            pages.push_back({name + (lf ? " LF" : " CR LF"), code, lf ? WithLf(text) : text});
        };
        const std::string euc = testsupport::EucPage(bytes, lf ? 5 : 6);
        const std::string kana = testsupport::EucPage(bytes, 8, true);
        add("EUC-JP", jcEuc, euc);
        add("EUC-JP with half-width kana", jcEuc, kana);
        add("Shift_JIS", jcSjis, testsupport::Iconv("EUC-JP", "SHIFT_JIS")(kana));
        add("ISO-2022-JP", jcJis, testsupport::Iconv("EUC-JP", "ISO-2022-JP")(euc));
        add("JIS with ESC ( J and folded kana", jcJis, EucToJis(kana));
    }
    return pages;
}

// Generated pages in random pieces, small and large, to every target. What is held back
// stays within a line or two of the piece: the converter does convert as it goes.
TEST(StreamConverter, PagesInRandomPiecesHoldBackLittle) {
    std::mt19937 rng(42);
    for (const Page& page : Pages(std::size_t{1} << 18)) {
        ASSERT_EQ(GuessKanjiCode(page.text), page.code) << page.name;
        for (const int target : {jcJis, jcEuc, jcSjis}) {
            const Conversion c{page.code, target};
            const std::string want = ConvertKanjiCode(page.text, target);
            for (const std::size_t largest :
                 {std::size_t{7}, std::size_t{4096}, std::size_t{70000}}) {
                StreamConverter stream(c.from, c.target);
                std::string got;
                std::size_t at = 0, mostHeld = 0;
                for (const std::size_t cut : RandomCuts(rng, page.text.size(), largest)) {
                    got += stream.Put(std::string_view(page.text).substr(at, cut - at));
                    mostHeld = std::max(mostHeld, stream.Held());
                    at = cut;
                }
                got += stream.Put(std::string_view(page.text).substr(at));
                got += stream.Finish();
                ASSERT_TRUE(got == want)
                    << page.name << " to " << target << ", pieces up to " << largest << ": "
                    << got.size() << " bytes, want " << want.size();
                EXPECT_LE(mostHeld, largest + 1024) << page.name << " to " << target;
            }
        }
    }
}

// Kanji, kana and sound marks with LF line ends: no two 7-bit bytes meet, and the
// characters themselves tell where to cut.
TEST(StreamConverter, LinesOfKanjiWithLfEndsHoldBackLittle) {
    std::string euc;
    for (int line = 0; euc.size() < 200000; ++line) {
        for (int k = 0; k < 20 + line % 7; ++k)
            euc += k % 5 == 3 ? "\x8E\xB6\x8E\xDE" : k % 3 == 0 ? "\x8E\xCA" : "\xB4\xC1";
        euc += line % 2 == 0 ? "\xA1\xA3\n" : "\xBB\xFA\n";
    }
    const std::string sjis = testsupport::Iconv("EUC-JP", "SHIFT_JIS")(euc);
    std::mt19937 rng(3);
    for (const auto& [from, text] : {std::pair{jcEuc, euc}, std::pair{jcSjis, sjis}})
        for (const int target : {jcJis, jcEuc, jcSjis}) {
            const Conversion c{from, target};
            StreamConverter stream(c.from, c.target);
            std::string got;
            std::size_t at = 0, mostHeld = 0;
            for (const std::size_t cut : RandomCuts(rng, text.size(), 4096)) {
                got += stream.Put(std::string_view(text).substr(at, cut - at));
                mostHeld = std::max(mostHeld, stream.Held());
                at = cut;
            }
            got += stream.Put(std::string_view(text).substr(at));
            got += stream.Finish();
            ASSERT_EQ(Hex(got), Hex(Whole(c, text))) << from << " -> " << target;
            EXPECT_LE(mostHeld, 4096u + 200) << from << " -> " << target;
        }
}

// With no place to cut, all is held back until the end, and still converts as a whole:
// into JIS from text without a 7-bit byte, and from JIS in kanji mode without an escape.
TEST(StreamConverter, TextWithNowhereToCutComesAtTheEnd) {
    std::string kanji;
    while (kanji.size() < 20000)
        kanji += "\xB4\xC1\xBB\xFA\x8E\xB6";
    const std::string jis = "\x1B$B" + std::string(20000, '4') + "A";
    const std::tuple<int, int, std::string> cases[] = {
        {jcEuc, jcJis, kanji},
        {jcSjis, jcJis, testsupport::Iconv("EUC-JP", "SHIFT_JIS")(kanji)},
        {jcJis, jcEuc, jis},
        {jcJis, jcSjis, jis},
    };
    for (const auto& [from, target, text] : cases) {
        const Conversion c{from, target};
        StreamConverter stream(from, target);
        for (std::size_t at = 0; at < text.size(); at += 3000)
            ASSERT_EQ(stream.Put(std::string_view(text).substr(at, 3000)), "");
        EXPECT_EQ(stream.Held(), text.size());
        ASSERT_EQ(Hex(stream.Finish()), Hex(Whole(c, text))) << from << " -> " << target;
    }
}

// JIS that switches every few characters, in pieces from a few bytes to many of the
// 64-byte JIS steps: each piece's conversion starts and ends the steps elsewhere. Held
// against the whole text on the 16-byte paths.
TEST(StreamConverter, SwitchingJisInPiecesAgainstTheNarrowPaths) {
    testsupport::Iconv toJis("EUC-JP", "ISO-2022-JP");
    std::mt19937 rng(64);
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        const std::string euc = testsupport::SwitchingEucPage(30000, seed, 20);
        for (const std::string& text : {toJis(euc), EucToJis(euc)}) {
            for (const int target : {jcEuc, jcSjis}) {
                const Conversion c{jcJis, target};
                std::string want;
                {
                    const testsupport::ScopedSimdTier narrowest(base::SimdTier::Scalar);
                    want = Whole(c, text);
                }
                for (const std::size_t largest : {70u, 300u, 5000u})
                    ASSERT_TRUE(Streamed(c, text, RandomCuts(rng, text.size(), largest)) == want)
                        << "seed " << seed << " to " << target << ", pieces up to " << largest;
            }
        }
    }
}

// The Unicode layer's streams against its whole-text functions: short texts, valid and
// broken, cut at every two places, and pages in random pieces, held back little.
std::string Reference(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "&#x%X;", static_cast<unsigned>(c));
    return text;
}

struct UnicodeStream {
    std::string name;
    StreamConverter (*make)();
    std::string (*whole)(std::string_view);
};

const UnicodeStream kUnicodeStreams[] = {
    {"Shift_JIS to UTF-8", [] { return StreamConverter::Decoding(jcSjis); }, SjisToUtf8},
    {"EUC-JP to UTF-8", [] { return StreamConverter::Decoding(jcEuc); }, EucToUtf8},
    {"JIS to UTF-8", [] { return StreamConverter::Decoding(jcJis); }, JisToUtf8},
    {"UTF-8 to Shift_JIS", [] { return StreamConverter::Encoding(jcSjis, Unmappable::Reference); },
     [](std::string_view t) { return Utf8ToSjis(t, Unmappable::Reference).text; }},
    {"UTF-8 to EUC-JP", [] { return StreamConverter::Encoding(jcEuc, Unmappable::Reference); },
     [](std::string_view t) { return Utf8ToEuc(t, Unmappable::Reference).text; }},
    {"UTF-8 to JIS", [] { return StreamConverter::Encoding(jcJis, Unmappable::Reference); },
     [](std::string_view t) { return Utf8ToJis(t, Unmappable::Reference).text; }},
    // References as a substitution give what the encoders write themselves.
    {"UTF-8 to Shift_JIS, substituted",
     [] { return StreamConverter::Substituting(jcSjis, Reference); },
     [](std::string_view t) { return Utf8ToSjis(t, Unmappable::Reference).text; }},
    {"UTF-8 to JIS, substituted", [] { return StreamConverter::Substituting(jcJis, Reference); },
     [](std::string_view t) { return Utf8ToJis(t, Unmappable::Reference).text; }},
    {"UTF-8 to EUC-JP for browsers",
     [] { return StreamConverter::Encoding(jcEucWeb, Unmappable::Reference); },
     [](std::string_view t) { return Utf8ToEucWeb(t, Unmappable::Reference).text; }},
    {"UTF-8 to UTF-16LE",
     [] { return StreamConverter::Encoding(jcUtf16Le, Unmappable::Reference); },
     [](std::string_view t) { return Utf8ToUtf16Le(t, Unmappable::Reference).text; }},
    {"UTF-8 to UTF-16BE",
     [] { return StreamConverter::Encoding(jcUtf16Be, Unmappable::Reference); },
     [](std::string_view t) { return Utf8ToUtf16Be(t, Unmappable::Reference).text; }},
    // Any bytes are UTF-16 of some sort: the UTF-8 page too.
    {"UTF-16LE to UTF-8", [] { return StreamConverter::Decoding(jcUtf16Le); }, Utf16LeToUtf8},
    {"UTF-16BE to UTF-8", [] { return StreamConverter::Decoding(jcUtf16Be); }, Utf16BeToUtf8},
    {"Shift_JIS-2004 to UTF-8", [] { return StreamConverter::Decoding(jcSjis2004); },
     Sjis2004ToUtf8},
    {"EUC-JIS-2004 to UTF-8", [] { return StreamConverter::Decoding(jcEuc2004); }, Euc2004ToUtf8},
    {"ISO-2022-JP-2004 to UTF-8", [] { return StreamConverter::Decoding(jcJis2004); },
     Jis2004ToUtf8},
    {"UTF-8 to Shift_JIS-2004",
     [] { return StreamConverter::Encoding(jcSjis2004, Unmappable::Reference); },
     [](std::string_view t) { return Utf8ToSjis2004(t, Unmappable::Reference).text; }},
    {"UTF-8 to EUC-JIS-2004",
     [] { return StreamConverter::Encoding(jcEuc2004, Unmappable::Reference); },
     [](std::string_view t) { return Utf8ToEuc2004(t, Unmappable::Reference).text; }},
    {"UTF-8 to ISO-2022-JP-2004",
     [] { return StreamConverter::Encoding(jcJis2004, Unmappable::Reference); },
     [](std::string_view t) { return Utf8ToJis2004(t, Unmappable::Reference).text; }},
};

std::string StreamedBy(const UnicodeStream& u, std::string_view text,
                       const std::vector<std::size_t>& cuts, std::size_t* mostHeld = nullptr) {
    StreamConverter stream = u.make();
    std::string out;
    std::size_t at = 0;
    for (const std::size_t cut : cuts) {
        out += stream.Put(text.substr(at, cut - at));
        if (mostHeld != nullptr) *mostHeld = std::max(*mostHeld, stream.Held());
        at = cut;
    }
    out += stream.Put(text.substr(at));
    return out + stream.Finish();
}

TEST(StreamConverter, UnicodeLayerCutAnywhere) {
    using namespace std::string_literals;
    std::vector<std::string> texts = kSmallTexts;
    texts.insert(texts.end(), {
                                  "<P>日本①～</P>\r\n",
                                  "ｶﾞﾊﾟｱ\nｳﾞ", // sound marks folded into JIS
                                  "a😀b\xC3\xA9",
                                  "\xE6\x97",            // cut at the end
                                  "a\xE6\x97\n\xE6\xA5", // broken by a line end
                                  "\xED\xA0\x80x\xF4\x90\x80\x80y\xC0\xAF",
                                  "\x81\x40\x81\x0A\x82",   // a Shift_JIS lead before a line end
                                  "\x8F\xB0\xA1\x8F\n\xA1", // JIS X 0212 and a cut SS3
                                  // JIS: the state at a cut carried into the next part
                                  "\x1B$B0!\n0!\x1B(B a\x1B(I1 2\x1B(Bb",
                                  "\x0E1\n2\x0F3\x1B$(D0!\r\n\x1B$(Q0!",
                                  "\x1B.A\x1BNa\n\x1BN\x1B\x1BNb\x1B.F\x1BNa",
                                  "\x1B$A0!\n\x1B$(C0! \x1B&@\x1B$\n\x1B(",
                                  "\x1B$B0\x1B(B\x1BN\x01\x1B\n",
                                  // UTF-16: pairs, lone surrogates and an odd last byte
                                  "a\x00=\xD8\x00\xDE\xD8=\xDE\x00\n"s,
                                  "\x00\xD8"
                                  "a\x00\x00\xDC\xDB\xDF\xFF\xDF"
                                  "b"s,
                                  "\xFF\xFE\xE5\x65\x3D"s,
                                  // JIS X 0213: combining cells, plane 2, both escapes
                                  "か゚\na\xE3\x81\x8B\xE3\x82\x9A𩛰",
                                  "\x82\xF5\n\xF0\x40"
                                  "a\x8F\xA1\xA1\xA4\xF7\n",
                                  "\x1B$(Q$w\n\x1B$(P!!\x1B(B\n\x1B$(O$w\x0E1",
                              });
    for (const UnicodeStream& u : kUnicodeStreams)
        for (const std::string& text : texts) {
            const std::string want = u.whole(text);
            for (std::size_t i = 0; i <= text.size(); ++i)
                for (std::size_t j = i; j <= text.size(); ++j)
                    ASSERT_EQ(Hex(StreamedBy(u, text, {i, j})), Hex(want))
                        << u.name << " of " << Hex(text) << " cut at " << i << " and " << j;
        }
}

TEST(StreamConverter, UnicodeLayerPagesInRandomPiecesHoldBackLittle) {
    const std::string euc = testsupport::EucPage(std::size_t{1} << 18, 9, true);
    const std::string inputs[] = {testsupport::Iconv("EUC-JP", "SHIFT_JIS")(WithLf(euc)), euc,
                                  EucToJis(WithLf(euc)),
                                  testsupport::Iconv("EUC-JP", "UTF-8")(WithLf(euc))};
    std::mt19937 rng(7);
    // The decoders take their own code; the encoders all take the UTF-8 page.
    for (std::size_t k = 0; k < std::size(kUnicodeStreams); ++k) {
        const UnicodeStream& u = kUnicodeStreams[k];
        const std::string& text = inputs[std::min<std::size_t>(k, 3)];
        const std::string want = u.whole(text);
        for (const std::size_t largest : {std::size_t{5}, std::size_t{70000}}) {
            std::size_t mostHeld = 0;
            const std::string got =
                StreamedBy(u, text, RandomCuts(rng, text.size(), largest), &mostHeld);
            ASSERT_TRUE(got == want)
                << u.name << ": " << got.size() << " bytes, want " << want.size();
            EXPECT_LE(mostHeld, largest + 1024) << u.name;
        }
    }
}

// A settled prefix: the guess of the whole text, and of the prefix followed by any of
// the tails, each chosen to undo a decision that looked past the prefix.
void CheckSettled(std::string_view text) {
    static const std::string kTails[] = {"",     Bytes({0x00}), "\xFF",     "$B",     "B",
                                         "@",    "\x8E",        "\xA4",     "\xFD",   "\xE0",
                                         "\x81", "\xF0",        "\xA1\xA1", "\x1B$B", "a\x01"};
    for (std::size_t n = 0; n <= text.size(); ++n) {
        const std::string_view prefix = text.substr(0, n);
        const std::optional<int> settled = SettledKanjiCode(prefix);
        if (!settled) continue;
        ASSERT_EQ(GuessKanjiCode(text), *settled) << "prefix " << n << " of " << Hex(text);
        for (const std::string& tail : kTails)
            ASSERT_EQ(GuessKanjiCode(std::string(prefix) + tail), *settled)
                << "prefix " << n << " of " << Hex(text) << " then " << Hex(tail);
    }
}

TEST(SettledKanjiCode, PrefixesOfShortTexts) {
    std::vector<std::string> texts = kSmallTexts;
    texts.insert(texts.end(), {
                                  "ab\x1B$",
                                  "\xB4\xC1\xE0", // the look-ahead cut short
                                  "\xB4\xE0\xA1\xA1\xA1\xFD",
                                  "\xB4\xE0\xA1\xA1\x81",
                                  "\xB4\xE0\xA1\x30\xFD",
                                  "\x8E\xA1\x8E\x40",
                                  "\xE0\xFD",
                                  "\xE0\xA1\xE0\x80",
                                  Bytes({'a', 0x00, 'b'}),
                                  "abc\xFF",
                              });
    for (const std::int32_t limit : {-1, 0, 1, 2, 3, 5, 512}) {
        const testsupport::ScopedValue<std::int32_t> scan(BinaryScanLimit, limit);
        for (const std::string& text : texts) {
            SCOPED_TRACE("BinaryScanLimit " + std::to_string(limit));
            ASSERT_NO_FATAL_FAILURE(CheckSettled(text));
        }
    }
}

TEST(SettledKanjiCode, DecidesWhereTheLookAheadIsInside) {
    const testsupport::ScopedValue<std::int32_t> scan(BinaryScanLimit, 0);
    struct Case {
        std::string prefix;
        std::optional<int> settled;
    };
    const Case cases[] = {
        {"\x1B$B", jcJis},
        {"\x1B$@x", jcJisOld},
        {"\x1B$", std::nullopt},
        {"\xB4\xC1\xBB\xFA", jcEuc},
        {"\x8A\xBF", jcSjis},
        {"\xB4\xC1", std::nullopt}, // either code so far
        {"plain text", std::nullopt},
        {Bytes({'a', 0x01, 'b'}), jcBinary},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettledKanjiCode(c.prefix), c.settled) << Hex(c.prefix);
}

TEST(SettledKanjiCode, RandomTexts) {
    std::mt19937 rng(7);
    static constexpr int kBytes[] = {0x00, 0x07, 0x1B, '$',  '(',  'B',  '@',  'a',  0x40,
                                     0x7E, 0x80, 0x81, 0x8E, 0x9C, 0x9F, 0xA0, 0xA1, 0xB4,
                                     0xDF, 0xE0, 0xEF, 0xF0, 0xFC, 0xFD, 0xFE, 0xFF};
    for (int round = 0; round < 1500; ++round) {
        const testsupport::ScopedValue<std::int32_t> scan(
            BinaryScanLimit, static_cast<std::int32_t>(Pick(rng, 0, 12)));
        std::string text;
        for (std::size_t n = Pick(rng, 0, 24); n > 0; --n)
            text += static_cast<char>(kBytes[Pick(rng, 0, std::size(kBytes) - 1)]);
        ASSERT_NO_FATAL_FAILURE(CheckSettled(text)) << "BinaryScanLimit " << BinaryScanLimit;
    }
}

// Ordinary pages settle in their first few kilobytes, once the binary pre-scan is done
// (and never before: a binary byte may still come within the scan).
TEST(SettledKanjiCode, SettlesEarlyOnOrdinaryPages) {
    for (const Page& page : Pages(std::size_t{1} << 16)) {
        EXPECT_EQ(SettledKanjiCode(std::string_view(page.text).substr(0, 4096)), page.code)
            << page.name;
        EXPECT_EQ(SettledKanjiCode(std::string_view(page.text).substr(0, 500)), std::nullopt)
            << page.name;
    }
}

} // namespace
