// The JIS X 0213 tables, generated from glibc iconv by encoding/gen/jisx0213_tables_gen.cpp
// into jisx0213_tables.cpp, which is committed (`./torvane tables`). Private to the unit.
#pragma once

#include <cstdint>

namespace kanjicode::tables {

// The character of each cell of plane 1 and plane 2, rows and cells from 1 as
// (row - 1) * 94 + cell - 1; 0 where the cell has none. A cell that is a character and a
// combining mark (か゚) holds kX0213Pair plus its index in kX0213Pairs.
inline constexpr std::uint32_t kX0213Pair = 0x110000;
extern const std::uint32_t kX0213Plane1[94 * 94];
extern const std::uint32_t kX0213Plane2[94 * 94];
// The two characters of each such cell, and its code as kX0213Pages holds it.
extern const std::uint32_t kX0213Pairs[25][3];

// 1 for the plane-1 cells JIS X 0208 has with the same characters, which
// ISO-2022-JP-2004 writes and reads behind ESC $ B; not 1-1-29, a horizontal bar (U+2015)
// in JIS X 0208 and an em dash in JIS X 0213.
extern const std::uint8_t kX0213In0208[94 * 94];

// The cell of a code point below U+30000, by pages of 256: the two 7-bit bytes of the
// cell, 0x8000 set for plane 2; 0 for none. ASCII and half-width katakana are not here.
extern const std::uint16_t kX0213PageIndex[0x300];
extern const std::uint16_t kX0213Pages[][256];

} // namespace kanjicode::tables
