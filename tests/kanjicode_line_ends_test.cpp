// Line ends rewritten and counted, with the text cut at every place.
#include "encoding/line_ends.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using kanjicode::LineEndCount;
using kanjicode::LineEndWriter;

struct Case {
    std::string text;
    std::string lf, crlf, cr; // the text rewritten to each
    std::string described;
};

const Case kCases[] = {
    // each kind, and none
    {"", "", "", "", ""},
    {"abc", "abc", "abc", "abc", ""},
    {"a\nb\n", "a\nb\n", "a\r\nb\r\n", "a\rb\r", "LF"},
    {"a\r\nb\r\n", "a\nb\n", "a\r\nb\r\n", "a\rb\r", "CRLF"},
    {"a\rb\r", "a\nb\n", "a\r\nb\r\n", "a\rb\r", "CR"},
    // mixed, and the pairs that are two line ends
    {"a\r\nb\nc\rd", "a\nb\nc\nd", "a\r\nb\r\nc\r\nd", "a\rb\rc\rd", "mixed CRLF/LF/CR"},
    {"\n\r", "\n\n", "\r\n\r\n", "\r\r", "mixed LF/CR"},
    {"\r\r\n", "\n\n", "\r\n\r\n", "\r\r", "mixed CRLF/CR"},
    {"\r\n\r\n\r", "\n\n\n", "\r\n\r\n\r\n", "\r\r\r", "mixed CRLF/CR"},
    // the bytes of the Japanese codes around them
    {"\x8A\xBF\r\n\x1B$B4A\x1B(B\r", "\x8A\xBF\n\x1B$B4A\x1B(B\n", "\x8A\xBF\r\n\x1B$B4A\x1B(B\r\n",
     "\x8A\xBF\r\x1B$B4A\x1B(B\r", "mixed CRLF/CR"},
};

std::string Rewritten(const std::string& end, const std::string& text,
                      const std::vector<std::size_t>& cuts) {
    LineEndWriter writer(end);
    std::string out;
    std::size_t at = 0;
    for (const std::size_t cut : cuts) {
        out += writer.Put(text.substr(at, cut - at));
        at = cut;
    }
    out += writer.Put(text.substr(at));
    return out + writer.Finish();
}

std::string Described(const std::string& text, const std::vector<std::size_t>& cuts) {
    LineEndCount count;
    std::size_t at = 0;
    for (const std::size_t cut : cuts) {
        count.Put(text.substr(at, cut - at));
        at = cut;
    }
    count.Put(text.substr(at));
    count.Finish();
    return count.Describe();
}

TEST(LineEnds, EachKindCutAnywhere) {
    for (const Case& c : kCases) {
        for (std::size_t i = 0; i <= c.text.size(); ++i) {
            for (std::size_t j = i; j <= c.text.size(); ++j) {
                SCOPED_TRACE(::testing::PrintToString(c.text) + " cut at " + std::to_string(i) +
                             " and " + std::to_string(j));
                EXPECT_EQ(Rewritten("\n", c.text, {i, j}), c.lf);
                EXPECT_EQ(Rewritten("\r\n", c.text, {i, j}), c.crlf);
                EXPECT_EQ(Rewritten("\r", c.text, {i, j}), c.cr);
                EXPECT_EQ(Described(c.text, {i, j}), c.described);
            }
        }
    }
}

// A CR at the end of a piece waits for the next; one at the very end is a line end.
TEST(LineEnds, CrAtAPiecesEnd) {
    LineEndWriter writer("\n");
    EXPECT_EQ(writer.Put("a\r"), "a");
    EXPECT_EQ(writer.Put(""), "");
    EXPECT_EQ(writer.Put("\nb\r"), "\nb");
    EXPECT_EQ(writer.Finish(), "\n");
}

} // namespace
