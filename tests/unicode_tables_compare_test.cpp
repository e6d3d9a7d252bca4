// The check of the committed Unicode tables: the same bytes pass, and any difference
// fails naming the cells, the tables or the line where it lies.
#include "tests/support/run_program.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using testsupport::TempDir;

// Two tables in the generator's shapes: flat, and in rows.
const std::string kTables = "// Generated.\n"
                            "const std::uint16_t kFlat[4] = {\n"
                            "    0x1, 0x2, 0x3, 0x4,\n"
                            "};\n\n"
                            "const std::uint16_t kRows[][2] = {\n"
                            "    {\n"
                            "    0x1, 0x2,\n"
                            "    }, {\n"
                            "    0x3, 0x4,\n"
                            "    }\n"
                            "};\n";

// Replaces only the first match of from, so each case alters one spot of kTables; if from is
// absent, the test fails with from as the message.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// One run of the comparer. fresh defaults to kTables, so most cases change only the committed
// side. status is the exit code wanted, and each string in named must appear somewhere in stderr.
struct Case {
    const char* what;
    std::string committed;
    int status;
    std::vector<std::string> named; // each in the message
    std::string fresh = kTables;
};

TEST(UnicodeTablesCompare, NamesWhatDiffers) {
    // many and manyChanged are 30-cell tables, all zeros and all ones, so every cell differs. The
    // expected message names kMany[0x13], the twentieth cell, and then sums up the rest: 30 − 20 =
    // 10 more.
    std::string many = "const std::uint16_t kMany[30] = {\n";
    std::string manyChanged = many;
    for (int i = 0; i < 30; ++i) {
        many += " 0x0,";
        manyChanged += " 0x1,";
    }
    many += "\n};\n";
    manyChanged += "\n};\n";
    // The first match of "0x3, 0x4,\n};" lies only in kFlat, where 0x3 is cell 0x2, and the first
    // match of "0x3, 0x4,\n    }" lies only in kRows row 1. Renaming kRows yields two messages,
    // one for each side. Equal values under another comment still fail, reported by line.
    const std::vector<Case> cases = {
        {"the same bytes", kTables, 0, {}},
        {"a flat cell",
         Replaced(kTables, "0x3, 0x4,\n};", "0x9, 0x4,\n};"),
         1,
         {"(1 cell differs)", "kFlat[0x2]: committed 0x9, iconv gives 0x3"}},
        {"a cell of a row",
         Replaced(kTables, "0x3, 0x4,\n    }", "0x3, 0x7,\n    }"),
         1,
         {"kRows[1][0x1]: committed 0x7, iconv gives 0x4"}},
        {"a table short of a cell",
         Replaced(kTables, "0x3, 0x4,\n};", "0x3,\n};"),
         1,
         {"kFlat[0x3]: committed (none), iconv gives 0x4"}},
        {"a table no longer generated",
         kTables + "const std::uint8_t kOld[1] = {\n 0x0,\n};\n",
         1,
         {"kOld: committed, but no longer generated"}},
        {"a table not yet committed",
         Replaced(kTables, "kRows", "kOther"),
         1,
         {"kRows: not in the committed file", "kOther: committed, but no longer generated"}},
        {"the same values, another comment",
         Replaced(kTables, "// Generated.", "// Edited."),
         1,
         {"the files differ from line 1"}},
        {"more cells than are named",
         manyChanged,
         1,
         {"(30 cells differ)", "kMany[0x13]: committed 0x1, iconv gives 0x0",
          "10 more cells differ"},
         many},
    };
    // Each case gets its own temporary directory. The comparer takes the committed file first and
    // the fresh one second.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        const std::string fresh = dir.Write("fresh.cpp", c.fresh);
        const std::string committed = dir.Write("committed.cpp", c.committed);
        const testsupport::ProgramResult r =
            testsupport::RunProgram(UNICODE_TABLES_COMPARE, {committed, fresh});
        EXPECT_EQ(r.status, c.status) << r.err;
        for (const std::string& name : c.named)
            EXPECT_NE(r.err.find(name), std::string::npos) << name << "\n" << r.err;
        // A passing run must stay silent on stderr. Any failing run must mention "./torvane
        // tables".
        if (c.status == 0) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find("./torvane tables"), std::string::npos) << r.err;
        }
    }
}

// An unreadable committed file exits with 2, apart from the 1 for a difference, and says "cannot
// read".
TEST(UnicodeTablesCompare, UnreadableFileIsAnError) {
    const TempDir dir;
    const std::string fresh = dir.Write("fresh.cpp", kTables);
    const testsupport::ProgramResult r = testsupport::RunProgram(
        UNICODE_TABLES_COMPARE, {(dir.Path() / "missing.cpp").string(), fresh});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;
}

} // namespace
