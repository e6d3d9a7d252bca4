// The platform's text pieces: integer conversion, memory stream, string list and the
// Shift_JIS <-> UTF-8 conversion.
#include "platform/exceptions.h"
#include "platform/linelist.h"
#include "platform/linelist_avx512.h"
#include "platform/memorystream.h"
#include "platform/sjis.h"
#include "platform/strtoint.h"
#include "tests/support/simd_tiers.h"
#include "tests/support/testsupport.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;
using namespace platform;

using testsupport::Hex;

std::string_view View(std::u8string_view utf8) {
    return {reinterpret_cast<const char*>(utf8.data()), utf8.size()};
}

TEST(StrToInt, AcceptsAndRejects) {
    struct Case {
        std::string_view text;
        std::optional<std::int32_t> value; // none: rejected
    };
    const Case cases[] = {
        {"0", 0},
        {"7", 7},
        {"-0", 0},
        {"+15", 15},
        {"-15", -15},
        {"007", 7},
        {"   42", 42},
        {" -42", -42},
        {"2147483647", 2147483647},
        {"+2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"000000000002147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"$0", 0},
        {"$1f", 31},
        {"x1F", 31},
        {"X1f", 31},
        {"0x1F", 31},
        {"0XaB", 171},
        {"  $10", 16},
        {"$7FFFFFFF", 2147483647},
        {"$80000000", INT32_MIN},
        {"$FFFFFFFF", -1},
        {"0xffffffff", -1},
        {"$0000000000FFFFFFFF", -1},
        {"$100000000", std::nullopt},
        {"0x1FFFFFFFF", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"   ", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"$", std::nullopt},
        {"x", std::nullopt},
        {"0x", std::nullopt},
        {"0X", std::nullopt},
        {"12a", std::nullopt},
        {" 12 ", std::nullopt},
        {"12 ", std::nullopt},
        {"1 2", std::nullopt},
        {"1e3", std::nullopt},
        {"1.0", std::nullopt},
        {"+-1", std::nullopt},
        {"-+1", std::nullopt},
        {"--1", std::nullopt},
        {"\t12", std::nullopt},
        {" \t12", std::nullopt},
        {"-$1", std::nullopt},
        {"+0x1", std::nullopt},
        {"$-1", std::nullopt},
        {"$ 1", std::nullopt},
        {"0x 1", std::nullopt},
        {"$G", std::nullopt},
        {"00x1", std::nullopt},
        {"12\0"sv, std::nullopt},
        {"\x82\x50", std::nullopt}, // a full-width 1 in Shift_JIS
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text: '" + std::string(c.text) + "' (" + Hex(c.text) + ")");
        if (c.value) {
            EXPECT_EQ(StrToInt(c.text), *c.value);
            continue;
        }
        try {
            const std::int32_t value = StrToInt(c.text);
            ADD_FAILURE() << "accepted as " << value;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "'" + std::string(c.text) + "' is not a valid integer value");
        }
    }
}

TEST(MemoryStream, WritesAndResizes) {
    enum class Op { Write, SetSize };
    struct Step {
        Op op;
        std::string_view bytes; // written
        std::int64_t size;      // for SetSize
        std::string_view contents;
    };
    const Step steps[] = {
        {Op::Write, "hello", 0, "hello"},
        {Op::Write, " world", 0, "hello world"},
        {Op::Write, "", 0, "hello world"},
        {Op::SetSize, "", 5, "hello"},
        // Longer: zero bytes after the position, which the next write goes over.
        {Op::SetSize, "", 8, "hello\0\0\0"sv},
        {Op::Write, "!?", 0, "hello!?\0"sv},
        {Op::SetSize, "", 0, ""},
        {Op::SetSize, "", -3, ""},
        {Op::Write, "\x8A\xBF\0x"sv, 0, "\x8A\xBF\0x"sv},
    };
    TMemoryStream stream;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        if (s.op == Op::Write)
            stream.Write(s.bytes);
        else
            stream.SetSize(s.size);
        EXPECT_EQ(stream.Size(), static_cast<std::int64_t>(s.contents.size()));
        EXPECT_EQ(Hex(stream.Bytes()), Hex(s.contents));
    }
}

// As the transfer uses it: segments appended as they arrive, copied in or read straight
// into the stream (filling less than the room offered), then taken whole.
TEST(MemoryStream, KeepsAppendedSegmentsInOrder) {
    TMemoryStream stream;
    std::string expected;
    for (int i = 0; i < 500; ++i) {
        const std::string segment(static_cast<std::size_t>(1 + i * 7 % 1460), static_cast<char>(i));
        if (i == 100) stream.Reserve(300000);
        if (i % 2 == 0) {
            stream.Write(segment);
        } else {
            const std::size_t n =
                stream.WriteWith(segment.size() + 64, [&](char* room, std::size_t) {
                    segment.copy(room, segment.size());
                    return segment.size();
                });
            EXPECT_EQ(n, segment.size());
        }
        if (i % 50 == 0) {
            EXPECT_THROW(stream.WriteWith(1 << 20,
                                          [](char* room, std::size_t most) -> std::size_t {
                                              std::fill_n(room, most, 'x');
                                              throw Exception("read failed");
                                          }),
                         Exception);
        }
        expected += segment;
    }
    ASSERT_EQ(stream.Size(), static_cast<std::int64_t>(expected.size()));
    EXPECT_TRUE(stream.Bytes() == expected);
    EXPECT_TRUE(stream.TakeBytes() == expected);
    EXPECT_EQ(stream.Size(), 0);
}

// NormalizeLineEndsInPlace on a copy of text, with room for the result or without.
std::string NormalizedInPlace(std::string_view text, bool tight) {
    std::string s(text);
    if (tight)
        s.shrink_to_fit();
    else
        s.reserve(2 * text.size() + 8);
    platform::NormalizeLineEndsInPlace(s, 4);
    return s;
}

// The text arriving in pieces, their line ends made CR LF as each comes: the pieces of
// its first `cut` bytes, then of `step` bytes each, and the end as a whole pass does it.
std::string NormalizedInPieces(std::string_view text, std::size_t cut, std::size_t step) {
    std::string s;
    s.reserve(2 * text.size() + 8);
    std::size_t from = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t size = at == 0 && cut > 0 ? cut : step;
        s.append(text.substr(at, size));
        at += size;
        if (from != std::string::npos) from = platform::NormalizeLineEndsFrom(s, from);
    }
    platform::NormalizeLineEndsInPlace(s);
    return s;
}

TEST(StringList, SplitsAndJoins) {
    struct Case {
        std::string_view text;
        std::vector<std::string_view> lines;
        std::string_view joined;
    };
    const Case cases[] = {
        {"", {}, ""},
        {"a", {"a"}, "a\r\n"},
        {"a\r\n", {"a"}, "a\r\n"},
        {"a\r\n\r\n", {"a", ""}, "a\r\n\r\n"},
        {"\r\n", {""}, "\r\n"},
        {"\n", {""}, "\r\n"},
        {"\r", {""}, "\r\n"},
        {"\n\n", {"", ""}, "\r\n\r\n"},
        {"\r\r\n", {"", ""}, "\r\n\r\n"},
        {"a\rb\nc", {"a", "b", "c"}, "a\r\nb\r\nc\r\n"},
        {"ab\r", {"ab"}, "ab\r\n"},
        {"a\n\rb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
        {"a\r\rb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
        {"a\r\n\nb\n", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
        {" a \t\r\n  ", {" a \t", "  "}, " a \t\r\n  \r\n"},
        {"a\0b\r\nc"sv, {"a"}, "a\r\n"},
        {"a\r\n\0\r\n"sv, {"a"}, "a\r\n"},
        {"a\r\0"sv, {"a"}, "a\r\n"},
        {"\0abc\r\n"sv, {}, ""},
        {"\x8A\xBF\x8E\x9A\r\n\xB1", {"\x8A\xBF\x8E\x9A", "\xB1"}, "\x8A\xBF\x8E\x9A\r\n\xB1\r\n"},
    };
    // One list for all rows, so each SetText must also drop the lines of the one before.
    TStringList list;
    for (const Case& c : cases) {
        SCOPED_TRACE("text: " + Hex(c.text));
        list.SetText(c.text);
        EXPECT_EQ(Hex(list.Text()), Hex(c.joined));
        EXPECT_EQ(Hex(NormalizeLineEnds(c.text)), Hex(c.joined)) << "without keeping the lines";
        EXPECT_EQ(HasNormalLineEnds(c.text), c.text == c.joined) << Hex(c.text);
        EXPECT_EQ(Hex(NormalizedInPlace(c.text, false)), Hex(c.joined)) << "moved in place";
        EXPECT_EQ(Hex(NormalizedInPlace(c.text, true)), Hex(c.joined)) << "into a new buffer";
        for (std::size_t cut = 0; cut <= c.text.size(); ++cut)
            for (const std::size_t step :
                 {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1000}})
                EXPECT_EQ(Hex(NormalizedInPieces(c.text, cut, step)), Hex(c.joined))
                    << "in pieces, the first " << cut << ", then " << step;
        ASSERT_EQ(list.Count(), c.lines.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(Hex(list[i]), Hex(c.lines[i])) << "line " << i;
        EXPECT_THROW(list[list.Count()], Exception);
    }
}

// Without the room to grow, the text is left as it is for the whole pass at the end.
TEST(StringList, LineEndsInPiecesNeedTheRoom) {
    std::string tight = "a\nb\n";
    tight.shrink_to_fit();
    const std::string before = tight;
    if (tight.capacity() == tight.size()) { // a short string keeps a fixed capacity
        EXPECT_EQ(platform::NormalizeLineEndsFrom(tight, 0), std::string::npos);
        EXPECT_EQ(tight, before);
    }
    std::string roomy(1000, 'x');
    roomy += "\n\r";
    roomy.reserve(2000);
    EXPECT_EQ(platform::NormalizeLineEndsFrom(roomy, 0), 1002u) << "the CR waits";
    EXPECT_EQ(roomy, std::string(1000, 'x') + "\r\n\r");
}

// Large enough that the copy gives pages back as it goes.
TEST(StringList, LargeTextsNormalisedInPlace) {
    const std::size_t size = std::size_t{9} << 20;
    std::string mixed;
    for (std::size_t i = 0; mixed.size() < size; ++i)
        mixed += i % 3 == 0 ? "ab\n" : i % 3 == 1 ? "\r" : "cd\r\n";
    for (const std::string& text : {std::string(size, '\n'), mixed}) {
        const std::string joined = NormalizeLineEnds(text);
        EXPECT_TRUE(NormalizedInPlace(text, true) == joined);
        EXPECT_TRUE(NormalizedInPlace(text, false) == joined);
    }
}

// Against the list's own join, on pages of lines with each kind of damage at every
// place, so that line ends meet block seams at every offset; in pieces, on each path the
// processor has.
TEST(StringList, TellsNormalLineEndsAtEveryOffset) {
    std::string page;
    for (std::size_t length = 0; page.size() < 200; length = (length * 7 + 3) % 23)
        page += std::string(length, '\xA4') + "\r\n";
    std::string lf = page; // the bare LF lines of most pages, a gap in every step
    std::erase(lf, '\r');
    int normal = 0;
    const auto check = [&normal](const std::string& text) {
        const std::string joined = NormalizeLineEnds(text);
        ASSERT_EQ(NormalizedInPlace(text, false), joined) << Hex(text);
        ASSERT_EQ(NormalizedInPlace(text, true), joined) << Hex(text);
        const bool expected = joined == text;
        normal += expected ? 1 : 0;
        ASSERT_EQ(HasNormalLineEnds(text), expected) << Hex(text);
        for (const base::SimdTier tier : testsupport::TiersOfThisProcessor()) {
            const testsupport::ScopedSimdTier on(tier);
            for (const std::size_t step : {std::size_t{13}, std::size_t{64}, std::size_t{1000}})
                EXPECT_EQ(NormalizedInPieces(text, step, step), joined)
                    << Hex(text) << " in pieces of " << step;
        }
    };
    for (const std::string& lines : {page, lf})
        for (std::size_t at = 0; at < lines.size(); ++at) {
            check(lines.substr(0, at + 1));
            for (const char damage : {'\r', '\n', '\0', 'a'}) {
                std::string text = lines;
                text[at] = damage;
                check(text);
            }
            check(std::string(lines).erase(at, 1));
        }
    EXPECT_GT(normal, 0);
}

TEST(Sjis, ConvertsBothWays) {
    struct Case {
        std::string_view sjis;
        std::u8string_view utf8;
    };
    const Case cases[] = {
        {"", u8""},
        {"plain ASCII <A HREF=\"/x?a=1&b=2\">\\~</A>\r\n",
         u8"plain ASCII <A HREF=\"/x?a=1&b=2\">\\~</A>\r\n"},
        {"\x8A\xBF\x8E\x9A", u8"漢字"},
        {"\xB1", u8"\uFF71"},
        {"\xB1\xDF\xA1", u8"ｱﾟ｡"},
        {"\x90\xDA\x91\xB1\x8F\xF3\x91\xD4", u8"接続状態"},
        {"\x83\x47\x83\x89\x81\x5B\x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xDC\x82\xB5\x82\xBD",
         u8"エラーが発生しました"},
        {"Error 404: \x83\x79\x81\x5B\x83\x57\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1",
         u8"Error 404: ページがありません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("Shift_JIS: " + Hex(c.sjis));
        EXPECT_EQ(Hex(SjisToUtf8(c.sjis)), Hex(View(c.utf8)));
        EXPECT_EQ(Hex(Utf8ToSjis(View(c.utf8))), Hex(c.sjis));
    }
}

TEST(Sjis, ReplacesWhatItCannotConvert) {
    struct Case {
        std::string_view in;
        std::u8string_view out;
    };
    const Case fromSjis[] = {
        {"\x80", u8"\uFFFD"},
        {"a\x80z", u8"a\uFFFDz"},
        {"\x80\x80", u8"\uFFFD\uFFFD"},
        {"\xFF\xA0", u8"\uFFFD\uFFFD"},
        {"abc\x8A", u8"abc\uFFFD"},
        {"\x8A\r\nx", u8"\uFFFD\r\nx"},   // a lead byte before a line end
        {"\x8A \x8A\xBF", u8"\uFFFD 漢"}, // ... and before a blank
        {"\x85\x40z", u8"\uFFFD@z"},      // no character: an ASCII trail is read again
        {"\x85\xA0z", u8"\uFFFDz"},       // ... any other stands with its lead
        {"\x8A\xBF\x80\x8E\x9A", u8"漢\uFFFD字"},
    };
    for (const Case& c : fromSjis) {
        SCOPED_TRACE("Shift_JIS: " + Hex(c.in));
        EXPECT_EQ(Hex(SjisToUtf8(c.in)), Hex(View(c.out)));
    }
    struct Back {
        std::string_view in;
        std::string_view out; // Shift_JIS
    };
    const Back fromUtf8[] = {
        {"\xFF", "?"},
        {"a\x80z", "a?z"},
        {"a\xE6\xBC", "a?"},                     // cut off at the end
        {"\xE6\xBCz\xE6\xBC\xA2", "?z\x8A\xBF"}, // cut off before more text
        {"\xC0\xAF", "??"},                      // overlong
        {"\xED\xA0\x80", "???"},                 // a surrogate
        {"\xF0\x9F\x98\x80!", "?!"},             // an emoji: well formed, but not in Shift_JIS
        {"\xE2\x82\xAC", "?"},                   // the euro sign, not in code page 932
        {"\xEF\xBF\xBD", "?"},
    };
    for (const Back& c : fromUtf8) {
        SCOPED_TRACE("UTF-8: " + Hex(c.in));
        EXPECT_EQ(Hex(Utf8ToSjis(c.in)), Hex(c.out));
    }
}

} // namespace
