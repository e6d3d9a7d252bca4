// Invalid UTF-8 replaced by U+FFFD, held against Python's codecs ('replace', which reads
// each maximal part of a sequence as the Encoding Standard's UTF-8 decoder does): alone,
// inside long text at every step boundary of the validation paths, and in pieces.
#include "encoding/unicode.h"
#include "tests/support/run_program.h"
#include "tests/support/simd_tiers.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace kanjicode;
using testsupport::Hex;

// What Python makes of each text: the replaced text, how many it replaced and where the
// first was.
struct Oracle {
    std::string text;
    InvalidUtf8 invalid;
};

std::vector<Oracle> AskPython(const std::vector<std::string>& texts) {
    static constexpr const char* kScript = R"(
import codecs, sys
starts = []
def replace(e):
    starts.append(e.start)
    return ('\ufffd', e.end)
codecs.register_error('noted', replace)
for line in sys.stdin:
    starts.clear()
    out = bytes.fromhex(line.strip()).decode('utf-8', 'noted').encode('utf-8')
    print(out.hex(), len(starts), starts[0] if starts else 0)
)";
    std::string input;
    for (const std::string& t : texts)
        input += Hex(t) + "\n";
    const testsupport::ProgramResult r =
        testsupport::RunProgram("/usr/bin/python3", {"-c", kScript}, input);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<Oracle> answers;
    std::istringstream lines(r.out);
    for (std::string hex; lines >> hex;) {
        Oracle o;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            o.text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        lines >> o.invalid.count >> o.invalid.firstAt;
        answers.push_back(o);
    }
    EXPECT_EQ(answers.size(), texts.size());
    return answers;
}

// Every invalid form, and valid ones beside them.
const std::vector<std::string> kSequences = {
    "\xC0\xAF",                 // overlong '/'
    "\xE0\x80\xAF",             // overlong, three bytes
    "\xF0\x80\x80\xAF",         // overlong, four bytes
    "\xC1\xBF",                 // no lead at all
    "\xED\xA0\x80",             // a high surrogate
    "\xED\xBF\xBF",             // a low surrogate
    "\xED\xA0\x80\xED\xB0\x80", // a surrogate pair, as CESU-8 writes it
    "\xF4\x90\x80\x80",         // past U+10FFFF
    "\xF5\x80\x80\x80",         // a lead past U+10FFFF
    "\xF8\x88\x80\x80\x80",     // a five-byte form
    "\xFC\x84\x80\x80\x80\x80", // a six-byte form
    "\xFE\xFF",                 // never in UTF-8
    "\x80",                     // a lone continuation
    "\xBF\x80\xBF",             // several
    "\xE6\x97",                 // cut: 日 without its last byte
    "\xF0\x9F\x98",             // cut: 😀 without its last byte
    "\xE6\x97<",                // cut before markup
    "\xE6\x97\xE6\x97\xA5",     // cut before a whole character
    "\xC3",                     // cut: é without its continuation
    "\xF4\x8F\xBF\xBF",         // valid: U+10FFFF
    "\xEF\xBF\xBD",             // valid: U+FFFD itself
    "日本語",                   // valid
};

class EachPath : public testsupport::EachSimdTier {};

void ExpectRepaired(const std::string& text, const Oracle& want) {
    const RepairedUtf8 r = RepairUtf8(text);
    ASSERT_EQ(Hex(r.text), Hex(want.text)) << Hex(text.substr(0, 80));
    ASSERT_EQ(r.invalid, want.invalid) << Hex(text.substr(0, 80));
    ASSERT_EQ(FindInvalidUtf8(text), want.invalid);
    ASSERT_EQ(ToUtf8(text, jcUtf8), want.text);
    ASSERT_TRUE(IsUtf8(r.text));
}

TEST_P(EachPath, EachSequenceAloneAndBetweenText) {
    std::vector<std::string> texts;
    for (const std::string& s : kSequences)
        for (const char* around : {"", "a", "あ"})
            texts.push_back(around + s + around);
    const std::vector<Oracle> want = AskPython(texts);
    ASSERT_EQ(want.size(), texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k)
        ExpectRepaired(texts[k], want[k]);
}

// Inside valid Japanese text, at and around each boundary of the 16-, 32- and 64-byte
// steps and of the repair's blocks, and cut at the end of a long text.
TEST_P(EachPath, EachSequenceAtEveryStepBoundary) {
    std::string japanese;
    while (japanese.size() < 33000)
        japanese += "日本語のテキスト、abc。";
    std::vector<std::string> texts;
    const std::vector<std::size_t> places = {0,   1,     15,    16,    31,    32,    33,
                                             62,  63,    64,    65,    95,    96,    127,
                                             128, 16381, 16382, 16383, 16384, 16385, 32768};
    for (const std::string& s : kSequences)
        for (const std::size_t at : places) {
            std::string t = japanese;
            t.insert(at, s);
            texts.push_back(t);
            texts.push_back(japanese.substr(0, at) + s); // at the very end
        }
    const std::vector<Oracle> want = AskPython(texts);
    ASSERT_EQ(want.size(), texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k)
        ExpectRepaired(texts[k], want[k]);
}

INSTANTIATE_EACH_SIMD_TIER(EachPath);

// In pieces of every size up to a sequence's length and beyond, as whole.
TEST(Utf8Repairer, PiecesGiveWhatTheWholeGives) {
    std::string text;
    for (const std::string& s : kSequences)
        text += s + "x" + s + "漢";
    const RepairedUtf8 whole = RepairUtf8(text);
    for (const std::size_t size : {1u, 2u, 3u, 4u, 5u, 7u, 64u, 1000u}) {
        Utf8Repairer repair;
        std::string out;
        for (std::size_t at = 0; at < text.size(); at += size)
            out += repair.Put(std::string_view(text).substr(at, size));
        out += repair.Finish();
        EXPECT_EQ(Hex(out), Hex(whole.text)) << size;
        EXPECT_EQ(repair.Invalid(), whole.invalid) << size;
    }
    Utf8Repairer repair;
    EXPECT_EQ(repair.Put("\xE6\x97"), "");
    EXPECT_EQ(repair.Finish(), "\uFFFD");
    EXPECT_EQ(InvalidUtf8Note(repair.Invalid()),
              "1 invalid UTF-8 sequence replaced by U+FFFD, the first at byte 0");
    EXPECT_EQ(InvalidUtf8Note({2, 7}),
              "2 invalid UTF-8 sequences replaced by U+FFFD, the first at byte 7");
}

} // namespace
