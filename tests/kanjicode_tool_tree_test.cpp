// kanjicode over whole trees: -r with its globs, --in-place on workers, --dry-run, the
// summary and the exit status.
#include "tests/kanjicode_tool_fixture.h"
#include "tests/support/run_program.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using kanjicodetooltest::KanjicodeTool;
using kanjicodetooltest::ReadFile;
using kanjicodetooltest::Result;
using kanjicodetooltest::RunTool;

// トップページです in EUC-JP: the guess decides it.
const std::string kEuc = "<p>\xA5\xC8\xA5\xC3\xA5\xD7\xA5\xDA\xA1\xBC\xA5\xB8\xA4\xC7\xA4\xB9\n";
const std::string kUtf8 = "<p>トップページです\n";

// Fixture tree under site with five regular files, a hidden .git directory, and two symbolic links
// that lead to the outside directory. Every summary reports those two links as not followed.
class KanjicodeTree : public KanjicodeTool {
protected:
    void SetUp() override {
        // The base SetUp runs first because Path and File depend on what it prepares.
        KanjicodeTool::SetUp();
        std::filesystem::create_directories(Path("site/sub"));
        std::filesystem::create_directories(Path("site/.git"));
        std::filesystem::create_directories(Path("outside"));
        File("site/a.html", kEuc);
        File("site/b.html", kUtf8);
        File("site/notes.txt", kEuc);
        // The tool reports this file as binary. It is left untouched in place, or written
        // unchanged to standard output.
        File("site/sub/c.bin", std::string("\x7F\x45LF\x02\x00", 6));
        File("site/sub/d.html", "x\xB4\xC1\n"); // left open by the tie-breaker too
        File("site/.git/e.html", kEuc);
        File("outside/f.html", kEuc);
        // The target is relative to site/sub. The link is skipped in a walk, but when named on the
        // command line it is followed and outside/f.html gets converted.
        std::filesystem::create_symlink("../../outside/f.html", Path("site/sub/link.html"));
        std::filesystem::create_symlink("../outside", Path("site/out"));
    }
    // Each file of the tree whose content is not what it was.
    std::vector<std::string> Changed() const {
        // Collects names in the order of the before array. Expected vectors must therefore list
        // site/a.html before site/notes.txt.
        std::vector<std::string> changed;
        // Each entry holds exactly what SetUp wrote. A test that converts a.html or notes.txt must
        // write kEuc back before its next run.
        const std::pair<const char*, std::string> before[] = {
            {"site/a.html", kEuc},
            {"site/b.html", kUtf8},
            {"site/notes.txt", kEuc},
            {"site/sub/d.html", "x\xB4\xC1\n"},
            {"site/.git/e.html", kEuc},
            {"outside/f.html", kEuc},
            {"site/sub/c.bin", std::string("\x7F\x45LF\x02\x00", 6)},
        };
        for (const auto& [name, content] : before)
            if (ReadFile(Path(name)) != content) changed.emplace_back(name);
        return changed;
    }
};

TEST_F(KanjicodeTree, DryRunSaysWhatWouldBeDoneAndChangesNothing) {
    const std::string site = Path("site");
    const Result r = RunTool({"-w", "-r", "--in-place", "--dry-run", "-P1", site});
    // Any undecided file makes the status 1, even when nothing failed.
    EXPECT_EQ(r.status, 1); // the undecided file
    EXPECT_EQ(r.out, site + "/a.html: EUC-JP, would be converted to UTF-8\n" + site +
                         "/b.html: already UTF-8, left as it is\n" + site +
                         "/notes.txt: EUC-JP, would be converted to UTF-8\n" + site +
                         "/sub/c.bin: binary, left untouched\n" + site +
                         "/sub/d.html: EUC-JP or Shift_JIS, not decided, left untouched\n");
    // Only the summary's tail is compared, because any per-file messages come before it on
    // standard error.
    EXPECT_TRUE(r.err.ends_with(
        "kanjicode: 5 files: 1 binary, 2 EUC-JP, 1 EUC-JP or Shift_JIS, 1 UTF-8; 2 to convert, 1 "
        "already UTF-8, 2 skipped (1 binary, 1 undecided), 0 failed; 2 symbolic links or special "
        "files not followed\n"))
        << r.err;
    EXPECT_EQ(Changed(), std::vector<std::string>{});
    // Nothing was made in the tree, not even for a moment's temporary.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(site),
                            std::filesystem::directory_iterator()),
              6);
}

// Runs workers in threads, which qemu-user does not run (the arm64 check leaves it out).
TEST_F(KanjicodeTree, InPlaceOnWorkersConvertsTheTreeAndNothingOutsideIt) {
    const std::string site = Path("site");
    // The same tree is run with one worker and with three. The output must be identical both
    // times, in file order.
    for (const char* jobs : {"-P1", "--jobs=3"}) {
        SCOPED_TRACE(jobs);
        // The previous iteration converted these two files, so they are reset to make the second
        // run convert them again.
        File("site/a.html", kEuc);
        File("site/notes.txt", kEuc);
        const Result r = RunTool({"-r", "-w", "--in-place", jobs, site});
        EXPECT_EQ(r.status, 1);
        // With --in-place nothing is written to standard output. Per-file notices and the summary
        // go to standard error.
        EXPECT_EQ(r.out, "");
        // In the files' order, the summary last; no progress bar in a pipe.
        EXPECT_EQ(r.err, "kanjicode: " + site +
                             "/sub/c.bin: binary, left untouched\nkanjicode: " + site +
                             "/sub/d.html: EUC-JP or Shift_JIS, not decided: left untouched "
                             "(--from names its code)\n"
                             "kanjicode: 5 files: 1 binary, 2 EUC-JP, 1 EUC-JP or Shift_JIS, 1 "
                             "UTF-8; 2 converted, 1 already UTF-8, 2 skipped (1 binary, 1 "
                             "undecided), 0 failed; 2 symbolic links or special files not "
                             "followed\n");
        // b.html is already UTF-8, c.bin is binary and d.html is undecided, so only these two
        // files differ from SetUp's contents.
        EXPECT_EQ(Changed(), (std::vector<std::string>{"site/a.html", "site/notes.txt"}));
        EXPECT_EQ(ReadFile(Path("site/a.html")), kUtf8);
    }
    // -q: no summary.
    const Result r = RunTool({"-r", "-w", "--in-place", "-q", site});
    // Only the absence of the summary is checked here. The files were already converted by the
    // loop, so what this run converts is not checked.
    EXPECT_EQ(r.err.find("files:"), std::string::npos) << r.err;
}

// On a terminal a bar is drawn while the files are done, and taken away before the summary.
TEST_F(KanjicodeTree, ProgressBarOnATerminalOnly) {
    testsupport::RunOptions terminal;
    // Makes the tool see a terminal on standard error, which is the one case where it draws the
    // bar.
    terminal.stderrTerminal = true;
    Result r = testsupport::RunProgram(
        KANJICODE_TOOL, {"-w", "-r", "--in-place", "-P1", Path("site")}, {}, terminal);
    EXPECT_NE(r.err.find("\rkanjicode: ["), std::string::npos) << r.err;
    // The bar ends at 5/5, then a carriage return and erase-line clear it before the summary is
    // printed on that same line.
    EXPECT_NE(r.err.find("] 5/5 files\r\x1B[Kkanjicode: 5 files: "), std::string::npos) << r.err;
    // The first run converted a.html; it is reset so the quiet run has work to do. That way a bar
    // would have had something to show.
    File("site/a.html", kEuc);
    r = testsupport::RunProgram(
        KANJICODE_TOOL, {"-w", "-r", "-q", "--in-place", "-P1", Path("site")}, {}, terminal);
    EXPECT_EQ(r.err.find("kanjicode: ["), std::string::npos) << r.err;
}

TEST_F(KanjicodeTree, GlobsChooseTheFiles) {
    const std::string site = Path("site");
    struct Case {
        std::vector<std::string> globs;
        std::vector<std::string> changed;
    };
    // Each case lists the files that should be converted. d.html stays undecided whatever matches
    // it, so it never shows up in changed.
    const Case cases[] = {
        {{"--include=*.html"}, {"site/a.html"}},
        {{"--include=*.txt", "--include=*.html"}, {"site/a.html", "site/notes.txt"}},
        {{"--exclude=a.*"}, {"site/notes.txt"}},
        {{"--exclude=sub", "--include=*.html"}, {"site/a.html"}},
        {{"--include=sub/*.html"}, {}}, // a path from the directory named: not a.html
        {{"--include=*.none"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.globs));
        // Both convertible files are reset before each case, so one case's result cannot carry
        // over into the next.
        File("site/a.html", kEuc);
        File("site/notes.txt", kEuc);
        std::vector<std::string> args = {"-w", "-r", "--in-place", "-q", "-P1"};
        args.insert(args.end(), c.globs.begin(), c.globs.end());
        args.push_back(site);
        RunTool(args);
        EXPECT_EQ(Changed(), c.changed);
    }
    // A hidden directory named is walked; a file named is taken whatever the globs.
    RunTool({"-w", "-r", "--in-place", "-q", "-P1", "--include=*.txt", Path("site/.git"),
             Path("site/sub/link.html")});
    // The named .git directory is walked, but --include=*.txt leaves e.html out, so it keeps its
    // EUC-JP bytes.
    EXPECT_EQ(ReadFile(Path("site/.git/e.html")), kEuc);
    // The link was named directly, so it was followed despite the glob, and its target outside the
    // tree was converted.
    EXPECT_EQ(ReadFile(Path("outside/f.html")), kUtf8);
}

TEST_F(KanjicodeTree, ToStandardOutputAndGuessInTheTreesOrder) {
    const std::string site = Path("site");
    Result r = RunTool({"-w", "-r", "--exclude=d.*", site});
    // d.html is excluded, so nothing is undecided. A binary file alone does not change the status
    // from 0.
    EXPECT_EQ(r.status, 0); // binary counted, as in place
    // The files' contents are written one after another in walk order: a.html, b.html and
    // notes.txt as UTF-8, then c.bin's bytes as they were.
    EXPECT_EQ(r.out, kUtf8 + kUtf8 + kUtf8 + std::string("\x7F\x45LF\x02\x00", 6));
    EXPECT_EQ(r.err, "kanjicode: " + site + "/sub/c.bin: binary, written unchanged\n" +
                         "kanjicode: 4 files: 1 binary, 2 EUC-JP, 1 UTF-8; 2 converted, 1 already "
                         "UTF-8, 1 skipped (1 binary, 0 undecided), 0 failed; 2 symbolic links or "
                         "special files not followed\n");
    // --exclude=sub drops c.bin and d.html, so exactly three lines are printed. b.html is
    // recognized as UTF-8 by the guess.
    r = RunTool({"--guess", "-r", "--exclude=sub", site});
    const std::string euc = ": 6 EUC-JP or Shift_JIS, read as EUC-JP (LF)\n";
    EXPECT_EQ(r.out, site + "/a.html" + euc + site + "/b.html: 7 UTF-8 (LF)\n" + site +
                         "/notes.txt" + euc);
}

TEST_F(KanjicodeTree, AnUnreadableDirectoryFailsAndTheRestGoesOn) {
    // Mode 0 would not stop a process running as root, so the failure could not happen and the
    // test is skipped.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any directory";
    const std::string site = Path("site");
    ::chmod(Path("site/sub").c_str(), 0);
    const Result r = RunTool({"-w", "-r", "--in-place", "-P1", site});
    ::chmod(Path("site/sub").c_str(), 0755);
    // An unreadable directory counts as a failure and gives status 2. The walk still converts the
    // files that can be reached.
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.starts_with("kanjicode: cannot read the directory '" + site +
                                  "/sub': Permission denied\n"))
        << r.err;
    EXPECT_NE(r.err.find("1 failed"), std::string::npos) << r.err;
    EXPECT_EQ(Changed(), (std::vector<std::string>{"site/a.html", "site/notes.txt"}));
}

TEST_F(KanjicodeTree, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Options used without the option they depend on, a worker count outside 1 to 9999, and -r
    // given no operand.
    const Case cases[] = {
        {{"-w", "--dry-run", "a"}, "kanjicode: '--dry-run' goes with --in-place"},
        {{"-w", "--include=*.html", "a"}, "kanjicode: '--include' goes with -r"},
        {{"-w", "-r", "--in-place", "-P", "0", "a"},
         "kanjicode: '0' for -P is not a number of workers (1 to 9999)"},
        {{"-w", "-r", "--jobs=x", "a"},
         "kanjicode: 'x' for --jobs is not a number of workers (1 to 9999)"},
        {{"-w", "-r"}, "kanjicode: '-r' needs FILEs or directories named"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = RunTool(c.args);
        EXPECT_EQ(r.status, 2);
        // Each usage error prints one line plus the help hint and exits with status 2.
        EXPECT_EQ(r.err, c.message + "\nTry 'kanjicode --help'.\n");
    }
}

} // namespace
