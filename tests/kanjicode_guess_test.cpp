#include "encoding/kanjicode.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

namespace {

using kanjicode::GuessKanjiCode;
using testsupport::Bytes;
using testsupport::Hex;

constexpr int ESC = 0x1B;

struct GuessCase {
    const char* what;
    std::string text;
    int code;
};

void ExpectGuesses(const std::vector<GuessCase>& cases) {
    for (const GuessCase& c : cases)
        EXPECT_EQ(GuessKanjiCode(c.text), c.code) << c.what << ": " << Hex(c.text);
}

TEST(GuessKanjiCode, LastByteIsNeverLookedAt) {
    ExpectGuesses({
        {"empty", "", 0},
        {"one byte", "a", 0},
        {"one binary byte", Bytes({0x05}), 0},
        {"one lead byte", Bytes({0x81}), 0},
        {"0xFF as the last byte", Bytes({'a', 'b', 'c', 0xFF}), 0},
        {"Shift_JIS lead as the last byte", Bytes({'a', 'b', 0x8A}), 0},
        {"ESC as the last byte", Bytes({'a', ESC}), 0},
    });
}

TEST(GuessKanjiCode, Binary) {
    std::string late(700, 'a');
    late[599] = 0x05; // position 600: past the pre-scan, found by the main scan
    std::string decidedFirst = Bytes({0x81, 0x40, 0x05, 'a'});
    ExpectGuesses({
        {"0x05 at position 600", late, 1},
        {"0x00 early", Bytes({'a', 0x00, 'b'}), 1},
        {"0x07", Bytes({0x07, 'a'}), 1},
        {"0x08 is text", Bytes({0x08, 'a'}), 0},
        {"0xFF not last", Bytes({0xFF, 'a'}), 1},
        {"pre-scan wins over a Shift_JIS pair before it", decidedFirst, 1},
    });
    // The pre-scan's reach is the module variable.
    const struct {
        std::int32_t limit;
        std::string text;
        int code;
    } limits[] = {
        {2, decidedFirst, 5},
        {0, Bytes({'a', 0x05, 'b'}), 1},
        {-7, Bytes({'a', 0x05, 'b'}), 1},
    };
    for (const auto& l : limits) {
        const testsupport::ScopedValue<std::int32_t> scanLimit(kanjicode::BinaryScanLimit, l.limit);
        EXPECT_EQ(GuessKanjiCode(l.text), l.code) << "BinaryScanLimit " << l.limit;
    }
}

TEST(GuessKanjiCode, Escapes) {
    ExpectGuesses({
        {"kanji shift", Bytes({ESC, '$', 'B'}), 2},
        {"old kanji shift", Bytes({ESC, '$', '@'}), 3},
        {"shift after text", Bytes({'a', 'b', ESC, '$', 'B', 'c', 'd'}), 2},
        {"first shift decides", Bytes({ESC, '$', '@', ESC, '$', 'B'}), 3},
        {"Shift_JIS lead before the shift", Bytes({0x81, 0x40, ESC, '$', 'B'}), 5},
        {"ESC consumes the next ESC", Bytes({ESC, ESC, '$', 'B'}), 0},
        {"ESC ( B sets nothing", Bytes({ESC, '(', 'B', 'a'}), 0},
        {"ESC K sets nothing", Bytes({ESC, 'K', 'a'}), 0},
        {"ESC $ as the last two bytes", Bytes({'a', ESC, '$'}), 0},
        {"ESC $ then another byte", Bytes({ESC, '$', 'A', 'a'}), 0},
    });
}

TEST(GuessKanjiCode, EightBitRules) {
    ExpectGuesses({
        // Shift_JIS-only lead bytes
        {"0x81", Bytes({0x81, 0x40, 'a'}), 5},
        {"0x8D", Bytes({0x8D, 0x40}), 5},
        {"0x8F", Bytes({0x8F, 0xA1}), 5},
        {"0x9F", Bytes({0x9F, 0x40}), 5},
        {"0x80 and 0xA0 decide nothing", Bytes({0x80, 0xA0, 0x80, 'a'}), 0},
        // SS2
        {"SS2 kana", Bytes({0x8E, 0xB1}), 6},
        {"SS2 then 0x40", Bytes({0x8E, 0x40}), 5},
        {"SS2 then 0xA0", Bytes({0x8E, 0xA0}), 5},
        {"SS2 then 0xFC", Bytes({0x8E, 0xFC}), 5},
        {"SS2 then 0x7F", Bytes({0x8E, 0x7F}), 0},
        {"SS2 then 0xFD", Bytes({0x8E, 0xFD}), 0},
        // leads 0xA1-0xDF
        {"EUC hiragana", Bytes({0xA4, 0xA2}), 6},
        {"then an EUC-only trail", Bytes({0xA4, 0xA2, 'a', 0xF0, 0xA1}), 4},
        {"then a Shift_JIS lead", Bytes({0xA4, 0xA2, 'a', 'b', 'c', 0x8A, 0xBF}), 5},
        {"trail 0xF0", Bytes({0xA1, 0xF0}), 4},
        {"trail 0xFE", Bytes({0xA1, 0xFE}), 4},
        {"trail 0x9F", Bytes({0xA1, 0x9F}), 5},
        {"trail 0xA0", Bytes({0xA1, 0xA0}), 0},
        {"kana then CR LF", Bytes({0xA4, 0x0D, 0x0A}), 5},
        // leads 0xF0-0xFE and 0xE0-0xEF
        {"0xF0 lead", Bytes({0xF0, 'a'}), 4},
        {"0xFE lead", Bytes({0xFE, 0xA1}), 4},
        {"0xE0 0x40", Bytes({0xE0, 0x40}), 5},
        {"0xE0 0xA0", Bytes({0xE0, 0xA0}), 5},
        {"0xEF 0xFD", Bytes({0xEF, 0xFD}), 4},
        {"0xE0 0xA1", Bytes({0xE0, 0xA1}), 6},
        {"0xE0 0xFC", Bytes({0xE0, 0xFC}), 6},
        {"0xE0 0x7F", Bytes({0xE0, 0x7F}), 0},
        {"0xE0 0xFF", Bytes({0xE0, 0xFF}), 0},
    });
}

TEST(GuessKanjiCode, LookAhead) {
    ExpectGuesses({
        {"0x9C is a Shift_JIS lead", Bytes({0xA4, 0xE0, 0x9C, 0x40}), 5},
        {"0x9D is not", Bytes({0xA4, 0xE0, 0x9D, 0x40}), 6},
        {"0x9F is not", Bytes({0xA4, 0xE0, 0x9F, 0x40}), 6},
        {"0x8E is not", Bytes({0xA4, 0xE0, 0x8E, 0x40}), 6},
        {"0xFD is EUC", Bytes({0xA4, 0xE0, 0xFD, 0x40}), 4},
        {"sees the last byte", Bytes({0xA4, 0xE0, 0x41, 0x42, 0x81}), 5},
        {"sees a last 0xFE", Bytes({0xA4, 0xE0, 0x41, 0xFE}), 4},
        {"runs off the end", Bytes({0xA4, 0xE0, 0x41}), 6},
        {"passes over the ESC it stops at", Bytes({0xA4, 0xE0, ESC, '$', 'B'}), 6},
        {"passes over the space, then 0x8A", Bytes({0xA4, 0xE0, 0x20, 0x8A, 0xBF}), 5},
        {"stops at a control byte", Bytes({0xA4, 0xE0, 0x0D, 0x81, 0x40}), 5},
    });
}

// The plain-text skip works in blocks: a deciding byte must be found wherever it falls,
// and the last byte must stay unseen whatever the length.
TEST(GuessKanjiCode, DecidingByteAtEveryOffset) {
    for (std::size_t at = 0; at < 200; ++at) {
        std::string text(at, 'x');
        EXPECT_EQ(GuessKanjiCode(text + Bytes({0x81, 0x40})), 5) << at;
        EXPECT_EQ(GuessKanjiCode(text + Bytes({ESC, '$', 'B'})), 2) << at;
        EXPECT_EQ(GuessKanjiCode(text + Bytes({0xF0})), 0) << at;
        std::string binary = std::string(600 + at, 'x') + Bytes({0x01, 'x'});
        EXPECT_EQ(GuessKanjiCode(binary), 1) << at;
        EXPECT_EQ(GuessKanjiCode(std::string(600 + at, 'x') + Bytes({0x01})), 0) << at;
    }
}

} // namespace
