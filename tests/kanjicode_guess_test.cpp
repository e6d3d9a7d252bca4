#include "encoding/kanjicode.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

namespace {

using namespace kanjicode;
using testsupport::Bytes;
using testsupport::Hex;

constexpr int ESC = 0x1B;

// The hand-checked guesses are the worked examples in kanjicode_reference_test.cpp,
// run on the unit and on the reference alike.

// Up to the limit a binary byte decides before anything else; past it, only where the
// main scan meets it.
TEST(GuessKanjiCode, PreScanReachIsTheModuleVariable) {
    const struct {
        std::int32_t limit;
        std::string text;
        int code;
    } cases[] = {
        {2, Bytes({0x81, 0x40, 0x05, 'a'}), jcSjis},
        {0, Bytes({'a', 0x05, 'b'}), jcBinary},
        {-7, Bytes({'a', 0x05, 'b'}), jcBinary},
    };
    for (const auto& c : cases) {
        const testsupport::ScopedValue<std::int32_t> scanLimit(kanjicode::BinaryScanLimit, c.limit);
        EXPECT_EQ(GuessKanjiCode(c.text), c.code)
            << "BinaryScanLimit " << c.limit << ": " << Hex(c.text);
    }
}

// The plain-text skip works in blocks: a deciding byte must be found wherever it falls,
// and the last byte must stay unseen whatever the length.
TEST(GuessKanjiCode, DecidingByteAtEveryOffset) {
    for (std::size_t at = 0; at < 200; ++at) {
        std::string text(at, 'x');
        EXPECT_EQ(GuessKanjiCode(text + Bytes({0x81, 0x40})), jcSjis) << at;
        EXPECT_EQ(GuessKanjiCode(text + Bytes({ESC, '$', 'B'})), jcJis) << at;
        EXPECT_EQ(GuessKanjiCode(text + Bytes({0xF0})), jcAscii) << at;
        std::string binary = std::string(600 + at, 'x') + Bytes({0x01, 'x'});
        EXPECT_EQ(GuessKanjiCode(binary), jcBinary) << at;
        EXPECT_EQ(GuessKanjiCode(std::string(600 + at, 'x') + Bytes({0x01})), jcAscii) << at;
    }
}

} // namespace
