// kanjicode -M: header lines as encoded-words, held against Python's email.header, which
// must read them back as the text they came from.
#include "tests/kanjicode_tool_fixture.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace {

using kanjicodetooltest::KanjicodeTool;
using kanjicodetooltest::Result;
using kanjicodetooltest::RunTool;

// The text Python's email.header reads in a header value.
std::string PythonDecodes(const std::string& value) {
    const char* script = "import email.header, sys\n"
                         "v = sys.stdin.buffer.read().decode('ascii')\n"
                         "h = email.header.make_header(email.header.decode_header(v))\n"
                         "sys.stdout.buffer.write(str(h).encode())\n";
    const Result python = testsupport::RunProgram("/usr/bin/python3", {"-c", script}, value);
    EXPECT_EQ(python.status, 0) << python.err;
    return python.out;
}

TEST_F(KanjicodeTool, MimeEncodeIsReadBackByPythonsEmailHeader) {
    struct Case {
        std::string line;
        std::string charset; // of the words, with -M alone
    };
    const Case cases[] = {
        {"Subject: 会議の件", "ISO-2022-JP"},
        // three words, folded
        {"Subject: 会議の件について、来週の月曜日に打ち合わせをお願いしたく存じます。よろしくお願"
         "いいたします",
         "ISO-2022-JP"},
        {"日本語 and ASCII after it", "ISO-2022-JP"},
        // a character ISO-2022-JP lacks: the line in UTF-8
        {"Subject: 締切 😀 ①", "UTF-8"},
        // ASCII words before so long that the first word starts on the next line
        {"Re: [list 1234] a very long ascii prefix that goes on and on and on and 日本",
         "ISO-2022-JP"},
    };
    const std::regex word(R"(=\?([^?]*)\?B\?[A-Za-z0-9+/=]*\?=)");
    for (const Case& c : cases)
        for (const bool utf8 : {false, true}) {
            SCOPED_TRACE(c.line + (utf8 ? " with -w" : ""));
            const Result r = RunTool(utf8 ? std::vector<std::string>{"-M", "-w"}
                                          : std::vector<std::string>{"-M"},
                                     c.line + "\n");
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            ASSERT_TRUE(r.out.ends_with("\n"));
            const std::string value = r.out.substr(0, r.out.size() - 1);
            EXPECT_EQ(PythonDecodes(value), c.line) << value;
            std::size_t words = 0;
            for (std::size_t at = 0; at <= value.size();) {
                const std::size_t end = std::min(value.find('\n', at), value.size());
                EXPECT_LE(end - at, 76u) << value;
                at = end + 1;
            }
            for (std::sregex_iterator it(value.begin(), value.end(), word), none; it != none;
                 ++it, ++words) {
                EXPECT_LE(it->length(), 75) << it->str();
                EXPECT_EQ((*it)[1], utf8 ? "UTF-8" : c.charset);
            }
            EXPECT_GT(words, 0u);
        }
}

TEST_F(KanjicodeTool, MimeEncodeLeavesAsciiLinesAndKeepsLineEnds) {
    Result r = RunTool({"-M"}, "From: a@example.com\r\nSubject: 件名\r\nlast");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "From: a@example.com\r\nSubject: =?ISO-2022-JP?B?GyRCN29MPhsoQg==?=\r\nlast");
    // Folded with the line's own end; the first word takes the room the kept words leave.
    r = RunTool({"-M", "-w"}, std::string(40, 'x') + " " + std::string(30, 'a') + "日本\r\n");
    EXPECT_EQ(
        r.out,
        std::string(40, 'x') +
            " =?UTF-8?B?YWFhYWFhYWFhYWFhYWFh?=\r\n =?UTF-8?B?YWFhYWFhYWFhYWFhYWFh5pel5pys?=\r\n");
    // Encoded-words as -m reads them: the round trip gives the text back, in any code.
    const std::string subject = "Subject: ｶﾀｶﾅ and 漢字の件名、長めのもの。あいうえおかきくけこ\n";
    r = RunTool({"-M"}, subject);
    EXPECT_EQ(RunTool({"-w", "-m"}, r.out).out,
              "Subject: カタカナ and 漢字の件名、長めのもの。あいうえおかきくけこ\n");
    r = RunTool({"-M", "-s"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kanjicode: '-M' conflicts with '-s': it goes with -j or -w\nTry 'kanjicode "
                     "--help'.\n");
}

} // namespace
