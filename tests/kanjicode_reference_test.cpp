// The kanji code unit against the plain reference in tests/support: both against the
// hand-checked worked examples, then each against the other, byte for byte. The unit's
// fast paths work on 16-byte blocks, so besides random bytes the inputs are pages with
// long runs of kanji, kana and ASCII, broken at odd places.
#include "encoding/kanjicode.h"
#include "encoding/kanjicode_blocks.h"
#include "encoding/simd_dispatch.h"
#include "tests/support/kanjicode_reference.h"
#include "tests/support/simd_tiers.h"
#include "tests/support/testsupport.h"

#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

using testsupport::Bytes;
using testsupport::Hex;

struct ConverterPair {
    const char* name;
    kanjicode::Converter unit;
    kanjicode::Converter reference;
};

const ConverterPair kConverters[] = {
    {"JisToEuc", kanjicode::JisToEuc, reference::JisToEuc},
    {"EucToJis", kanjicode::EucToJis, reference::EucToJis},
    {"JisToSjis", kanjicode::JisToSjis, reference::JisToSjis},
    {"EucToSjis", kanjicode::EucToSjis, reference::EucToSjis},
    {"SjisToJis", kanjicode::SjisToJis, reference::SjisToJis},
    {"SjisToEuc", kanjicode::SjisToEuc, reference::SjisToEuc},
};

// Strings up to this length also have the kana folders checked at every position.
constexpr std::size_t kFolderCheckLength = 300;

std::string Mismatch(std::string_view what, std::string_view in, std::string_view want,
                     std::string_view got) {
    return std::string(what) + "\n input    " + Hex(in) + "\n expected " + Hex(want) +
           "\n got      " + Hex(got);
}

std::string PairHex(kanjicode::BytePair p, std::size_t pos) {
    return Hex(Bytes({p.first, p.second})) + " pos " + std::to_string(pos);
}

void CheckFolders(std::string_view text) {
    using Folder = kanjicode::BytePair (*)(std::string_view, std::size_t&);
    const struct {
        const char* name;
        Folder unit;
        Folder reference;
    } folders[] = {
        {"SjisKanaToJis", kanjicode::SjisKanaToJis, reference::SjisKanaToJis},
        {"EucKanaToJis", kanjicode::EucKanaToJis, reference::EucKanaToJis},
    };
    for (const auto& f : folders) {
        for (std::size_t start = 0; start <= text.size() + 1; ++start) {
            std::size_t wantPos = start, gotPos = start;
            const kanjicode::BytePair want = f.reference(text, wantPos);
            const kanjicode::BytePair got = f.unit(text, gotPos);
            ASSERT_TRUE(got == want && gotPos == wantPos)
                << f.name << " at " << start << "\n input    " << Hex(text) << "\n expected "
                << PairHex(want, wantPos) << "\n got      " << PairHex(got, gotPos);
        }
    }
}

// Everything the unit offers, on one input.
void CheckAll(std::string_view text) {
    const int guess = reference::GuessKanjiCode(text);
    ASSERT_EQ(kanjicode::GuessKanjiCode(text), guess) << "GuessKanjiCode of " << Hex(text);
    for (const ConverterPair& c : kConverters) {
        const std::string want = c.reference(text);
        const std::string got = c.unit(text);
        ASSERT_TRUE(got == want) << Mismatch(c.name, text, want, got);
    }
    // Every code as a target, and one past either end: targets that name no code.
    for (int target = kanjicode::jcAscii - 1; target <= kanjicode::jcEucOrSjis + 1; ++target) {
        const std::string want = reference::ConvertKanjiCode(text, target);
        const std::string got = kanjicode::ConvertKanjiCode(text, target);
        ASSERT_TRUE(got == want) << Mismatch("ConvertKanjiCode to " + std::to_string(target) +
                                                 " (guessed " + std::to_string(guess) + ")",
                                             text, want, got);
        const kanjicode::Converter convert = kanjicode::ConverterFor(guess, target);
        const std::string viaFor = convert ? convert(text) : std::string(text);
        ASSERT_TRUE(viaFor == want) << Mismatch("ConverterFor(" + std::to_string(guess) + ", " +
                                                    std::to_string(target) + ")",
                                                text, want, viaFor);
    }
    const std::string want = reference::ConvertKanjiCode(text, kanjicode::jcSjis);
    const std::string over = kanjicode::ConvertToSjis(std::string(text));
    ASSERT_TRUE(over == want) << Mismatch("ConvertToSjis", text, want, over);
    if (text.size() <= kFolderCheckLength) {
        ASSERT_NO_FATAL_FAILURE(CheckFolders(text));
    }
}

int Pick(std::mt19937& rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

std::size_t PickSize(std::mt19937& rng, std::size_t lo, std::size_t hi) {
    return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
}

std::string RandomBytes(std::mt19937& rng, std::size_t n, int lo, int hi) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>(Pick(rng, lo, hi)));
    return s;
}

constexpr int kBinaryBytes[] = {0x00, 0x01, 0x05, 0x07, 0xFF};

// Bytes and short sequences on the edges of what the guess and the converters tell
// apart: ASCII, line ends, the escapes, SS2 and the sound marks, the edges of the lead
// and trail ranges, binary bytes.
const std::vector<std::string> kTokens = [] {
    std::vector<std::string> tokens;
    constexpr int kSingles[] = {0x61, 0x5A, 0x30, 0x20, 0x3C, 0x0D, 0x0A, 0x1B, 0x24, 0x28,
                                0x42, 0x40, 0x4A, 0x8E, 0xDE, 0xDF, 0x80, 0xA0, 0xA1, 0xB6,
                                0xCA, 0xE0, 0xEF, 0xF0, 0xFD, 0xFE, 0xFF, 0x81, 0x9C, 0x9F,
                                0x00, 0x05, 0x40, 0x7F, 0xB3, 0xA4, 0xC1};
    for (const int b : kSingles)
        tokens.push_back(std::string(1, static_cast<char>(b)));
    for (const char* t : {"\x1B$B", "\x1B$@", "\x1B(J", "\x1B(B", "\x1B(I", "\r\n", "\x8E\xDE",
                          "\x8E\xDF", "\x8E\xB6", "\xA4\xA2", "\x8A\xBF"})
        tokens.push_back(t);
    return tokens;
}();

const std::vector<char> kSingleBytes = [] {
    std::vector<char> bytes;
    for (const std::string& t : kTokens)
        if (t.size() == 1) bytes.push_back(t[0]);
    return bytes;
}();

// A string of runs, each drawn from one to three tokens of a sub-alphabet chosen
// for the whole string, so that some strings are all ASCII, some all 8-bit, some
// free of binary bytes.
std::string Biased(std::mt19937& rng, std::size_t n) {
    const int keep = Pick(rng, 1, 9); // out of 10
    std::vector<const std::string*> sub;
    for (const std::string& t : kTokens)
        if (Pick(rng, 0, 9) < keep) sub.push_back(&t);
    if (sub.empty()) sub.push_back(&kTokens.front());
    const int last = static_cast<int>(sub.size()) - 1;
    std::string s;
    while (s.size() < n) {
        const std::string* run[3] = {sub[static_cast<std::size_t>(Pick(rng, 0, last))],
                                     sub[static_cast<std::size_t>(Pick(rng, 0, last))],
                                     sub[static_cast<std::size_t>(Pick(rng, 0, last))]};
        const int width = Pick(rng, 0, 2);
        for (int k = Pick(rng, 1, 40); k > 0 && s.size() < n; --k)
            s += *run[Pick(rng, 0, width)];
    }
    s.resize(n);
    return s;
}

TEST(AgainstReference, TablesAndPairArithmetic) {
    for (std::size_t k = 0; k < 0x80; ++k)
        ASSERT_EQ(kanjicode::KanaToJisTable[k], reference::KanaToJisTable[k]) << "index " << k;
    for (int a = 0; a <= 0xFF; ++a) {
        for (int b = 0; b <= 0xFF; ++b) {
            const auto x = static_cast<std::uint8_t>(a), y = static_cast<std::uint8_t>(b);
            ASSERT_TRUE(kanjicode::JisPairToSjis(x, y) == reference::JisPairToSjis(x, y))
                << "JisPairToSjis " << Hex(Bytes({a, b}));
            ASSERT_TRUE(kanjicode::SjisPairToJis(x, y) == reference::SjisPairToJis(x, y))
                << "SjisPairToJis " << Hex(Bytes({a, b}));
        }
    }
}

// What a worked example runs, on the unit and on the reference alike. The converters
// come in the order of kConverters.
enum class Fn { Guess, JisToEuc, EucToJis, JisToSjis, EucToSjis, SjisToJis, SjisToEuc };

struct Example {
    Fn fn;
    std::string in;
    std::variant<int, std::string> out; // the code for Guess, the bytes for a converter
};

// Small inputs and their results, each checked by hand, one row each.
std::vector<Example> WorkedExamples() {
    using enum Fn;
    using kanjicode::jcAscii, kanjicode::jcBinary, kanjicode::jcJis, kanjicode::jcJisOld,
        kanjicode::jcEuc, kanjicode::jcSjis, kanjicode::jcEucOrSjis;
    constexpr int ESC = 0x1B;
    return {
        // guess: the last byte is never looked at
        {Guess, "", jcAscii},
        {Guess, "a", jcAscii},
        {Guess, Bytes({0x05}), jcAscii},
        {Guess, Bytes({0x81}), jcAscii},
        {Guess, Bytes({'a', 'b', 'c', 0xFF}), jcAscii},
        {Guess, Bytes({'a', 'b', 0x8A}), jcAscii},
        {Guess, Bytes({'a', ESC}), jcAscii},
        // guess: binary bytes; position 600 is past the pre-scan, found by the main scan
        {Guess, std::string(599, 'a') + Bytes({0x05}) + std::string(100, 'a'), jcBinary},
        {Guess, std::string(599, 'a') + Bytes({0x05, 'b', 'c'}), jcBinary},
        {Guess, Bytes({'a', 0x00, 'b'}), jcBinary},
        {Guess, Bytes({0x07, 'a'}), jcBinary},
        {Guess, Bytes({0x08, 'a'}), jcAscii},
        {Guess, Bytes({0xFF, 'a'}), jcBinary},
        {Guess, Bytes({0x81, 0x40, 0x05, 'a'}), jcBinary}, // the pre-scan goes first
        // guess: escapes; the first kanji shift decides
        {Guess, Bytes({ESC, '$', 'B'}), jcJis},
        {Guess, Bytes({ESC, '$', '@'}), jcJisOld},
        {Guess, Bytes({'a', 'b', ESC, '$', 'B', 'c', 'd'}), jcJis},
        {Guess, Bytes({ESC, '$', '@', ESC, '$', 'B'}), jcJisOld},
        {Guess, Bytes({0x81, 0x40, ESC, '$', 'B'}), jcSjis},
        // guess: escapes that set nothing; an ESC consumes the byte after it
        {Guess, Bytes({ESC, ESC, '$', 'B'}), jcAscii},
        {Guess, Bytes({ESC, '(', 'B', 'a'}), jcAscii},
        {Guess, Bytes({ESC, 'K', 'a'}), jcAscii},
        {Guess, Bytes({'a', ESC, '$'}), jcAscii},
        {Guess, Bytes({ESC, '$', 'A', 'a'}), jcAscii},
        // guess: Shift_JIS-only lead bytes 0x81-0x8D and 0x8F-0x9F; 0x80 and 0xA0 decide
        // nothing
        {Guess, Bytes({0x81, 0x40, 'a'}), jcSjis},
        {Guess, Bytes({0x8D, 0x40}), jcSjis},
        {Guess, Bytes({0x8F, 0xA1}), jcSjis},
        {Guess, Bytes({0x9F, 0x40}), jcSjis},
        {Guess, Bytes({0x80, 0xA0, 0x80, 'a'}), jcAscii},
        // guess: SS2 and the byte after it
        {Guess, Bytes({0x8E, 0xB1}), jcEucOrSjis},
        {Guess, Bytes({0x8E, 0x40}), jcSjis},
        {Guess, Bytes({0x8E, 0xA0}), jcSjis},
        {Guess, Bytes({0x8E, 0xFC}), jcSjis},
        {Guess, Bytes({0x8E, 0x7F}), jcAscii},
        {Guess, Bytes({0x8E, 0xFD}), jcAscii},
        // guess: leads 0xA1-0xDF and the trail byte after them
        {Guess, Bytes({0xA4, 0xA2}), jcEucOrSjis},
        {Guess, Bytes({0xA4, 0xA2, 0xF0, 0xA1}), jcEuc},
        {Guess, Bytes({0xA4, 0xA2, 'a', 0xF0, 0xA1}), jcEuc},
        {Guess, Bytes({0xA4, 0xA2, 'a', 'b', 'c', 0x8A, 0xBF}), jcSjis},
        {Guess, Bytes({0xA1, 0xF0}), jcEuc},
        {Guess, Bytes({0xA1, 0xFE}), jcEuc},
        {Guess, Bytes({0xA1, 0x9F}), jcSjis},
        {Guess, Bytes({0xA1, 0xA0}), jcAscii},
        {Guess, Bytes({0xA4, 0x0D, 0x0A}), jcSjis}, // a kana, then CR LF
        // guess: leads 0xF0-0xFE, and 0xE0-0xEF with the trail byte after them
        {Guess, Bytes({0xF0, 'a'}), jcEuc},
        {Guess, Bytes({0xFE, 0xA1}), jcEuc},
        {Guess, Bytes({0xE0, 0x40}), jcSjis},
        {Guess, Bytes({0xE0, 0xA0}), jcSjis},
        {Guess, Bytes({0xEF, 0xFD}), jcEuc},
        {Guess, Bytes({0xE0, 0xA1}), jcEucOrSjis},
        {Guess, Bytes({0xE0, 0xFC}), jcEucOrSjis},
        {Guess, Bytes({0xE0, 0x7F}), jcAscii},
        {Guess, Bytes({0xE0, 0xFF}), jcAscii},
        // guess: the look-ahead after a pair 0xA1-0xDF 0xE0-0xEF, up to the first byte
        // below 0x40: 0x81-0x8D and 0x8F-0x9C decide Shift_JIS, 0xFD-0xFE EUC-JP
        {Guess, Bytes({0xA4, 0xE0, 0x9C, 0x40}), jcSjis},
        {Guess, Bytes({0xA4, 0xE0, 0x9D, 0x40}), jcEucOrSjis},
        {Guess, Bytes({0xA4, 0xE0, 0x9F, 0x40}), jcEucOrSjis},
        {Guess, Bytes({0xA4, 0xE0, 0x8E, 0x40}), jcEucOrSjis},
        {Guess, Bytes({0xA4, 0xE0, 0xFD, 0x40}), jcEuc},
        {Guess, Bytes({0xA4, 0xE0, 0x41, 0x42, 0x81}), jcSjis}, // it sees the last byte
        {Guess, Bytes({0xA4, 0xE0, 0x41, 0xFE}), jcEuc},
        {Guess, Bytes({0xA4, 0xE0, 0x41}), jcEucOrSjis}, // and runs off the end
        // guess: the byte the look-ahead stops at is passed over unread
        {Guess, Bytes({0xA4, 0xE0, ESC, '$', 'B'}), jcEucOrSjis},
        {Guess, Bytes({0xA4, 0xE0, 0x20, 0x8A, 0xBF}), jcSjis},
        {Guess, Bytes({0xA4, 0xE0, 0x0D, 0x81, 0x40}), jcSjis},

        // 漢 in each code; JIS returns to ASCII with ESC ( J, and not at the end
        {SjisToJis, Bytes({0x8A, 0xBF}), Bytes({ESC, '$', 'B', 0x34, 0x41})},
        {SjisToEuc, Bytes({0x8A, 0xBF}), Bytes({0xB4, 0xC1})},
        {EucToSjis, Bytes({0xB4, 0xC1}), Bytes({0x8A, 0xBF})},
        {JisToSjis, Bytes({ESC, '$', 'B', 0x34, 0x41, ESC, '(', 'B'}), Bytes({0x8A, 0xBF})},
        {JisToEuc, Bytes({ESC, '$', 'B', 0x34, 0x41, ESC, '(', 'B', 'a'}),
         Bytes({0xB4, 0xC1, 'a'})},
        {EucToJis, Bytes({0xB4, 0xC1, 0x0D, 0x0A}),
         Bytes({ESC, '$', 'B', 0x34, 0x41, ESC, '(', 'J', 0x0D, 0x0A})},
        // one shift for a run
        {SjisToJis, Bytes({'a', 0x8A, 0xBF, 0x8E, 0x9A, 'b'}),
         Bytes({'a', ESC, '$', 'B', 0x34, 0x41, 0x3B, 0x7A, ESC, '(', 'J', 'b'})},
        // half-width katakana
        {SjisToEuc, Bytes({0xB1}), Bytes({0x8E, 0xB1})},
        {EucToSjis, Bytes({0x8E, 0xB1}), Bytes({0xB1})},
        {EucToJis, Bytes({0x8E, 0x31, 0xF0, 0xA1}), // the kana looked up by its low seven bits
         Bytes({ESC, '$', 'B', 0x25, 0x22, 0x70, 0x21})},
        // kana with sound mark: ｶﾞ, ｳﾞ, ﾊﾟ fold into one character, ｱﾞ stays two
        {SjisToJis, Bytes({0xB6, 0xDE}), Bytes({ESC, '$', 'B', 0x25, 0x2C})},
        {SjisToJis, Bytes({0xB3, 0xDE}), Bytes({ESC, '$', 'B', 0x25, 0x74})},
        {SjisToJis, Bytes({0xCA, 0xDF}), Bytes({ESC, '$', 'B', 0x25, 0x51})},
        {SjisToJis, Bytes({0xB1, 0xDE}), Bytes({ESC, '$', 'B', 0x25, 0x22, 0x21, 0x2B})},
        {EucToJis, Bytes({0x8E, 0xB6, 0x8E, 0xDE}), Bytes({ESC, '$', 'B', 0x25, 0x2C})},
        // bytes no converter touches, and Shift_JIS pairing 0x80 with the next byte
        {EucToSjis, Bytes({0x80, 'a', 0xFF}), Bytes({0x80, 'a', 0xFF})},
        {SjisToEuc, Bytes({ESC, '$', 'B'}), Bytes({ESC, '$', 'B'})},
        {SjisToEuc, Bytes({0x80, 0x40}), Bytes({0x9F, 0xA1})},
        // JIS escapes: ESC $ @ shifts and ESC ( J returns as well, any other keeps the mode,
        // and the byte after the three of one is never an escape
        {JisToSjis, Bytes({ESC, '$', 'B', 0x34, 0x41, ESC, '(', 'B', 'a', 'b'}),
         Bytes({0x8A, 0xBF, 'a', 'b'})},
        {JisToSjis, Bytes({ESC, '$', '@', 0x34, 0x41, ESC, '(', 'J', 'a'}),
         Bytes({0x8A, 0xBF, 'a'})},
        {JisToEuc, Bytes({ESC, '$', 'B', 0x34, 0x41, ESC, 'K', 'x', 0x34, 0x41}),
         Bytes({0xB4, 0xC1, 0xB4, 0xC1})},
        {JisToEuc, Bytes({ESC, '$', 'B', ESC, '(', 'B', 'a', 'b'}),
         Bytes({ESC, 0xA8, 0xC2, 0xE1, 0xE2})},
        // JIS kanji mode: to Shift_JIS every two bytes are a pair, so an odd run swallows
        // the return and CR LF becomes a character; to EUC-JP controls stay
        {JisToSjis, Bytes({ESC, '$', 'B', 0x34, ESC, '(', 'B', 'a', 'b'}),
         Bytes({0x8A, 0x99, 0x84, 0xC0, 0xE1, 0x82})},
        {JisToSjis, Bytes({ESC, '$', 'B', 0x34, 0x41, 0x0D, 0x0A}),
         Bytes({0x8A, 0xBF, 0x77, 0x29})},
        {JisToEuc, Bytes({ESC, '$', 'B', 0x34, 0x41, 0x0D, 0x0A}), Bytes({0xB4, 0xC1, 0x0D, 0x0A})},
        // escape at end: one among the last three bytes ends the text
        {JisToEuc, Bytes({'a', 'b', ESC, '(', 'B'}), Bytes({'a', 'b'})},
        {JisToSjis, Bytes({'a', ESC, '('}), Bytes({'a'})},
        {JisToEuc, Bytes({'a', ESC}), Bytes({'a'})},
        {JisToSjis, Bytes({ESC, '$', 'B', 0x34, 0x41, ESC}), Bytes({0x8A, 0xBF})},
        {JisToSjis, Bytes({ESC, '(', 'B', 'a'}), Bytes({'a'})},
        // input ending inside a two-byte character: that last byte as it stands, no shift
        {EucToSjis, Bytes({'a', 0xB4}), Bytes({'a', 0xB4})},
        {EucToSjis, Bytes({'a', 0x8E}), Bytes({'a', 0x8E})},
        {EucToSjis, Bytes({0x80, 0xFF, 0xB4}), Bytes({0x80, 0xFF, 0xB4})},
        {SjisToEuc, Bytes({'a', 0x8A}), Bytes({'a', 0x8A})},
        {SjisToEuc, Bytes({0xB1, 0x8A}), Bytes({0x8E, 0xB1, 0x8A})},
        {EucToJis, Bytes({'a', 0xB4}), Bytes({'a', 0xB4})},
        {EucToJis, Bytes({'a', 0x8E}), Bytes({'a', 0x8E})},
        {EucToJis, Bytes({0xB4, 0xC1, 0xB4}), Bytes({ESC, '$', 'B', 0x34, 0x41, 0xB4})},
        {EucToJis, Bytes({0xB4, 0xC1, 0x8E}), Bytes({ESC, '$', 'B', 0x34, 0x41, 0x8E})},
        {EucToJis, Bytes({0x8E, 0xB6, 0x8E}), Bytes({ESC, '$', 'B', 0x25, 0x2B, 0x8E})},
        {SjisToJis, Bytes({'a', 0x8A}), Bytes({'a', 0x8A})},
        {JisToSjis, Bytes({ESC, '$', 'B', 0x34, 0x41, 0x34}), Bytes({0x8A, 0xBF, 0x34})},
        {JisToSjis, Bytes({ESC, '$', 'B', 0x34}), Bytes({0x34})},
        // a one-byte kana as the last byte is whole
        {SjisToEuc, Bytes({'a', 0xB1}), Bytes({'a', 0x8E, 0xB1})},
        {SjisToJis, Bytes({'a', 0xB1}), Bytes({'a', ESC, '$', 'B', 0x25, 0x22})},
        // SS2 with no kana after it: the geta mark, and the byte converted on its own
        {EucToJis, Bytes({0x8E, 0x20, 'a'}),
         Bytes({ESC, '$', 'B', 0x22, 0x2E, ESC, '(', 'J', 0x20, 'a'})},
        {EucToJis, Bytes({0x8E, 0x7F, 'a'}),
         Bytes({ESC, '$', 'B', 0x22, 0x2E, ESC, '(', 'J', 0x7F, 'a'})},
        // empty input
        {JisToEuc, "", ""},
        {EucToJis, "", ""},
        {JisToSjis, "", ""},
        {EucToSjis, "", ""},
        {SjisToJis, "", ""},
        {SjisToEuc, "", ""},
    };
}

// Each worked example on the unit and on the reference: where only one of them fails,
// the fault is in that one; where both do, in the example.
TEST(WorkedExamples, UnitAndReferenceGiveTheWorkedResult) {
    for (const Example& e : WorkedExamples()) {
        if (e.fn == Fn::Guess) {
            const int want = std::get<int>(e.out);
            EXPECT_EQ(kanjicode::GuessKanjiCode(e.in), want) << "unit, guess of " << Hex(e.in);
            EXPECT_EQ(reference::GuessKanjiCode(e.in), want) << "reference, guess of " << Hex(e.in);
            continue;
        }
        const ConverterPair& c = kConverters[static_cast<std::size_t>(e.fn) - 1];
        const std::string want = Hex(std::get<std::string>(e.out));
        EXPECT_EQ(Hex(c.unit(e.in)), want) << "unit, " << c.name << " of " << Hex(e.in);
        EXPECT_EQ(Hex(c.reference(e.in)), want) << "reference, " << c.name << " of " << Hex(e.in);
    }
}

TEST(AgainstReference, EveryShortString) {
    ASSERT_NO_FATAL_FAILURE(CheckAll(""));
    for (int a = 0; a <= 0xFF; ++a) {
        ASSERT_NO_FATAL_FAILURE(CheckAll(Bytes({a})));
        for (int b = 0; b <= 0xFF; ++b)
            ASSERT_NO_FATAL_FAILURE(CheckAll(Bytes({a, b})));
    }
    // Three bytes, each one of the single-byte tokens.
    for (const char a : kSingleBytes)
        for (const char b : kSingleBytes)
            for (const char c : kSingleBytes)
                ASSERT_NO_FATAL_FAILURE(CheckAll(std::string{a, b, c}));
}

TEST(AgainstReference, RandomBytes) {
    std::mt19937 rng(0x6B616E6A);
    auto make = [&rng](std::size_t n, int kind) {
        if (kind == 0) return RandomBytes(rng, n, 0x00, 0xFF);
        std::string s = RandomBytes(rng, n, 0x08, 0xFE); // no binary byte
        if (kind == 2 && n > 0)                          // but one
            s[PickSize(rng, 0, n - 1)] = static_cast<char>(kBinaryBytes[Pick(rng, 0, 4)]);
        return s;
    };
    for (std::size_t n = 0; n <= 300; ++n)
        for (int rep = 0; rep < 12; ++rep)
            ASSERT_NO_FATAL_FAILURE(CheckAll(make(n, rep % 3)));
    for (const std::size_t n : {511u, 512u, 513u, 1000u, 2047u, 4096u, 5003u})
        for (int rep = 0; rep < 6; ++rep)
            ASSERT_NO_FATAL_FAILURE(CheckAll(make(n, rep % 3)));
}

TEST(AgainstReference, BiasedStrings) {
    std::mt19937 rng(0x65756A70);
    for (std::size_t n = 0; n <= 300; ++n)
        for (int rep = 0; rep < 12; ++rep)
            ASSERT_NO_FATAL_FAILURE(CheckAll(Biased(rng, n)));
    for (const std::size_t n : {600u, 1024u, 1500u, 3000u, 4999u})
        for (int rep = 0; rep < 10; ++rep)
            ASSERT_NO_FATAL_FAILURE(CheckAll(Biased(rng, n)));
}

// Pages in all three codes, whole and damaged: a byte changed, cut short at either
// end, a run of 16-40 stray bytes let in.
TEST(AgainstReference, PagesAndDamagedPages) {
    testsupport::Iconv toSjis("EUC-JP", "SHIFT_JIS");
    testsupport::Iconv toJis("EUC-JP", "ISO-2022-JP");
    testsupport::Iconv toJisWithKana("EUC-JP", "ISO-2022-JP-2"); // kana as ESC ( I
    std::mt19937 rng(0x736A6973);
    int checked = 0;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        const bool kana = seed % 2 == 0;
        const std::size_t bytes =
            seed % 4 == 1 ? PickSize(rng, 2000, 6000) : PickSize(rng, 16, 1200);
        const std::string euc = testsupport::EucPage(bytes, seed, kana);
        const std::string forms[] = {euc, toSjis(euc), kana ? toJisWithKana(euc) : toJis(euc)};
        for (const std::string& form : forms) {
            ASSERT_NO_FATAL_FAILURE(CheckAll(form));
            const std::size_t size = form.size();
            for (int rep = 0; rep < 8; ++rep) {
                std::string changed = form;
                changed[PickSize(rng, 0, size - 1)] =
                    rep % 2 == 0 ? static_cast<char>(Pick(rng, 0x00, 0xFF))
                                 : kSingleBytes[PickSize(rng, 0, kSingleBytes.size() - 1)];
                ASSERT_NO_FATAL_FAILURE(CheckAll(changed));

                const std::size_t cut = PickSize(rng, 0, size);
                ASSERT_NO_FATAL_FAILURE(CheckAll(std::string_view(form).substr(0, cut)));
                const std::size_t skip = PickSize(rng, 1, size < 48 ? size : 48);
                ASSERT_NO_FATAL_FAILURE(CheckAll(std::string_view(form).substr(skip)));

                const std::size_t length = PickSize(rng, 16, 40);
                const std::string stray =
                    rep % 2 == 0 ? RandomBytes(rng, length, 0x00, 0xFF) : Biased(rng, length);
                std::string spliced = form;
                spliced.insert(PickSize(rng, 0, size), stray);
                ASSERT_NO_FATAL_FAILURE(CheckAll(spliced));
                checked += 4;
            }
        }
    }
    EXPECT_GT(checked, 3000);
}

// Converting over the text goes through a staging block of some tens of KiB; texts of
// hundreds of KiB cross its seams at many offsets, with kana, escapes and damage there.
TEST(AgainstReference, ConvertToSjisOverLongTexts) {
    testsupport::Iconv toJisWithKana("EUC-JP", "ISO-2022-JP-2");
    std::mt19937 rng(0x6F766572);
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        const std::string euc = testsupport::EucPage(PickSize(rng, 200000, 700000), seed, true);
        for (std::string text : {euc, toJisWithKana(euc), Biased(rng, 300000)}) {
            for (std::size_t damage = PickSize(rng, 0, 30); damage > 0; --damage)
                text[PickSize(rng, 0, text.size() - 1)] =
                    kSingleBytes[PickSize(rng, 0, kSingleBytes.size() - 1)];
            const std::string want = reference::ConvertKanjiCode(text, kanjicode::jcSjis);
            ASSERT_TRUE(kanjicode::ConvertToSjis(text) == want)
                << "seed " << seed << ", guessed " << reference::GuessKanjiCode(text);
        }
    }
}

// Long stretches that leave the guess undecided (jcAscii or jcEucOrSjis), then one
// pattern that decides, then anything: the guess has to walk the whole stretch, pair by
// pair.
TEST(AgainstReference, LongUndecidedThenDecided) {
    std::mt19937 rng(0x67756573);
    auto byteIn = [&rng](int lo, int hi) { return static_cast<char>(Pick(rng, lo, hi)); };
    auto undecided = [&](std::size_t n) {
        std::string s;
        const int mix = Pick(rng, 0, 3); // how much of it is ASCII
        while (s.size() < n) {
            switch (Pick(rng, 0, 9) < mix * 3 ? 0 : Pick(rng, 1, 7)) {
            case 0: // an ASCII run
                for (int k = Pick(rng, 1, 40); k > 0; --k)
                    s += Pick(rng, 0, 15) == 0 ? "\r\n" : std::string(1, byteIn(0x20, 0x7E));
                break;
            case 1: s += {byteIn(0xA1, 0xDF), byteIn(0xA1, 0xDF)}; break;
            case 2: s += {'\x8E', byteIn(0xA1, 0xDF)}; break;
            case 3: s += {byteIn(0xE0, 0xEF), byteIn(0xA1, 0xFC)}; break;
            case 4: // the look-ahead, over bytes that decide nothing, ended by a space
                s += {byteIn(0xA1, 0xDF), byteIn(0xE0, 0xEF)};
                for (int k = Pick(rng, 0, 20); k > 0; --k) {
                    constexpr int kQuiet[] = {0x41, 0x7E, 0x80, 0x8E, 0x9D, 0x9F, 0xA0, 0xC0, 0xFC};
                    s += static_cast<char>(kQuiet[Pick(rng, 0, 8)]);
                }
                s += ' ';
                break;
            case 5: s += Pick(rng, 0, 1) ? "\x1B(B" : "\x1B$A"; break;
            case 6: s += {byteIn(0xA1, 0xDF), '\xA0'}; break;
            default: s += Pick(rng, 0, 1) ? '\x80' : '\xA0'; break;
            }
        }
        return s;
    };
    const std::string deciders[] = {
        "\x81\x40",         "\x9F\xFC",     "\xF0\xA1", "\xFE",     "\xB4\xF0", "\xA4\x41",
        "\x1B$B",           "\x1B$@",       "\x05",     "\xE0\x40", "\xEF\xFD", "\x8E\x40",
        "\xA4\xE0\x41\x81", "\xA4\xE0\xFD", "\x8E\xE0", "",
    };
    for (int rep = 0; rep < 1500; ++rep) {
        const std::size_t n = PickSize(rng, 0, rep % 5 == 0 ? 3000 : 400);
        const std::string prefix = undecided(n);
        const int before = reference::GuessKanjiCode(prefix);
        ASSERT_TRUE(before == kanjicode::jcAscii || before == kanjicode::jcEucOrSjis)
            << "not undecided: " << Hex(prefix);
        const std::string text =
            prefix + deciders[PickSize(rng, 0, 15)] + Biased(rng, PickSize(rng, 0, 60));
        ASSERT_NO_FATAL_FAILURE(CheckAll(text));
    }
}

// The binary pre-scan at limits other than the usual 512, with binary bytes placed
// on either side of the limit and 8-bit bytes that end the scan before them.
TEST(AgainstReference, GuessAtOtherBinaryScanLimits) {
    std::mt19937 rng(0x62696E61);
    for (const std::int32_t limit :
         {512, std::numeric_limits<std::int32_t>::min(), -1, 0, 1, 2, 15, 16, 17, 31, 32, 33, 64,
          100, 511, 513, 1024, std::numeric_limits<std::int32_t>::max()}) {
        SCOPED_TRACE("BinaryScanLimit " + std::to_string(limit));
        const testsupport::ScopedValue<std::int32_t> scanLimit(kanjicode::BinaryScanLimit, limit);
        for (int rep = 0; rep < 400; ++rep) {
            const std::size_t n = PickSize(rng, 0, rep % 4 == 0 ? 1100 : 140);
            std::string s = RandomBytes(rng, n, 0x20, 0x7E);
            if (n == 0) {
                ASSERT_NO_FATAL_FAILURE(CheckAll(s));
                continue;
            }
            if (Pick(rng, 0, 2) != 0) { // a byte that decides, somewhere
                constexpr int kDeciders[] = {0x81, 0x9F, 0x8E, 0xA4, 0xE0, 0xF0, 0x1B};
                s[PickSize(rng, 0, n - 1)] = static_cast<char>(kDeciders[Pick(rng, 0, 6)]);
            }
            if (Pick(rng, 0, 3) != 0) { // a binary byte at 1-based position p
                const std::int64_t around = static_cast<std::int64_t>(limit) + Pick(rng, -1, 1);
                std::int64_t p = 0;
                switch (Pick(rng, 0, 2)) {
                case 0: p = around; break;
                case 1: p = static_cast<std::int64_t>(n); break;
                default: p = static_cast<std::int64_t>(PickSize(rng, 1, n)); break;
                }
                if (p < 1) p = 1;
                if (p > static_cast<std::int64_t>(n)) p = static_cast<std::int64_t>(n);
                s[static_cast<std::size_t>(p - 1)] =
                    static_cast<char>(kBinaryBytes[Pick(rng, 0, 4)]);
            }
            ASSERT_NO_FATAL_FAILURE(CheckAll(s));
        }
    }
}

#ifdef KANJICODE_AVX512

// The 64-byte JIS steps against the 16-byte runs and the byte loop (every wide path off),
// where JIS to Shift_JIS, to EUC-JP and over the text must agree byte for byte.
class WideJisSteps : public ::testing::Test {
protected:
    void SetUp() override {
        if (base::ActiveSimdTier() != base::SimdTier::Avx512)
            GTEST_SKIP() << "the avx512 tier is not chosen (this processor lacks it, or "
                            "TORVANE_SIMD names another): not run here";
    }

    static void AgreeWithNarrowPaths(std::string_view text) {
        using Convert = std::string (*)(std::string_view);
        const struct {
            const char* name;
            Convert convert;
        } converters[] = {
            {"JisToSjis", kanjicode::JisToSjis},
            {"JisToEuc", kanjicode::JisToEuc},
            {"ConvertToSjis",
             [](std::string_view t) { return kanjicode::ConvertToSjis(std::string(t)); }},
        };
        for (const auto& c : converters) {
            const std::string wide = c.convert(text);
            const testsupport::ScopedSimdTier narrowest(base::SimdTier::Scalar);
            const std::string narrow = c.convert(text);
            ASSERT_TRUE(wide == narrow) << Mismatch(c.name, text, narrow, wide);
        }
    }
};

// k bytes of JIS that switches every few characters and ends, on a character boundary, in
// kanji mode or in ASCII.
std::string SwitchingLead(std::size_t k, bool kanji) {
    static constexpr std::string_view kUnit = "ab\x1B$B4A;z\x1B(B";
    std::string s;
    while (s.size() + kUnit.size() + 4 <= k)
        s += kUnit;
    if (kanji) {
        if ((k - s.size() - 3) % 2 != 0) s += 'c';
        s += "\x1B$B";
    }
    while (s.size() < k)
        s += kanji ? "0!" : "c";
    return s;
}

// Each of what a step takes or stops before, after a lead of every length from none to
// past the third step, in either mode, with switching text after it, and with the text
// cut anywhere in it or just after it.
TEST_F(WideJisSteps, WhatAStepTakesOrLeavesAtEveryOffset) {
    const struct {
        const char* what;
        std::string_view bytes;
    } features[] = {
        {"ESC $ B", "\x1B$B4A;z"},
        {"ESC $ @", "\x1B$@4A"},
        {"ESC ( B", "\x1B(Bxy"},
        {"ESC ( J", "\x1B(Jxy"},
        {"ESC ( I, no kanji", "\x1B(I12"},
        {"ESC $ ( D, kanji", "\x1B$(D4A"},
        {"ESC K, no mode", "\x1BKxy"},
        {"a lone ESC", "\x1B"},
        {"an ESC as the second byte of an escape", "\x1B\x1B$B4A"},
        {"an ESC as the third byte of an escape", "\x1B$\x1B(Bxy"},
        {"a doubled escape", "\x1B$B\x1B(Bxy"},
        {"a doubled escape the other way", "\x1B(B\x1B$B4A"},
        {"an odd kanji run", "\x1B$B4\x1B(Bxy"},
        {"an odd byte", "4"},
        {"8-bit bytes", "\x8A\xBF\xFF\x80\xA1"},
        {"8-bit bytes in kanji mode", "\x1B$B4\xA1\xFF;\x80z\xFF\xFF\x5F\xE0"},
        {"CR LF", "\r\n"},
        {"CR LF in kanji mode", "\x1B$B4A\r\n;z"},
        {"the rows and cells at the edges", "\x1B$B!!~~^~_!_`!_!`"},
        {"SO, SI and DEL", "\x0E\x0F\x7F"},
    };
    const std::string tail = [] {
        std::string t = "xyz";
        for (int k = 0; k < 12; ++k)
            t += k % 3 == 0 ? "\x1B$B0!1\"\x1B(Jdefg" : "ab\x1B$B4A;z\x1B(B";
        return t;
    }();
    for (const auto& f : features) {
        SCOPED_TRACE(f.what);
        for (const bool kanji : {false, true}) {
            for (std::size_t k = kanji ? 3 : 0; k <= 3 * kanjicode::simd::kJisStep + 8; ++k) {
                const std::string text = SwitchingLead(k, kanji) + std::string(f.bytes) + tail;
                ASSERT_NO_FATAL_FAILURE(AgreeWithNarrowPaths(text));
                for (std::size_t end = k; end <= k + f.bytes.size() + 3; ++end)
                    ASSERT_NO_FATAL_FAILURE(
                        AgreeWithNarrowPaths(std::string_view(text).substr(0, end)));
            }
        }
    }
}

// Pages whose runs between escapes are 1 to 40 bytes long, in both forms of JIS and both
// line ends, whole and with bytes changed, cut short at either end, or stray bytes let in.
TEST_F(WideJisSteps, PagesSwitchingEveryFewCharacters) {
    testsupport::Iconv toJis("EUC-JP", "ISO-2022-JP");
    std::mt19937 rng(0x77696465);
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        const std::string euc =
            testsupport::SwitchingEucPage(PickSize(rng, 200, 20000), seed, seed % 3 == 0 ? 3 : 20);
        std::string lf = euc;
        std::erase(lf, '\r');
        for (const std::string& page : {toJis(euc), kanjicode::EucToJis(euc), toJis(lf)}) {
            ASSERT_NO_FATAL_FAILURE(AgreeWithNarrowPaths(page));
            const std::size_t size = page.size();
            for (int rep = 0; rep < 40; ++rep) {
                std::string changed = page;
                for (int k = Pick(rng, 1, 3); k > 0; --k)
                    changed[PickSize(rng, 0, size - 1)] =
                        kSingleBytes[PickSize(rng, 0, kSingleBytes.size() - 1)];
                ASSERT_NO_FATAL_FAILURE(AgreeWithNarrowPaths(changed));
                ASSERT_NO_FATAL_FAILURE(
                    AgreeWithNarrowPaths(std::string_view(page).substr(PickSize(rng, 0, size))));
                ASSERT_NO_FATAL_FAILURE(
                    AgreeWithNarrowPaths(std::string_view(page).substr(0, PickSize(rng, 0, size))));
                std::string spliced = page;
                spliced.insert(PickSize(rng, 0, size), Biased(rng, PickSize(rng, 1, 12)));
                ASSERT_NO_FATAL_FAILURE(AgreeWithNarrowPaths(spliced));
            }
        }
    }
}

#endif

} // namespace
