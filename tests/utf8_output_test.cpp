// Both tools as a user runs them, where they write UTF-8 from UTF-8 input: the output is
// valid UTF-8 whatever the input, each invalid sequence a U+FFFD, and a note says how
// many there were and where the first was.
#include "tests/support/loopback_server.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace testsupport;

// n replacement characters.
std::string Replaced(int n) {
    std::string out;
    for (int k = 0; k < n; ++k)
        out += "\uFFFD";
    return out;
}

struct Case {
    std::string in;
    std::string out; // Python's bytes.decode('utf-8', 'replace')
    std::string note;
};

// Overlong, surrogate, past U+10FFFF, five- and six-byte forms, and a sequence cut by the
// end; and valid text, which passes without a note.
const std::vector<Case> kCases = {
    {"a\xC0\xAF"
     "b",
     "a\uFFFD\uFFFDb", "2 invalid UTF-8 sequences replaced by U+FFFD, the first at byte 1"},
    {"日\xED\xA0\x80", "日\uFFFD\uFFFD\uFFFD",
     "3 invalid UTF-8 sequences replaced by U+FFFD, the first at byte 3"},
    {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD",
     "4 invalid UTF-8 sequences replaced by U+FFFD, the first at byte 0"},
    {"x\xF8\x88\x80\x80\x80\xFC\x84\x80\x80\x80\x80", "x" + Replaced(11),
     "11 invalid UTF-8 sequences replaced by U+FFFD, the first at byte 1"},
    {"日本\xE8\xAA", "日本\uFFFD",
     "1 invalid UTF-8 sequence replaced by U+FFFD, the first at byte 6"},
    {"日本語", "日本語", ""},
};

TEST(Utf8Output, KanjicodeWritesValidUtf8AndExitsOneForInvalidInput) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.in);
        const ProgramResult r = RunProgram(KANJICODE_TOOL, {"-w", "--from", "utf8"}, c.in);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.note.empty() ? 0 : 1);
        EXPECT_EQ(r.err, c.note.empty() ? "" : "kanjicode: (standard input): " + c.note + "\n");
    }
}

TEST(Utf8Output, TorvaneGetWritesAValidUtf8PageAndANote) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.in);
        const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                  "Content-Length: " +
                                  std::to_string(c.in.size()) + "\r\n\r\n" + c.in;
        LoopbackServer server({ReadRequest(), Send(reply), Close()});
        const ProgramResult r =
            RunProgram(TORVANE_GET, {"--legacy", "--utf8",
                                     "http://127.0.0.1:" + std::to_string(server.Port()) + "/"});
        EXPECT_EQ(r.out, c.out + "\r\n"); // a page ends in a line end
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.note.empty() ? "" : "torvane-get: " + c.note + "\n");
    }
}

} // namespace
