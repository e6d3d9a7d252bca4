// Runs the kanjicode tool as a user would: arguments, standard input, output bytes,
// messages and exit status.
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
#include <vector>

namespace {

using Result = testsupport::ProgramResult;

// Standard output goes to a pipe, or to stdoutPath where given.
Result RunTool(const std::vector<std::string>& args, std::string_view input = {},
               const char* stdoutPath = nullptr) {
    testsupport::RunOptions options;
    options.stdoutPath = stdoutPath;
    return testsupport::RunProgram(KANJICODE_TOOL, args, input, options);
}

constexpr std::string_view kHint = "Try 'kanjicode --help'.";

class KanjicodeTool : public ::testing::Test {
protected:
    // The tool may exit without reading all its input; that must not kill the test.
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kanjicode.XXXXXX");
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string File(std::string_view name, std::string_view content) const {
        const std::string path = dir_ / name;
        std::ofstream(path, std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
        return path;
    }
    std::string Path(std::string_view name) const { return dir_ / name; }

private:
    std::filesystem::path dir_;
};

TEST_F(KanjicodeTool, GuessNamesEachFileAndGoesOnPastAnUnreadableOne) {
    const std::string sjis = File("page.html", "<P>\x8A\xBF</P>\r\n");
    const std::string jis = File("mail.txt", "\x1B$B4A\x1B(B\r\n");
    const std::string empty = File("empty.txt", "");
    const std::string binary = File("a.out", "\x7F\x45LF\x02\x01\x01");
    const std::string missing = Path("missing.txt");

    Result r = RunTool({"--guess", sjis, jis, empty, binary});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, sjis + ": 5 Shift_JIS\n" + jis + ": 2 JIS\n" + empty + ": 0 ASCII\n" + binary +
                         ": 1 binary\n");
    EXPECT_EQ(r.err, "");

    r = RunTool({"--guess", sjis, missing, jis});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, sjis + ": 5 Shift_JIS\n" + jis + ": 2 JIS\n");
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

TEST_F(KanjicodeTool, UndecidedTextComesOutUnchanged) {
    // The EUC-JP kanji 0xB4 0xC1 alone reads as two Shift_JIS half-width kana too.
    const std::string undecided = "\xB4\xC1\r\n";
    const std::string path = File("undecided.txt", undecided);
    ASSERT_EQ(RunTool({"--guess", path}).out, path + ": 6 EUC-JP or Shift_JIS\n");
    for (const char* option : {"-s", "-e", "-j"}) {
        const Result r = RunTool({option, path});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, undecided) << option;
    }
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

TEST_F(KanjicodeTool, UsageErrorsNameTheArgument) {
    const std::string a = File("a.txt", "a");
    const std::string b = File("b.txt", "b");
    const std::string missing = Path("missing.txt");
    struct Case {
        std::vector<std::string> args;
        std::string message; // the first line on standard error
        bool hint;
    };
    const Case cases[] = {
        {{"-x"}, "kanjicode: unknown option '-x'", true},
        {{"--guess", "--sjis=1"}, "kanjicode: unknown option '--sjis=1'", true},
        {{}, "kanjicode: no mode given: --guess, -s, -e or -j", true},
        {{a}, "kanjicode: no mode given: --guess, -s, -e or -j", true},
        {{"--guess", "-s"}, "kanjicode: '-s' conflicts with '--guess'", true},
        {{"-s", a, b}, "kanjicode: extra operand '" + b + "': -s takes at most one FILE", true},
        {{"-s", missing},
         "kanjicode: cannot read '" + missing + "': No such file or directory",
         false},
        {{"-e", "--", "-x"}, "kanjicode: cannot read '-x': No such file or directory", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = RunTool(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.message + "\n" + (c.hint ? std::string(kHint) + "\n" : ""));
    }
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
