// torvane-get --text against scripted loopback servers: the page as text, its options,
// and a reply that is not HTML.
#include "tests/support/loopback_server.h"
#include "tests/support/run_program.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace testsupport;

// Builds an HTTP/1.0 200 reply; Content-Length is body.size(), a count of bytes, so multi-byte
// UTF-8 and Shift_JIS bodies get the right length.
std::string Reply(const std::string& type, const std::string& body) {
    return "HTTP/1.0 200 OK\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One table row: what labels a failure, type becomes the Content-Type header, options go between
// --text and the URL, and text is the expected stdout, where PORT stands for the server's port.
struct Case {
    const char* what;
    std::string type;
    std::string body;
    std::vector<std::string> options;
    std::string text;
};

TEST(GetText, WritesThePageAsText) {
    // "漢字" in Shift_JIS, named by its header: decoded, not written as Shift_JIS.
    const std::string sjis = "<title>t</title><h1>\x8A\xBF\x8E\x9A</h1><p>a <a href=b.html>b</a>";
    // In "cjk width", --cjk-width is expected to make each circled digit two columns wide, so ①②③
    // takes 6 of the 7 columns and ④ wraps; with --width 0 a line is never broken.
    const Case cases[] = {
        {"UTF-8, characters Shift_JIS lacks",
         "text/html; charset=UTF-8",
         "<p>&#x1F600; 𠮷 &gt;\n<script>no()</script>",
         {},
         "😀 𠮷 >\n"},
        {"Shift_JIS, links",
         "text/html; charset=Shift_JIS",
         sjis,
         {},
         "漢字\n\na b[1]\n\nReferences\n\n   1. http://127.0.0.1:PORT/dir/b.html\n"},
        {"no links", "text/html; charset=Shift_JIS", sjis, {"--no-links"}, "漢字\n\na b\n"},
        {"width",
         "text/html; charset=UTF-8",
         "<p>あいうえお。かき",
         {"--width", "10"},
         "あいうえ\nお。かき\n"},
        {"cjk width",
         "text/html; charset=UTF-8",
         "<p>①②③ ④",
         {"--width", "7", "--cjk-width"},
         "①②③\n④\n"},
        {"no wrapping", "text/html; charset=UTF-8", "<p>aaa bbb", {"--width", "0"}, "aaa bbb\n"},
        {"in the code --to names",
         "text/html; charset=UTF-8",
         "<p>漢字😀",
         {"--to", "sjis"},
         "\x8A\xBF\x8E\x9A\x81\xAC\n"},
        {"plain text, wrapped",
         "text/plain; charset=UTF-8",
         "aaa bbb\r\n<p>\r\n",
         {"--width", "5"},
         "aaa\nbbb\n<p>\n"},
    };
    for (const Case& c : cases) {
        // Each case gets its own server that reads one request, sends the reply, then closes, so
        // cases share no connection.
        LoopbackServer server({ReadRequest(), Send(Reply(c.type, c.body)), Close()});
        const std::string port = std::to_string(server.Port());
        std::vector<std::string> args{"-q", "--text"};
        for (const std::string& option : c.options)
            args.push_back(option);
        args.push_back("http://127.0.0.1:" + port + "/dir/page");
        const ProgramResult r = RunProgram(TORVANE_GET, args);
        std::string want = c.text;
        // The port is only known once the server is up, so the PORT placeholder is filled in here;
        // only its first occurrence is replaced.
        if (const std::size_t at = want.find("PORT"); at != std::string::npos)
            want.replace(at, 4, port);
        // The program's stderr is attached so that a failing status shows why.
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, want) << c.what;
    }
}

// The test runs with LC_ALL=C.UTF-8 (tests/CMakeLists.txt); a locale that names EUC-JP
// gets EUC-JP.
TEST(GetText, WritesTheLocalesCode) {
    LoopbackServer server(
        {ReadRequest(), Send(Reply("text/html; charset=UTF-8", "<p>漢字")), Close()});
    ::setenv("LC_ALL", "ja_JP.eucJP", 1);
    const ProgramResult r = RunProgram(
        TORVANE_GET, {"-q", "--text", "http://127.0.0.1:" + std::to_string(server.Port()) + "/"});
    ::setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\xB4\xC1\xBB\xFA\n");
}

TEST(GetText, RefusesABadWidth) {
    // Nothing listens on port 1, so each run must fail on the width option alone, with status 2
    // and the usage hint.
    for (const std::string width : {"x", "-1", ""}) {
        const ProgramResult r =
            RunProgram(TORVANE_GET, {"--text", "--width", width, "http://127.0.0.1:1/"});
        EXPECT_EQ(r.status, 2) << width;
        EXPECT_EQ(r.err, "torvane-get: invalid width '" + width +
                             "': a number of columns expected, 0 for no wrapping\n"
                             "Try 'torvane-get --help'.\n");
    }
}

} // namespace
