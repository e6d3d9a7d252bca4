// Guessing and converting the three Japanese character codes: JIS (ISO-2022-JP),
// EUC-JP and Shift_JIS, half-width katakana included. All text is bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kanjicode {

// Kanji code numbers; callers pass them as conversion targets.
enum : int {
    jcAscii = 0,     // nothing decided the code
    jcBinary = 1,    // a byte below 0x08, or 0xFF
    jcJis = 2,       // ESC $ B
    jcJisOld = 3,    // ESC $ @
    jcEuc = 4,       // EUC-JP
    jcSjis = 5,      // Shift_JIS
    jcEucOrSjis = 6, // valid as both EUC-JP and Shift_JIS so far
};

// How many leading bytes the binary pre-scan of GuessKanjiCode looks at.
extern std::int32_t BinaryScanLimit;

int GuessKanjiCode(std::string_view text);

// The code GuessKanjiCode gives for prefix and for every longer text that starts with it,
// when prefix alone settles that; nothing while more text could change it. Lets a reader
// of a stream convert as the text comes once the code is settled: at the end of the text,
// GuessKanjiCode on all of it has the last word.
std::optional<int> SettledKanjiCode(std::string_view prefix);

// Converts text from the code GuessKanjiCode finds into target. ASCII, binary and
// undecided (jcEucOrSjis) text, and any target other than 2, 4 or 5, come back unchanged.
std::string ConvertKanjiCode(std::string_view text, int target);

// ConvertKanjiCode to Shift_JIS, on a text the caller hands over. JIS and EUC-JP
// never grow in Shift_JIS, so the result is written over the text as it is read: a
// large page needs no second buffer.
std::string ConvertToSjis(std::string text);
// The same from a code the caller has decided already (jcJis, jcJisOld or jcEuc are
// converted; any other comes back unchanged), so that the text is not guessed again.
std::string ConvertToSjis(std::string text, int code);

// The converter ConvertKanjiCode applies for a guessed code and a target, or nullptr
// where the text is returned unchanged. Lets a caller that holds the text in place
// (a mapped file) skip the copy.
using Converter = std::string (*)(std::string_view);
Converter ConverterFor(int guessed, int target);

// The six converters. Each decides from one byte whether a two-byte character starts
// and takes the next byte without checking it. Where the input ends inside a
// two-byte character (a lead byte, or an odd byte in JIS kanji mode, as the last byte)
// that last byte is copied unchanged and no escape is written for it.
std::string JisToEuc(std::string_view text);
std::string EucToJis(std::string_view text);
std::string JisToSjis(std::string_view text);
std::string EucToSjis(std::string_view text);
std::string SjisToJis(std::string_view text);
std::string SjisToEuc(std::string_view text);

// One two-byte character.
struct BytePair {
    std::uint8_t first;
    std::uint8_t second;
    friend bool operator==(const BytePair&, const BytePair&) = default;
};

BytePair JisPairToSjis(std::uint8_t j1, std::uint8_t j2);
BytePair SjisPairToJis(std::uint8_t s1, std::uint8_t s2);

// Fold one half-width katakana, with a following sound mark where one fits, into one
// full-width JIS character. pos is on the kana byte (SjisKanaToJis) or on its SS2
// byte 0x8E (EucKanaToJis) and is left on the first byte not consumed.
//
// The kana byte is taken by its low seven bits, so 0x21-0x5F reads as the kana 0x80
// higher. A byte whose low seven bits lie outside 0x21-0x5F names no kana and gives
// the geta mark 0x22 0x2E: SjisKanaToJis consumes it, EucKanaToJis consumes only the
// SS2 byte, so that the byte after it is converted on its own. A byte past the end
// of text counts as 0x00 and is never consumed; an EUC-JP sound mark counts only when
// both its bytes lie within text.
BytePair SjisKanaToJis(std::string_view text, std::size_t& pos);
BytePair EucKanaToJis(std::string_view text, std::size_t& pos);

// Second byte of the JIS X 0208 code of each half-width katakana K, indexed by
// K AND 0x7F (0x21-0x5F); 0 elsewhere. The first byte is 0x21 for the punctuation
// marks and 0x25 for the rest.
extern const std::array<std::uint8_t, 0x80> KanaToJisTable;

} // namespace kanjicode
