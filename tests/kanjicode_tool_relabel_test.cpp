// kanjicode --relabel: each form of charset declaration rewritten to name the output code.
#include "tests/kanjicode_tool_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using kanjicodetooltest::KanjicodeTool;
using kanjicodetooltest::ReadFile;
using kanjicodetooltest::Result;
using kanjicodetooltest::RunTool;

// トップ in EUC-JP and in UTF-8.
const std::string kEuc = "\xA5\xC8\xA5\xC3\xA5\xD7\n";
const std::string kUtf8 = "トップ\n";

TEST_F(KanjicodeTool, RelabelRewritesEachDeclarationForm) {
    struct Case {
        std::string option, before, after;
    };
    const Case cases[] = {
        // each form, in any case, quoted or not
        {"-w", "<meta charset=\"EUC-JP\">", "<meta charset=\"UTF-8\">"},
        {"-w", "<META CHARSET=euc-jp>", "<META CHARSET=UTF-8>"},
        {"-w", "<meta charset = 'x-euc-jp' />", "<meta charset = 'UTF-8' />"},
        {"-w", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\">",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"},
        {"-s", "<meta http-equiv=Content-Type content='text/html;charset=euc-jp'>",
         "<meta http-equiv=Content-Type content='text/html;charset=Shift_JIS'>"},
        {"-j", "<?xml version=\"1.0\" encoding=\"EUC-JP\"?>\n<p>",
         "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?>\n<p>"},
        {"--to=euc-web", "<?xml version='1.0' encoding='UTF-8'?><meta charset=utf-8>",
         "<?xml version='1.0' encoding='EUC-JP'?><meta charset=EUC-JP>"},
        // several declarations, white space before the page
        {"-w", "\r\n <html><meta charset=EUC-JP><meta charset=EUC-JP>",
         "\r\n <html><meta charset=UTF-8><meta charset=UTF-8>"},
        // left as they are: no declaration, a text that is no page, no value
        {"-w", "<p>charset=EUC-JP", "<p>charset=EUC-JP"},
        {"-w", "text <meta charset=EUC-JP>", "text <meta charset=EUC-JP>"},
        {"-w", "<meta charset>", "<meta charset>"},
        {"-w", "<meta name=x content=charset>", "<meta name=x content=charset>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option + " on " + c.before);
        const bool toUtf8 = c.option == "-w";
        const std::string text = toUtf8 || c.option == "-s" || c.option == "-j" ? kEuc : kUtf8;
        const Result r = RunTool({c.option, "--relabel"}, c.before + text);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const std::string converted = RunTool({c.option}, c.before + text).out;
        // The declaration is ASCII, written as it is before the text in every code.
        EXPECT_EQ(r.out, c.after + converted.substr(c.before.size()));
    }
}

TEST_F(KanjicodeTool, RelabelReadsTheFirst1024BytesAndUtf16) {
    // A declaration past the first 1024 bytes is not the page's.
    const std::string late = std::string(1030, ' ') + "<meta charset=EUC-JP>";
    Result r = RunTool({"-w", "--relabel"}, "<p>" + late + kEuc);
    EXPECT_EQ(r.out, "<p>" + late + kUtf8);
    // UTF-16 is declared in its own characters.
    r = RunTool({"--to=utf16be", "--relabel"}, "<meta charset=EUC-JP>" + kEuc);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, RunTool({"--to=utf16be"}, "<meta charset=UTF-16>" + kUtf8).out);
    // A page in the output code under a stale label is rewritten in place; once right,
    // it is left alone.
    const std::string page = File("page.html", "<meta charset=EUC-JP>" + kUtf8);
    r = RunTool({"-w", "--relabel", "--in-place", page});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(page), "<meta charset=UTF-8>" + kUtf8);
    r = RunTool({"-w", "--relabel", "--in-place", "--dry-run", page});
    EXPECT_EQ(r.out, page + ": already UTF-8, left as it is\n");
    // A page of ASCII only is relabelled too, and its line ends rewritten, in place; one
    // left undecided is not converted, and so keeps its label.
    const std::string ascii = File("ascii.html", "<meta charset=EUC-JP>\nplain\n");
    r = RunTool({"-w", "--relabel", "--eol=crlf", "--in-place", ascii});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(ascii), "<meta charset=UTF-8>\r\nplain\r\n");
    r = RunTool({"-w", "--relabel"}, "<meta charset=EUC-JP>x\xB4\xC1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "<meta charset=EUC-JP>x\xB4\xC1\n");
    // --guess writes nothing to relabel.
    r = RunTool({"--guess", "--relabel"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kanjicode: '--relabel' conflicts with '--guess'\nTry 'kanjicode --help'.\n");
}

} // namespace
