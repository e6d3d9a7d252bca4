// Runs the kanjicode tool as a user would: arguments, standard input, output bytes,
// messages and exit status.
#include "encoding/kanjicode.h"
#include "encoding/unicode.h"
#include "tests/kanjicode_tool_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/testsupport.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using kanjicodetooltest::KanjicodeTool;
using kanjicodetooltest::kHint;
using kanjicodetooltest::Result;
using kanjicodetooltest::RunTool;

TEST_F(KanjicodeTool, GuessNamesEachFileAndGoesOnPastAnUnreadableOne) {
    const std::string sjis = File("page.html", "<P>\x8A\xBF</P>\r\n");
    const std::string jis = File("mail.txt", "\x1B$B4A\x1B(B\r\n");
    const std::string empty = File("empty.txt", "");
    const std::string binary = File("a.out", "\x7F\x45LF\x02\x01\x01");
    const std::string missing = Path("missing.txt");

    Result r = RunTool({"--guess", sjis, jis, empty, binary});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, sjis + ": 5 Shift_JIS (CRLF)\n" + jis + ": 2 JIS (CRLF)\n" + empty +
                         ": 0 ASCII\n" + binary + ": 1 binary\n");
    EXPECT_EQ(r.err, "");

    r = RunTool({"--guess", sjis, missing, jis});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, sjis + ": 5 Shift_JIS (CRLF)\n" + jis + ": 2 JIS (CRLF)\n");
    EXPECT_EQ(r.err, "kanjicode: cannot read '" + missing + "': No such file or directory\n");
}

TEST_F(KanjicodeTool, GuessReadsStandardInput) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--guess"}, {"--guess", "-"}}) {
        const Result r = RunTool(args, "\x1B$@4A\x1B(J");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "(standard input): 3 JIS(old)\n");
    }
}

TEST_F(KanjicodeTool, ConvertsToTheChosenCode) {
    // "kanji" in each code; the EUC-JP trail byte 0xFA is what rules out Shift_JIS.
    const std::string euc = "\xB4\xC1\xBB\xFA\r\n";
    const std::string sjis = "\x8A\xBF\x8E\x9A\r\n";
    const std::string jis = "\x1B$B4A;z\x1B(J\r\n";
    const std::string ascii = "<P>plain text</P>\r\n";
    struct Case {
        std::string option, input, expected;
    };
    const Case cases[] = {
        {"-s", euc, sjis},
        {"--sjis", jis, sjis},
        {"-e", "\x8A\xBF", "\xB4\xC1"},
        {"--euc", sjis, euc},
        {"-j", "\x8A\xBF\x0D\x0A", "\x1B$B\x34\x41\x1B(J\x0D\x0A"},
        {"--jis", euc, jis},
        {"-s", ascii, ascii},
        {"-j", ascii, ascii},
        {"-e", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option + " on " + ::testing::PrintToString(c.input));
        Result r = RunTool({c.option}, c.input); // from a pipe
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.expected);
        EXPECT_EQ(r.err, "");
        r = RunTool({c.option, File("in.txt", c.input)}); // mapped
        EXPECT_EQ(r.out, c.expected);
    }
}

// Never a silent no-op: undecided text, and binary input, come out unchanged with a note
// that names the file, and exit status 1.
TEST_F(KanjicodeTool, UndecidedTextComesOutUnchanged) {
    // The EUC-JP kanji 0xB4 0xC1 alone reads as two Shift_JIS half-width kana too.
    const std::string undecided = "\xB4\xC1\r\n";
    const std::string path = File("undecided.txt", undecided);
    const std::string binary = File("a.out", "\x7F\x45LF\x02\x01\r\n");
    ASSERT_EQ(RunTool({"--guess", path}).out, path + ": 6 EUC-JP or Shift_JIS (CRLF)\n");
    for (const char* option : {"-s", "-e", "-j", "-w"}) {
        Result r = RunTool({option, path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, undecided) << option;
        EXPECT_EQ(r.err, "kanjicode: " + path +
                             ": EUC-JP or Shift_JIS, not decided: written unchanged (--from names "
                             "its code)\n");
        r = RunTool({option, "--eol=lf", binary});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "\x7F\x45LF\x02\x01\r\n") << option;
        EXPECT_EQ(r.err, "kanjicode: " + binary + ": binary, written unchanged\n");
    }
    // Named, it is converted.
    const Result r = RunTool({"-w", "-E", path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "漢\r\n");
}

TEST_F(KanjicodeTool, LargeInputThroughPipeAndFile) {
    const std::string euc = testsupport::EucPage(6 << 20, 7);
    const std::string sjis = testsupport::Iconv("EUC-JP", "SHIFT_JIS")(euc);
    Result r = RunTool({"-s"}, euc);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == sjis) << "output differs from iconv, " << r.out.size() << " bytes";
    r = RunTool({"-e", File("big.txt", sjis)});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == euc) << "output differs from the page, " << r.out.size() << " bytes";
}

std::string WithLf(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

// Large inputs come out as the whole text converts, from a pipe (whatever pieces its
// reads return), from a named file, and from a file as standard input: pages in each
// code with CR LF and with LF, and one whose code is settled only megabytes in.
TEST_F(KanjicodeTool, LargeInputsComeOutAsTheWholeConvertsFromPipesAndFiles) {
    const std::string euc = testsupport::EucPage(4 << 20, 11, true);
    const std::string plain = testsupport::EucPage(4 << 20, 12);
    const std::pair<std::string, std::string> inputs[] = {
        {"EUC-JP", euc},
        {"EUC-JP LF", WithLf(euc)},
        {"Shift_JIS LF", WithLf(testsupport::Iconv("EUC-JP", "SHIFT_JIS")(euc))},
        {"ISO-2022-JP", testsupport::Iconv("EUC-JP", "ISO-2022-JP")(plain)},
        {"ASCII, then EUC-JP", std::string(3 << 20, 'a') + "\n" + plain},
    };
    for (const auto& [name, input] : inputs) {
        const std::string path = File("in.txt", input);
        for (const int target : {kanjicode::jcSjis, kanjicode::jcEuc, kanjicode::jcJis}) {
            const std::string option = target == kanjicode::jcSjis  ? "-s"
                                       : target == kanjicode::jcEuc ? "-e"
                                                                    : "-j";
            SCOPED_TRACE(option + " on " + name);
            const std::string want = kanjicode::ConvertKanjiCode(input, target);
            const Result results[] = {
                RunTool({option}, input),
                RunTool({option, path}),
                testsupport::RunProgram(
                    "/bin/sh", {"-c", "exec \"$0\" \"$1\" < \"$2\"", KANJICODE_TOOL, option, path}),
            };
            for (const Result& r : results) {
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.err, "");
                EXPECT_TRUE(r.out == want) << r.out.size() << " bytes, want " << want.size();
            }
        }
    }
}

// The same for the conversions to and from UTF-8, which go as a stream too.
TEST_F(KanjicodeTool, LargeUnicodeConversionsComeOutAsTheWholeConverts) {
    const std::string euc = WithLf(testsupport::EucPage(4 << 20, 14, true));
    const std::string sjis = testsupport::Iconv("EUC-JP", "SHIFT_JIS")(euc);
    const std::string utf8 = testsupport::Iconv("EUC-JP", "UTF-8")(euc) + "😀\n";
    const std::string jis = kanjicode::EucToJis(euc) + "\x1B.A\x1BNi\x0E1\n";
    struct Case {
        std::vector<std::string> args;
        const std::string& input;
        std::string want;
    };
    const Case cases[] = {
        {{"-w"}, euc, kanjicode::EucToUtf8(euc)},
        {{"-w"}, sjis, kanjicode::SjisToUtf8(sjis)},
        {{"-w"}, jis, kanjicode::JisToUtf8(jis)},
        {{"-w"}, utf8, utf8},
        {{"-s", "--html"},
         utf8,
         kanjicode::Utf8ToSjis(utf8, kanjicode::Unmappable::Reference).text},
        {{"-j", "--html"}, utf8, kanjicode::Utf8ToJis(utf8, kanjicode::Unmappable::Reference).text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> named = c.args;
        named.push_back(File("in.txt", c.input));
        for (const Result& r : {RunTool(c.args, c.input), RunTool(named)}) {
            EXPECT_EQ(r.status, 0);
            // The emoji at the end, as a reference, is counted.
            if (c.args.size() > 1)
                EXPECT_TRUE(r.err.ends_with(": 1 character with no " +
                                            std::string(c.args[0] == "-s" ? "Shift_JIS" : "JIS") +
                                            " code written as references\n"))
                    << r.err;
            else
                EXPECT_EQ(r.err, "");
            EXPECT_TRUE(r.out == c.want) << r.out.size() << " bytes, want " << c.want.size();
        }
    }
}

// JIS text is valid UTF-8 too: an escape into a two-byte set settles it as JIS, whatever
// follows, unless a character beyond ASCII that leaves the guess open came before the escape; then
// the UTF-8 reading waits for the end, and a byte that breaks UTF-8 anywhere leaves it JIS. The
// bytes that decide are put across the places where the tool reads in pieces (1 MiB), and at the
// end.
TEST_F(KanjicodeTool, SevenBitInputIsJisOnceAnEscapeSettlesIt) {
    const std::string jis =
        testsupport::Iconv("EUC-JP", "ISO-2022-JP")(testsupport::EucPage(3 << 20, 13));
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const std::string hi = "\xE6\x97\xA5"; // 日
    struct Case {
        const char* name;
        std::size_t at;
        std::string bytes;
        bool utf8;
        bool earlier = false; // with é before the first escape, which leaves the guess open
    };
    const Case cases[] = {
        {"a character after the escape, across the first piece's end", kMiB - 1, hi, false},
        {"a character after the escape, at the end", jis.size(), hi, false},
        {"a character before it, another across a later piece's end", 2 * kMiB - 2, hi, true, true},
        {"a character before it, another at the end", jis.size(), hi, true, true},
        {"a character before it, a sequence cut at the end", jis.size(), hi.substr(0, 2), false,
         true},
        {"a character before it, a byte that leads nothing", 2 * kMiB, "\xFF", false, true},
        {"a character before it, a sequence broken across a piece's end", 2 * kMiB - 2,
         hi.substr(0, 2) + "A", false, true},
    };
    const std::size_t escape = jis.find('\x1B');
    ASSERT_NE(escape, std::string::npos);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.earlier ? jis.substr(0, escape) + "é" + jis.substr(escape) : jis;
        const std::string input = text.substr(0, c.at) + c.bytes + text.substr(c.at);
        const std::string path = File("in.txt", input);
        const std::string want = c.utf8
                                     ? kanjicode::Utf8ToEuc(input, kanjicode::Unmappable::Fail).text
                                     : kanjicode::ConvertKanjiCode(input, kanjicode::jcEuc);
        EXPECT_EQ(RunTool({"--guess", path}).out,
                  path + (c.utf8 ? ": 7 UTF-8 (CRLF)\n" : ": 2 JIS (CRLF)\n"));
        for (const Result& r : {RunTool({"-e"}, input), RunTool({"-e", path})}) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(r.out == want) << r.out.size() << " bytes, want " << want.size();
        }
    }
}

// From a pipe, text whose code its end decides (UTF-8 so far, after a character beyond
// ASCII) is held up to 4 MiB; its rest is kept in an unnamed file in TMPDIR, which is gone
// at the end. Without a TMPDIR to write to, all of it is held. JIS settled by its escape
// goes as it comes and keeps nothing.
TEST_F(KanjicodeTool, LongUndecidedPipeIsKeptInATemporaryFile) {
    const std::string page =
        testsupport::Iconv("EUC-JP", "ISO-2022-JP")(testsupport::EucPage(1 << 20, 15));
    std::string jis;
    while (jis.size() < (std::size_t{10} << 20))
        jis += page;
    const std::string tmp = Path("tmp");
    std::filesystem::create_directory(tmp);
    struct Case {
        const char* name;
        std::string input, tmpdir, want;
    };
    const std::string utf8 = "\xE6\x97\xA5" + jis;
    const std::string broken = utf8 + "\xE6\x97";
    const Case cases[] = {
        {"JIS", jis, tmp, kanjicode::ConvertKanjiCode(jis, kanjicode::jcSjis)},
        {"UTF-8", utf8, tmp, kanjicode::Utf8ToSjis(utf8, kanjicode::Unmappable::Fail).text},
        {"UTF-8 broken at the end", broken, tmp,
         kanjicode::ConvertKanjiCode(broken, kanjicode::jcSjis)},
        {"no TMPDIR", utf8, Path("missing"),
         kanjicode::Utf8ToSjis(utf8, kanjicode::Unmappable::Fail).text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = testsupport::RunProgram(
            "/bin/sh", {"-c", "TMPDIR=\"$1\" exec \"$0\" -s", KANJICODE_TOOL, c.tmpdir}, c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out == c.want) << r.out.size() << " bytes, want " << c.want.size();
        EXPECT_TRUE(std::filesystem::is_empty(tmp));
    }
    // The rest goes to the file, so a file that cannot take it fails the conversion; JIS
    // needs none.
    const auto limited = [&](const std::string& input) {
        return testsupport::RunProgram(
            "/bin/sh",
            {"-c", "ulimit -f 1; trap '' XFSZ; TMPDIR=\"$1\" exec \"$0\" -s", KANJICODE_TOOL, tmp},
            input);
    };
    const Result full = limited(utf8);
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.out, "");
    EXPECT_EQ(full.err,
              "kanjicode: cannot keep standard input in a temporary file: File too large\n");
    EXPECT_EQ(limited(jis).status, 0);
}

// Input that never settles keeps nothing: ASCII goes out as it comes and binary input,
// told by its first bytes, streams through unchanged, so --max-hold is never reached and
// TMPDIR stays empty. Text whose code only its end decides is held, up to --max-hold.
TEST_F(KanjicodeTool, UnsettledInputIsNotHeld) {
    const std::string tmp = Path("tmp");
    std::filesystem::create_directory(tmp);
    const std::string ascii =
        testsupport::EucPage(1 << 20, 16).substr(0, 0) + std::string(12 << 20, 'a') + "\r\n";
    const std::string zeros(12 << 20, '\0');
    std::string random(12 << 20, '\0');
    for (std::size_t i = 0, x = 12345; i < random.size(); ++i) {
        x = x * 6364136223846793005u + 1442695040888963407u;
        random[i] = static_cast<char>(x >> 56);
    }
    const std::string utf8 = "日本\n" + ascii;
    struct Case {
        const char* name;
        std::string option;
        const std::string& input;
        int status;
        std::string err;
        bool written = true; // the input comes out as it is, or nothing does
    };
    const std::string binary = "kanjicode: (standard input): binary, written unchanged\n";
    const Case cases[] = {
        {"ASCII", "-s", ascii, 0, ""},
        {"ASCII", "-w", ascii, 0, ""},
        {"ASCII", "-j", ascii, 0, ""},
        {"zeros", "-s", zeros, 1, binary},
        {"random bytes", "-w", random, 1, binary},
        {"UTF-8 past --max-hold", "-s", utf8, 1,
         "kanjicode: (standard input): the code is not settled within 1048576 bytes "
         "(--max-hold); the rest is not written\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (" " + c.option));
        const Result r = testsupport::RunProgram(
            "/bin/sh",
            {"-c", "TMPDIR=\"$2\" exec \"$0\" \"$1\" --max-hold=1M", KANJICODE_TOOL, c.option, tmp},
            c.input);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(r.out == (c.written ? c.input : "")) << r.out.size() << " bytes";
        EXPECT_TRUE(std::filesystem::is_empty(tmp));
    }
    // An endless input: the guess stops at its first bytes; a conversion writes as it goes.
    EXPECT_EQ(RunTool({"--guess", "/dev/zero"}).out, "/dev/zero: 1 binary\n");
    const Result endless = testsupport::RunProgram(
        "/bin/sh", {"-c", "\"$0\" -s /dev/zero | head -c 3000000 | wc -c", KANJICODE_TOOL});
    EXPECT_EQ(endless.out, "3000000\n");
}

// Undecided text longer than the guess's window (4 MiB), with the byte that decides at
// its end or none: the answer the whole text gives, from a pipe and from a file.
// Text valid as both EUC-JP and Shift_JIS is read as the tie-breaker chooses; where it
// too leaves the code open, the text is written unchanged with a note and exit 1.
TEST_F(KanjicodeTool, UndecidedTextIsReadAsTheTieBreakerChooses) {
    const std::string top = "\xA5\xC8\xA5\xC3\xA5\xD7\xA5\xDA\xA1\xBC\xA5\xB8\xA4\xC7"
                            "\xA4\xB9\xA1\xA3\xA4\xE8\xA4\xA6\xA4\xB3\xA4\xBD\xA1\xA3\n";
    const std::string open = "\xB4\xC1\n"; // 漢 in EUC-JP, ｴﾁ in Shift_JIS: too short to tell
    const struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input, out, err;
        int status;
    } cases[] = {
        {"guessed",
         {"--guess"},
         top,
         "(standard input): 6 EUC-JP or Shift_JIS, read as EUC-JP (LF)\n",
         "",
         0},
        {"to UTF-8", {"-w"}, top, "トップページです。ようこそ。\n", "", 0},
        {"to Shift_JIS", {"-s"}, top, kanjicode::EucToSjis(top), "", 0},
        {"--from wins", {"-w", "--from", "sjis"}, open, "ｴﾁ\n", "", 0},
        {"left open, guessed",
         {"--guess"},
         open,
         "(standard input): 6 EUC-JP or Shift_JIS (LF)\n",
         "",
         0},
        {"left open, converted",
         {"-w"},
         open,
         open,
         "kanjicode: (standard input): EUC-JP or Shift_JIS, not decided: written unchanged "
         "(--from names its code)\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = RunTool(c.args, c.input);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

TEST_F(KanjicodeTool, LongUndecidedTextIsGuessedAsAWhole) {
    std::string undecided, escapes, lines;
    while (undecided.size() < (std::size_t{6} << 20)) {
        undecided += "\xB4\xC1\xA4\xA2\r\n"; // EUC-JP, or Shift_JIS kana
        escapes += "\x1B[31mred\x1B[0m\n";   // terminal colours: ASCII, but for an escape
        lines += "\xB4\xC1\xA4\xA2\n";       // no place to cut the window
    }
    const std::string tails[] = {"", "\x1B$B0!\x1B(B", "\x81\x40\n", "\xFD\xFE\n", "x\x01y"};
    for (const std::string* text : {&undecided, &escapes, &lines}) {
        for (const std::string& tail : tails) {
            const std::string input = *text + tail;
            SCOPED_TRACE(::testing::PrintToString(input.substr(0, 12)) + " then " +
                         ::testing::PrintToString(tail));
            const std::string path = File("in.txt", input);
            const int guessed = kanjicode::GuessKanjiCode(input);
            const std::string code = std::to_string(guessed) + " ";
            EXPECT_TRUE(RunTool({"--guess", path}).out.starts_with(path + ": " + code));
            EXPECT_TRUE(RunTool({"--guess"}, input).out.starts_with("(standard input): " + code));
            // Text the guess leaves open is read as the tie-breaker reads its first 4 MiB.
            const int tie = guessed == kanjicode::jcEucOrSjis
                                ? kanjicode::BreakTie(std::string_view(input).substr(0, 4 << 20))
                                : guessed;
            const std::string want = tie == kanjicode::jcEuc ? kanjicode::EucToSjis(input)
                                     : tie == kanjicode::jcEucOrSjis
                                         ? input
                                         : kanjicode::ConvertKanjiCode(input, kanjicode::jcSjis);
            const Result r = RunTool({"-s", path});
            EXPECT_TRUE(r.out == want) << r.out.size() << " bytes, want " << want.size();
        }
    }
}

TEST_F(KanjicodeTool, UsageErrorsNameTheArgument) {
    const std::string a = File("a.txt", "a");
    const std::string b = File("b.txt", "b");
    const std::string missing = Path("missing.txt");
    const std::string kFrom =
        "sjis, euc, jis, utf8, utf16, utf16le, utf16be, sjis2004, euc2004 or jis2004";
    const std::string kTo =
        "sjis, euc, euc-web, jis, utf8, utf16le, utf16be, sjis2004, euc2004 or jis2004";
    struct Case {
        std::vector<std::string> args;
        std::string message; // the first line on standard error
        bool hint;
    };
    const Case cases[] = {
        {{"-x"}, "kanjicode: unknown option '-x'", true},
        {{"--guess", "--sjis=1"}, "kanjicode: unknown option '--sjis=1'", true},
        {{}, "kanjicode: no mode given: --guess, -s, -e, -j or -w", true},
        {{a}, "kanjicode: no mode given: --guess, -s, -e, -j or -w", true},
        {{"--guess", "-s"}, "kanjicode: '-s' conflicts with '--guess'", true},
        {{"-s", a, "-w", b}, "kanjicode: '-w' conflicts with '-s'", true},
        {{"-s", "--from"}, "kanjicode: '--from' needs a CODE: " + kFrom, true},
        {{"-s", "--from", "latin1"}, "kanjicode: unknown code 'latin1' for --from: " + kFrom, true},
        {{"-w", "--from=", a}, "kanjicode: unknown code '' for --from: " + kFrom, true},
        {{"-e", "-S", "--from", "euc"}, "kanjicode: '--from euc' conflicts with '-S'", true},
        {{"--guess", "-W"}, "kanjicode: '-W' conflicts with '--guess'", true},
        {{"-w", "--html"},
         "kanjicode: '--html' conflicts with '-w': it goes with -s, -e, -j or --to euc-web",
         true},
        {{"-s", missing},
         "kanjicode: cannot read '" + missing + "': No such file or directory",
         false},
        {{"-e", "--", "-x"}, "kanjicode: cannot read '-x': No such file or directory", false},
        {{"--to"}, "kanjicode: '--to' needs a CODE: " + kTo, true},
        {{"--to", "latin1"}, "kanjicode: unknown code 'latin1' for --to: " + kTo, true},
        {{"-s", "--to=utf8"}, "kanjicode: '--to=utf8' conflicts with '-s'", true},
        {{"--from=euc-web", "-w"}, "kanjicode: unknown code 'euc-web' for --from: " + kFrom, true},
        {{"--to=utf16be", "--html"},
         "kanjicode: '--html' conflicts with '--to=utf16be': it goes with -s, -e, -j or --to "
         "euc-web",
         true},
        {{"-s", "--eol=dos"}, "kanjicode: unknown line end 'dos' for --eol: lf, crlf or cr", true},
        {{"--guess", "--eol", "lf"}, "kanjicode: '--eol' conflicts with '--guess'", true},
        {{"-s", "--bom"}, "kanjicode: '--bom' conflicts with '-s': it goes with -w", true},
        {{"-s", "--unmappable=drop"},
         "kanjicode: unknown fate 'drop' for --unmappable: error, html, geta or skip",
         true},
        {{"-s", "--html", "--unmappable", "geta"},
         "kanjicode: '--unmappable geta' conflicts with '--html'",
         true},
        {{"-w", "--unmappable=skip"},
         "kanjicode: '--unmappable=skip' conflicts with '-w': it goes with -s, -e, -j or --to "
         "euc-web",
         true},
        {{"-s", "--max-hold=1T"},
         "kanjicode: '1T' for --max-hold is not a size (digits, with K, M or G)",
         true},
        {{"-s", "-o"}, "kanjicode: '-o' needs a FILE", true},
        {{"-sx"}, "kanjicode: unknown option '-x'", true},
        {{"--guess=1"}, "kanjicode: unknown option '--guess=1'", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = RunTool(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.message + "\n" + (c.hint ? std::string(kHint) + "\n" : ""));
    }
}

// GNU option syntax: --to for every output, options after the files, letters joined,
// long options abbreviated or with "=".
TEST_F(KanjicodeTool, OptionsInGnuSyntax) {
    const std::string euc = File("a.txt", "\xB4\xC1\xBB\xFA\r\n");
    const std::string sjis = "\x8A\xBF\x8E\x9A\r\n";
    const std::vector<std::vector<std::string>> forms = {
        {"-s", euc},
        {"--to", "sjis", euc},
        {"--to=sjis", euc},
        {euc, "--sjis"},
        {"-sE", euc},
        {"--sj", euc},
        {"-Es", "--", euc},
        {"-s", "--from=euc", euc},
        {"--to=sjis", "-s", euc},
    };
    for (const auto& args : forms) {
        const Result r = RunTool(args);
        EXPECT_EQ(r.status, 0) << ::testing::PrintToString(args) << r.err;
        EXPECT_EQ(r.out, sjis) << ::testing::PrintToString(args);
    }
    EXPECT_EQ(RunTool({"--to", "utf8", euc}).out, "漢字\r\n");
}

// Line ends, byte order marks and the characters the target lacks, each in every form.
TEST_F(KanjicodeTool, LineEndsMarksAndUnmappableCharacters) {
    const std::string mixed = "\x8A\xBF\r\n\x8E\x9A\na\rb\r";
    const std::string bomUtf8 = "\xEF\xBB\xBF日本\r\n";
    const std::string emoji = "a😀b\xE6\x97\n";
    struct Case {
        std::vector<std::string> args;
        std::string input, out, err;
    };
    const std::string note = "kanjicode: (standard input): ";
    const Case cases[] = {
        {{"-e", "--eol=lf"}, mixed, "\xB4\xC1\n\xBB\xFA\na\nb\n", ""},
        {{"-e", "--eol=crlf"}, mixed, "\xB4\xC1\r\n\xBB\xFA\r\na\r\nb\r\n", ""},
        {{"-j", "--eol", "cr"}, mixed, "\x1B$B4A\x1B(J\r\x1B$B;z\x1B(J\ra\rb\r", ""},
        {{"-s", "--eol=lf"}, std::string(3000, 'x') + "\r\n", std::string(3000, 'x') + "\n", ""},
        // a mark at the start is UTF-8, and never a character of the output
        {{"-s"}, bomUtf8, "\x93\xFA\x96\x7B\r\n", ""},
        {{"-w"}, bomUtf8, "日本\r\n", ""},
        {{"-w", "--from=utf8"}, bomUtf8, "日本\r\n", ""},
        {{"-w", "--bom", "--eol=crlf"},
         "a\nb\n",
         "\xEF\xBB\xBF"
         "a\r\nb\r\n",
         ""},
        {{"-w", "--bom"}, bomUtf8, bomUtf8, ""},
        {{"-w", "--bom"}, "", "\xEF\xBB\xBF", ""},
        // characters the target lacks
        {{"-s", "-W", "--unmappable=geta"},
         emoji,
         "a\x81\xAC"
         "b\x81\xAC\n",
         note + "2 characters with no Shift_JIS code written as 〓\n"},
        {{"-j", "--unmappable=geta"},
         "😀日",
         "\x1B$B\x22\x2E\x1B(B\x1B$BF|\x1B(B",
         note + "1 character with no JIS code written as 〓\n"},
        {{"-e", "-W", "--unmappable=skip"},
         emoji,
         "ab\n",
         note + "2 characters with no EUC-JP code left out\n"},
        {{"-e", "-W", "--unmappable=html"},
         emoji,
         "a&#x1F600;b&#xFFFD;\n",
         note + "2 characters with no EUC-JP code written as references\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " on " + ::testing::PrintToString(c.input));
        const Result r = RunTool(c.args, c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(testsupport::Hex(r.out), testsupport::Hex(c.out));
        EXPECT_EQ(r.err, c.err);
    }
    const std::string path = File("bom.txt", bomUtf8);
    EXPECT_EQ(RunTool({"--guess", path}).out, path + ": 7 UTF-8 (BOM, CRLF)\n");
    const std::string mixedPath = File("mixed.txt", mixed);
    EXPECT_EQ(RunTool({"--guess", mixedPath}).out,
              mixedPath + ": 5 Shift_JIS (mixed CRLF/LF/CR)\n");
}

// --fold and --numeric-refs work on the text as Unicode, from and to every code.
TEST_F(KanjicodeTool, FoldAndNumericReferences) {
    struct Case {
        std::vector<std::string> args;
        std::string input, out;
    };
    const Case cases[] = {
        {{"-e", "--fold=ascii"}, "\x82\x60\x82\x81\x81\x40\x8A\xBF\r\n", "Aa \xB4\xC1\r\n"},
        {{"-w", "-E", "--fold", "kana"}, "\x8E\xB6\x8E\xDE\x8E\xCA\x8E\xDF\xB4\xC1\n", "ガパ漢\n"},
        {{"-j", "--fold=ascii,kana"}, "ＡＢ ｶﾞ\n", "AB \x1B$B%,\x1B(B\n"},
        {{"-s", "--numeric-refs"}, "a &#x6F22;&#23383; &amp;\n", "a \x8A\xBF\x8E\x9A &amp;\n"},
        {{"-w", "--numeric-refs", "--fold=ascii"}, "&#xFF21;&#x3000;\x8A\xBF\n", "A 漢\n"},
        {{"-w", "--numeric-refs", "--eol=crlf"},
         std::string(2000, 'x') + "&#x41;\n",
         std::string(2000, 'x') + "A\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " on " + ::testing::PrintToString(c.input));
        const Result r = RunTool(c.args, c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(testsupport::Hex(r.out), testsupport::Hex(c.out));
    }
    const Result r = RunTool({"-s", "--fold=wide"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kanjicode: unknown width 'wide' for --fold: ascii or kana\n" +
                         std::string(kHint) + "\n");
}

// --in-place: each file rewritten through a temporary beside it, mode kept and links
// followed; left untouched (the same inode) when binary, undecided or already converted,
// and whole when the conversion fails or no temporary can be made.
TEST_F(KanjicodeTool, InPlaceRewritesOnlyWhatItConverts) {
    auto read = [](const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    auto ino = [](const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_ino;
    };
    const std::string euc = File("euc.txt", "\xB4\xC1\xBB\xFA\r\n");
    ::chmod(euc.c_str(), 0640);
    const std::string link = Path("link.txt");
    std::filesystem::create_symlink("euc.txt", link);
    const std::string utf8 = File("utf8.txt", "漢字\n");
    const std::string binary = File("a.out", std::string("\x7F\x45LF\x02\x01", 6));
    const std::string bad = File("bad.txt", "ok 😀\n");
    const auto utf8Inode = ino(utf8), binaryInode = ino(binary), badInode = ino(bad);

    Result r = RunTool({"-w", "--in-place", "--backup=.orig", link, utf8, binary});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kanjicode: " + binary + ": binary, left untouched\n");
    EXPECT_EQ(read(euc), "漢字\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::status(euc).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));
    EXPECT_EQ(read(link + ".orig"), "\xB4\xC1\xBB\xFA\r\n");
    EXPECT_EQ(ino(utf8), utf8Inode);
    EXPECT_EQ(ino(binary), binaryInode);
    EXPECT_FALSE(std::filesystem::exists(utf8 + ".orig"));

    r = RunTool({"-s", "--in-place", bad});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read(bad), "ok 😀\n");
    EXPECT_EQ(ino(bad), badInode);

    // A directory that takes no new file: the file stays as it was.
    const std::string locked = Path("locked");
    std::filesystem::create_directory(locked);
    const std::string inLocked = locked + "/euc.txt";
    std::ofstream(inLocked, std::ios::binary) << "\xB4\xC1\xBB\xFA\r\n";
    ::chmod(locked.c_str(), 0555);
    r = RunTool({"-w", "--in-place", inLocked});
    ::chmod(locked.c_str(), 0755);
    if (::geteuid() != 0) { // root writes anyway
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read(inLocked), "\xB4\xC1\xBB\xFA\r\n");
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Path("")))
        ++files;
    EXPECT_EQ(files, 7u); // no temporary left beside them

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case usage[] = {
        {{"-w", "--in-place"}, "'--in-place' needs FILEs named (not standard input)"},
        {{"-w", "--in-place", "-o", euc, euc}, "'--in-place' conflicts with '-o'"},
        {{"-w", "--backup=.b", euc}, "'--backup' goes with --in-place"},
        {{"-w", "--in-place", "--backup=a/b", euc},
         "'a/b' for --backup is not a SUFFIX (not empty, no '/')"},
    };
    for (const Case& c : usage) {
        r = RunTool(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "kanjicode: " + c.message + "\n" + std::string(kHint) + "\n");
    }
    r = RunTool({"-w", "--in-place", locked});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kanjicode: '" + locked + "' is not a regular file: left alone\n");
}

// -m decodes MIME encoded-words as Python's email.header does (the oracle here): B and Q,
// each charset, adjacent words joined across white space and folded lines.
TEST_F(KanjicodeTool, MimeDecodeAgreesWithPythonsEmailHeader) {
    const std::string headers[] = {
        "=?ISO-2022-JP?B?GyRCJDMkcyRLJEEkTxsoQg==?=",
        "=?ISO-2022-JP?B?GyRCJDMkcyRLJEEkTxsoQg==?=\r\n =?ISO-2022-JP?B?GyRCQCQzJhsoQg==?=",
        "Re: =?UTF-8?Q?caf=C3=A9_ok?=",
        "=?utf-8?b?5pel5pys6Kqe?= tail",
        "head =?Shift_JIS?B?k/qWe4zq?=",
        "=?EUC-JP?Q?=C6=FC=CB=DC?=",
        "=?US-ASCII?Q?plain_text?=",
        "=?UTF-8?B?5pel?=\t=?UTF-8?B?5pys?=",
    };
    const char* script = "import email.header, sys\n"
                         "v = sys.stdin.buffer.read().decode('ascii')\n"
                         "h = email.header.make_header(email.header.decode_header(v))\n"
                         "sys.stdout.buffer.write(str(h).encode())\n";
    for (const std::string& header : headers) {
        SCOPED_TRACE(header);
        const Result python = testsupport::RunProgram("/usr/bin/python3", {"-c", script}, header);
        ASSERT_EQ(python.status, 0) << python.err;
        const Result r = RunTool({"-w", "-m"}, header);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, python.out);
    }
    // Malformed words, and a charset of no kanji code, stay as they are; into Shift_JIS
    // the words come out in the output code.
    const std::string kept = "=?bad?= =?UTF-8?B?***?= =?KOI8-R?B?5pel?= =?UTF-8?Q?=ZZ?=\n";
    EXPECT_EQ(RunTool({"-w", "--mime-decode"}, kept).out, kept);
    EXPECT_EQ(RunTool({"-s", "-m"}, "Subject: =?UTF-8?B?5ryi?=\n").out, "Subject: \x8A\xBF\n");
}

// --guess: the exit status is the worst over the files, not the last one's.
TEST_F(KanjicodeTool, GuessExitsWithTheWorstStatus) {
    const std::string missing = Path("missing.txt");
    const std::string good = File("good.txt", "a\n");
    const Result r = RunTool({"--guess", missing, good});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, good + ": 0 ASCII (LF)\n");
}

// -o writes its file only once the output is whole: a conversion that fails leaves the
// file there as it was, and no temporary beside it.
TEST_F(KanjicodeTool, OutputFileIsReplacedOnlyWhenWhole) {
    const std::string in = File("in.txt", "\xB4\xC1\xBB\xFA\r\n");
    const std::string bad = File("bad.txt", "ok 😀\n");
    const std::string out = File("out.txt", "old\n");
    auto read = [](const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    Result r = RunTool({"-s", "-o", out, in});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read(out), "\x8A\xBF\x8E\x9A\r\n");
    r = RunTool({"-s", in, bad, "--output", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read(out), "\x8A\xBF\x8E\x9A\r\n");
    EXPECT_TRUE(
        r.err.ends_with("kanjicode: '" + out + "' is left as it was: the output is not whole\n"))
        << r.err;
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Path("")))
        ++files;
    EXPECT_EQ(files, 3u);
    r = RunTool({"-w", "-o", "/dev/null", in});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST_F(KanjicodeTool, HelpAndWriteError) {
    Result r = RunTool({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("Usage: kanjicode --guess [FILE...]\n")) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(RunTool({"-s", "-h"}).status, 0);

    r = RunTool({"-s"}, "text", "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kanjicode: write error: No space left on device\n");

    // With standard output closed no descriptor of the tool's own stands in for it.
    r = testsupport::RunProgram("/bin/sh", {"-c", "exec \"$0\" -s >&-", KANJICODE_TOOL}, "text");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kanjicode: write error: Bad file descriptor\n");
}

// UTF-8 in and out: -w from each code, -s/-e/-j from UTF-8 with the vendor characters,
// and --from naming the input where the guess would not.
TEST_F(KanjicodeTool, Utf8InputAndOutput) {
    const std::string utf8 = "<P>日本①～</P>\r\n";
    const std::string sjis = "<P>\x93\xFA\x96\x7B\x87\x40\x81\x60</P>\r\n";
    const std::string euc = "<P>\xC6\xFC\xCB\xDC\xAD\xA1\xA1\xC1</P>\r\n";
    const std::string jis = "<P>\x1B$BF|K\\-!!A\x1B(B</P>\r\n";
    const std::string undecided = "\xB4\xC1\r\n"; // 漢 in EUC-JP, or two Shift_JIS kana
    struct Case {
        std::vector<std::string> args;
        std::string input, expected;
    };
    const Case cases[] = {
        {{"-w"}, sjis, utf8},
        {{"--utf8"}, euc, utf8},
        {{"-w"}, jis, utf8},
        {{"-w"}, utf8, utf8},
        {{"-w", "-E"}, "\x8F\xB0\xA1\xA4\xA2", "丂あ"}, // JIS X 0212 kept
        {{"-w", "--from=sjis"}, "\x8A\xBF", "漢"},
        {{"-w", "-E"}, undecided, "漢\r\n"},
        {{"-w", "--from", "sjis"}, undecided, "ｴﾁ\r\n"},
        {{"-s"}, utf8, sjis},
        {{"-e"}, utf8, euc},
        {{"-j"}, utf8, jis},
        {{"-s", "--from=utf8"}, "\xC3\xA9", "&#xE9;"}, // é: only with --html
        {{"-e", "-W", "--unmappable=html"}, "ก😀", "&#xE01;&#x1F600;"},
        {{"-j", "-J"}, jis, jis},                          // the same code: unchanged
        {{"-e", "-S"}, undecided, "\x8E\xB4\x8E\xC1\r\n"}, // Shift_JIS kana to EUC-JP
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " on " + ::testing::PrintToString(c.input));
        const Result r = RunTool(c.args, c.input);
        if (c.expected == "&#xE9;") {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            continue;
        }
        EXPECT_EQ(r.status, 0);
        if (c.args.back() == "--unmappable=html")
            EXPECT_EQ(r.err, "kanjicode: (standard input): 2 characters with no EUC-JP code "
                             "written as references\n");
        else
            EXPECT_EQ(r.err, "");
        EXPECT_EQ(testsupport::Hex(r.out), testsupport::Hex(c.expected));
    }
    const std::string path = File("page.html", utf8);
    EXPECT_EQ(RunTool({"--guess", path}).out, path + ": 7 UTF-8 (CRLF)\n");
}

// A character the target code lacks: an error naming it and its byte offset, the text
// before it written, exit status 1; the other inputs go on.
TEST_F(KanjicodeTool, UnmappableCharacterIsAnError) {
    const std::string good = File("good.txt", "日本\n");
    const std::string emoji = File("emoji.txt", "ok 😀\n");
    const std::string broken = File("broken.txt", "日本\xE6\x97\n");
    const std::string missing = Path("missing.txt");
    struct Case {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    };
    const Case cases[] = {
        {{"-s", emoji},
         "ok ",
         "kanjicode: " + emoji +
             ": byte 3: U+1F600 has no Shift_JIS code (--html writes it as "
             "&#x1F600;)\n",
         1},
        {{"-j", good, emoji, good},
         "\x1B$BF|K\\\x1B(B\nok \x1B$BF|K\\\x1B(B\n",
         "kanjicode: " + emoji +
             ": byte 3: U+1F600 has no JIS code (--html writes it as "
             "&#x1F600;)\n",
         1},
        // Not valid UTF-8, it is taken for a legacy code unless named.
        {{"-e", "-W", broken},
         "\xC6\xFC\xCB\xDC",
         "kanjicode: " + broken + ": byte 6: invalid UTF-8\n",
         1},
        {{"-e", "--html", "--from", "utf8", broken},
         "\xC6\xFC\xCB\xDC&#xFFFD;\n",
         "kanjicode: " + broken + ": 1 character with no EUC-JP code written as references\n",
         0},
        {{"-e", emoji, missing, good},
         "ok \xC6\xFC\xCB\xDC\n",
         "kanjicode: " + emoji +
             ": byte 3: U+1F600 has no EUC-JP code (--html writes it as "
             "&#x1F600;)\nkanjicode: cannot read '" +
             missing + "': No such file or directory\n",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = RunTool(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(testsupport::Hex(r.out), testsupport::Hex(c.out));
        EXPECT_EQ(r.err, c.err);
    }
}

// Several inputs to a conversion come out one after the other, as with cat.
TEST_F(KanjicodeTool, SeveralFilesAreConcatenated) {
    const std::string sjis = File("a.txt", "\x8A\xBF\r\n");
    const std::string euc = File("b.txt", "\xB4\xC1\xBB\xFA\r\n");
    const std::string utf8 = File("c.txt", "字\r\n");
    Result r = RunTool({"-e", sjis, "-", utf8}, "\x1B$B;z\x1B(B\r\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(testsupport::Hex(r.out), testsupport::Hex("\xB4\xC1\r\n\xBB\xFA\r\n\xBB\xFA\r\n"));
    r = RunTool({"-w", sjis, euc});
    EXPECT_EQ(r.out, "漢\r\n漢字\r\n");
}

// Another program cuts the file short and writes it again while the tool reads it: a
// clear error or a whole conversion, never a signal.
TEST_F(KanjicodeTool, InputChangingWhileItIsRead) {
    const std::string path = File("changing.txt", testsupport::EucPage(32 << 20, 3));
    const std::string cut =
        "while :; do : > \"$1\"; head -c 33554432 /dev/zero | tr '\\0' x > \"$1\"; done";
    for (int run = 0; run < 3; ++run) {
        const Result r = testsupport::RunProgram(
            "/bin/sh", {"-c",
                        "sh -c \"$2\" sh \"$1\" & w=$!; \"$0\" -s \"$1\" >/dev/null; s=$?; "
                        "kill $w; wait $w 2>/dev/null; exit $s",
                        KANJICODE_TOOL, path, cut});
        ASSERT_LT(r.status, 2) << "run " << run << ": " << r.err;
        if (r.status == 1) {
            EXPECT_EQ(r.err, "kanjicode: '" + path + "' changed while it was read\n");
        }
    }
}

} // namespace

namespace {

// "aあ" and line ends in UTF-16, little- or big-endian.
std::string Utf16(std::string_view utf8, bool big) {
    return testsupport::Iconv("UTF-8", big ? "UTF-16BE" : "UTF-16LE")(utf8);
}

} // namespace

// UTF-16 in and out: a byte order mark names the order and is never written as a character;
// --from utf16 lets a mark decide, else little-endian; UTF-16 output starts with a mark.
TEST_F(KanjicodeTool, Utf16InAndOut) {
    const std::string le = "\xFF\xFE" + Utf16("aあ\r\n", false);
    const std::string be = "\xFE\xFF" + Utf16("aあ\n", true);
    const std::string lone = "\xFF\xFE" + Utf16("a", false) + std::string("\x00\xD8", 2);
    const std::string leFile = File("le.txt", le);
    const std::string beFile = File("be.txt", be);
    Result r = RunTool({"--guess", leFile, beFile});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, leFile + ": 8 UTF-16LE (BOM, CRLF)\n" + beFile + ": 9 UTF-16BE (BOM, LF)\n");
    EXPECT_EQ(RunTool({"--guess"}, be).out, "(standard input): 9 UTF-16BE (BOM, LF)\n");

    struct Case {
        std::vector<std::string> args;
        std::string input, want;
    };
    const Case cases[] = {
        // the mark read and left out
        {{"-w"}, le, "aあ\r\n"},
        {{"-s"}, be, "a\x82\xA0\n"},
        {{"-j", "--eol=crlf"}, be, "a\x1B$B$\"\x1B(B\r\n"},
        {{"-w"}, lone, "a\xEF\xBF\xBD"},
        {{"-w"}, "\xFF\xFE", ""},
        // named
        {{"--from=utf16", "-w"}, Utf16("aあ", false), "aあ"},
        {{"--from=utf16", "-w"}, be, "aあ\n"},
        {{"--from=utf16be", "-w"}, Utf16("aあ", true), "aあ"},
        {{"--from=utf16le", "-e"}, le, "a\xA4\xA2\r\n"},
        // written
        {{"--to=utf16le"}, "aあ\r\n", le},
        {{"--to=utf16be", "--eol=lf"}, "a\xA4\xA2\r\n", be},
        {{"--to=utf16be"}, "\xE2\x80\x94😀", "\xFE\xFF" + Utf16("\xE2\x80\x94😀", true)},
        {{"--to=utf16le"}, "", "\xFF\xFE"},
        {{"--to=utf16le", "--fold=ascii"}, le, "\xFF\xFE" + Utf16("aあ\r\n", false)},
        // EUC-JP as browsers write it: the IBM kanji in rows 89-92, and eucJP-ms beside it
        {{"--to=euc-web"}, "髙﨑", "\xFC\xE2\xF9\xF5"},
        {{"-e"}, "髙﨑", "\x8F\xF4\xFB\x8F\xF4\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " on " + testsupport::Hex(c.input));
        std::vector<std::string> named = c.args;
        named.push_back(File("in.txt", c.input));
        for (const Result& got : {RunTool(c.args, c.input), RunTool(named)}) {
            EXPECT_EQ(got.status, 0);
            EXPECT_EQ(testsupport::Hex(got.out), testsupport::Hex(c.want));
            EXPECT_EQ(got.err, "");
        }
    }

    // Invalid UTF-8 written as UTF-16 is repaired and reported; a character EUC-JP for
    // browsers lacks (JIS X 0212's) is an error or substituted.
    r = RunTool({"--to=utf16le", "--from=utf8"}, "a\xFF");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(testsupport::Hex(r.out), testsupport::Hex("\xFF\xFE" + Utf16("a\uFFFD", false)));
    EXPECT_EQ(r.err, "kanjicode: (standard input): 1 invalid UTF-8 sequence replaced by U+FFFD, "
                     "the first at byte 1\n");
    r = RunTool({"--to=euc-web"}, "a丂");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "a");
    EXPECT_EQ(r.err, "kanjicode: (standard input): byte 1: U+4E02 has no EUC-JP code (--html "
                     "writes it as &#x4E02;)\n");
    r = RunTool({"--to=euc-web", "--unmappable=geta"}, "a丂");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "a\xA2\xAE");
}

// A large UTF-16 text, its surrogate pairs cut where the tool reads in pieces (1 MiB),
// converts as the whole does, from a pipe and from a file.
TEST_F(KanjicodeTool, LargeUtf16ComesOutAsTheWholeConverts) {
    std::string utf8;
    // 10 bytes of UTF-16 each: the piece ends fall inside 😀's pair.
    while (utf8.size() < (std::size_t{3} << 20))
        utf8 += "あ😀a\n";
    for (const bool big : {false, true}) {
        const std::string utf16 = (big ? "\xFE\xFF" : "\xFF\xFE") + Utf16(utf8, big);
        const std::string to = big ? "--to=utf16be" : "--to=utf16le";
        const std::string path = File("in.txt", utf16);
        for (const Result& r : {RunTool({"-w"}, utf16), RunTool({"-w", path})}) {
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(r.out == utf8) << r.out.size() << " bytes, want " << utf8.size();
        }
        const Result r = RunTool({to}, utf8);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out == utf16) << r.out.size() << " bytes, want " << utf16.size();
    }
}

// The JIS X 0213 codes, named: against glibc iconv where it has the code, and read back.
TEST_F(KanjicodeTool, JisX0213CodesNamed) {
    const std::string text = "か゚𩛰漢字 abc\n";
    struct Code {
        std::string name;
        const char* iconv; // nullptr: iconv writes other escapes
    };
    const Code codes[] = {
        {"sjis2004", "SHIFT_JISX0213"}, {"euc2004", "EUC-JISX0213"}, {"jis2004", nullptr}};
    for (const Code& c : codes) {
        SCOPED_TRACE(c.name);
        const Result to = RunTool({"--to=" + c.name}, text);
        EXPECT_EQ(to.status, 0);
        EXPECT_EQ(to.err, "");
        if (c.iconv != nullptr) {
            EXPECT_EQ(testsupport::Hex(to.out),
                      testsupport::Hex(testsupport::Iconv("UTF-8", c.iconv)(text)));
        }
        const Result back = RunTool({"--from=" + c.name, "-w"}, to.out);
        EXPECT_EQ(back.status, 0);
        EXPECT_EQ(back.out, text);
        // A character the code lacks is an error or substituted, as in the others.
        const Result lacked = RunTool({"--to=" + c.name, "--unmappable=html"}, "😀\n");
        EXPECT_EQ(lacked.out, "&#x1F600;\n");
    }
}
