// torvane-get's default output: a text reply decoded and written in the locale's code
// with its line ends as they came, any other reply byte for byte; -o keeps the bytes as
// received; --legacy writes what HttpGet returns.
#include "tests/support/loopback_server.h"
#include "tests/support/run_program.h"
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace testsupport;

const bool kNoProxies = [] {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY", "LC_ALL", "LC_CTYPE", "LANG"})
        ::unsetenv(name);
    return true;
}();

// A PNG's signature and first chunk, and a ZIP's local header: a 0x00 early, CR LF, LF
// and 0x1A, the bytes a text conversion would change or cut at.
const std::string kPng("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1F\x15"
                       "\xC4\x89\n\r\n\xFF",
                       38);
const std::string kZip("PK\x03\x04\x14\0\0\0\x08\0\n\r\n\0\0\x01\x02\x03\x04\xFE\xFF", 22);

// "漢字 かな" with CR LF and LF line ends in each code, and in UTF-8.
const std::string kUtf8 = "<p>漢字 かな</p>\r\n<p>end</p>\n";
const std::string kSjis = "<p>\x8A\xBF\x8E\x9A \x82\xA9\x82\xC8</p>\r\n<p>end</p>\n";
const std::string kEuc = "<p>\xB4\xC1\xBB\xFA \xA4\xAB\xA4\xCA</p>\r\n<p>end</p>\n";
const std::string kJis = "<p>\x1B$B4A;z\x1B(B \x1B$B$+$J\x1B(B</p>\r\n<p>end</p>\n";

std::string Reply(const std::string& type, const std::string& body) {
    return "HTTP/1.0 200 OK\r\n" + (type.empty() ? "" : "Content-Type: " + type + "\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// torvane-get with the environment's variables set for this run only.
ProgramResult Get(const std::string& reply, std::vector<std::string> args,
                  const std::vector<std::string>& environment = {}) {
    LoopbackServer server({ReadRequest(), Send(reply), Close()});
    args.push_back("http://127.0.0.1:" + std::to_string(server.Port()) + "/page");
    std::vector<std::string> all{"-i"};
    all.insert(all.end(), environment.begin(), environment.end());
    all.push_back(TORVANE_GET);
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram("/usr/bin/env", all);
}

TEST(TorvaneGetDefault, BinaryRepliesByteForByte) {
    struct Case {
        const char* what;
        std::string type, body;
    };
    const Case cases[] = {
        {"a PNG", "image/png", kPng},
        {"a ZIP", "application/zip", kZip},
        {"a PNG without a type", "", kPng},
        {"a ZIP as octets", "application/octet-stream", kZip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult r = Get(Reply(c.type, c.body), {});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.body);
        EXPECT_EQ(r.err, "");
        const TempDir dir;
        const std::string file = (dir.Path() / "saved").string();
        const ProgramResult saved = Get(Reply(c.type, c.body), {"-o", file});
        EXPECT_EQ(saved.status, 0) << saved.err;
        EXPECT_EQ(ReadFile(file), c.body);
    }
    // What the window shows: Shift_JIS text, CR LF, cut at the first 0x00.
    const ProgramResult legacy = Get(Reply("image/png", kPng), {"--legacy"});
    EXPECT_EQ(legacy.status, 0) << legacy.err;
    EXPECT_EQ(legacy.out, "\x89PNG\r\n\x1A\r\n");
}

// Binary bytes would garble the terminal: refused there, unless "-o -" asks for them.
TEST(TorvaneGetDefault, BinaryToATerminalIsRefused) {
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced);
        LoopbackServer server({ReadRequest(), Send(Reply("image/png", kPng)), Close()});
        const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/p.png";
        // script(1) gives the program a terminal as its standard output.
        const std::string command = std::string(TORVANE_GET) + (forced ? " -o - " : " ") + url;
        const ProgramResult r = RunProgram("/usr/bin/script", {"-qec", command, "/dev/null"});
        if (forced) {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_NE(r.out.find("IHDR"), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_NE(r.out.find("binary output to a terminal is refused: -o FILE saves it, "
                                 "and -o - writes it here"),
                      std::string::npos)
                << r.out;
            EXPECT_EQ(r.out.find("IHDR"), std::string::npos) << r.out;
        }
    }
}

// A page in each code, in each locale's code, its line ends as they came.
TEST(TorvaneGetDefault, TextInTheLocalesCode) {
    struct Page {
        const char* what;
        std::string type, body;
    };
    const Page pages[] = {
        {"UTF-8, labelled", "text/html; charset=utf-8", kUtf8},
        {"UTF-8, detected", "text/html", kUtf8},
        {"Shift_JIS, labelled", "text/html; charset=Shift_JIS", kSjis},
        {"Shift_JIS, guessed", "text/plain", kSjis},
        {"EUC-JP", "text/html; charset=EUC-JP", kEuc},
        {"ISO-2022-JP", "text/html; charset=ISO-2022-JP", kJis},
        {"EUC-JP, no type", "", kEuc},
        {"EUC-JP as JSON", "application/json", kEuc},
    };
    struct Locale {
        std::vector<std::string> environment;
        std::string out; // the page as written
    };
    const Locale locales[] = {
        {{}, kUtf8},
        {{"LC_ALL=C"}, kUtf8},
        {{"LANG=ja_JP.UTF-8"}, kUtf8},
        {{"LANG=ja_JP.eucJP"}, kEuc},
        {{"LC_CTYPE=ja_JP.SJIS"}, kSjis},
        {{"LANG=ja_JP.eucJP", "LC_CTYPE=ja_JP.Shift_JIS"}, kSjis},
        {{"LC_CTYPE=ja_JP.eucJP", "LC_ALL=C.UTF-8"}, kUtf8},
        {{"LC_ALL=", "LANG=ja_JP.EUC-JP"}, kEuc},
    };
    for (const Locale& locale : locales) {
        for (const Page& page : pages) {
            SCOPED_TRACE(::testing::PrintToString(locale.environment) + " " + page.what);
            const ProgramResult r = Get(Reply(page.type, page.body), {}, locale.environment);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, locale.out);
            EXPECT_EQ(r.err, "");
        }
    }
}

// Invalid UTF-8 becomes U+FFFD with a note; a character the output code lacks becomes
// U+3013 with a count; the page itself passes whole, a 0x00 included.
TEST(TorvaneGetDefault, WhatTheOutputCannotCarry) {
    {
        const ProgramResult r =
            Get(Reply("text/plain; charset=utf-8", std::string("a\xFF\0b\r\n", 6)), {});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string("a\xEF\xBF\xBD\0b\r\n", 8));
        EXPECT_NE(r.err.find("U+FFFD"), std::string::npos) << r.err;
    }
    {
        const ProgramResult r =
            Get(Reply("text/plain; charset=utf-8", "a😀b\n"), {}, {"LANG=ja_JP.eucJP"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "a\xA2\xAE"
                         "b\n");
        EXPECT_EQ(
            r.err,
            "torvane-get: 127.0.0.1: 1 character the output code cannot hold written as 〓\n");
    }
}

// -o saves the page as the server sent it, so that its own <meta charset> still holds;
// --to converts it; --legacy saves what the window shows.
TEST(TorvaneGetDefault, OutputFileKeepsTheBytes) {
    const std::string page = "<meta charset=\"utf-8\">" + kUtf8;
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::string> args;
        std::string saved;
    };
    const Case cases[] = {
        {"UTF-8", page, {}, page},
        {"Shift_JIS", kSjis, {}, kSjis},
        {"--to euc", kSjis, {"--to", "euc"}, kEuc},
        {"--from euc --to utf8", kEuc, {"--from", "euc", "--to", "utf8"}, kUtf8},
        {"--legacy",
         kUtf8,
         {"--legacy"},
         "<p>\x8A\xBF\x8E\x9A \x82\xA9\x82\xC8</p>\r\n<p>end</p>\r\n"},
        {"--legacy --utf8", kSjis, {"--legacy", "--utf8"}, "<p>漢字 かな</p>\r\n<p>end</p>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        const std::string file = (dir.Path() / "page.html").string();
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", file});
        const ProgramResult r = Get(Reply("text/html", c.body), args, {"LANG=ja_JP.eucJP"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadFile(file), c.saved);
    }
}

} // namespace
