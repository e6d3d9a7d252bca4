// A second, deliberately plain implementation of the kanji code unit: a byte-at-a-time
// restatement of the guess and conversion algorithm, with 1-based positions inside
// (position 1 is the first byte), output appended a byte at a time and no fast paths.
// The differential tests hold the real unit (encoding/kanjicode.h) against it byte for
// byte. Where the input ends inside a character it does what that header says.
#pragma once

#include "encoding/kanjicode.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace reference {

// Reads kanjicode::BinaryScanLimit, as the unit does.
int GuessKanjiCode(std::string_view text);
std::string ConvertKanjiCode(std::string_view text, int target);

std::string JisToEuc(std::string_view text);
std::string EucToJis(std::string_view text);
std::string JisToSjis(std::string_view text);
std::string EucToSjis(std::string_view text);
std::string SjisToJis(std::string_view text);
std::string SjisToEuc(std::string_view text);

kanjicode::BytePair JisPairToSjis(std::uint8_t j1, std::uint8_t j2);
kanjicode::BytePair SjisPairToJis(std::uint8_t s1, std::uint8_t s2);

// pos is 0-based, as in the unit's interface.
kanjicode::BytePair SjisKanaToJis(std::string_view text, std::size_t& pos);
kanjicode::BytePair EucKanaToJis(std::string_view text, std::size_t& pos);

// The 63 half-width katakana 0xA1-0xDF, indexed by K AND 0x7F; 0 elsewhere.
extern const std::array<std::uint8_t, 0x80> KanaToJisTable;

} // namespace reference
