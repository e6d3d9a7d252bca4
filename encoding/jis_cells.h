// The 94 x 94 cells of the JIS sets, as the decoders of EUC-JP and ISO-2022-JP read them.
// Private to the unit.
#pragma once

#include "encoding/kanjicode_blocks.h"
#include "encoding/unicode_tables.h"

#include <cstdint>

namespace kanjicode::detail {

using Byte = blocks::Byte;

// The character in a 94 x 94 table, rows and cells from 0x21.
inline char32_t Cell(const std::uint16_t* table, int row, int cell) {
    return table[(row - 0x21) * 94 + (cell - 0x21)];
}

// A JIS X 0208 cell in eucJP-ms: the kana rows by arithmetic, the rest from the table.
inline char32_t Jis0208(int row, int cell) {
    if (row == 0x24 && cell <= 0x73) return 0x3041 + static_cast<char32_t>(cell - 0x21);
    if (row == 0x25 && cell <= 0x76) return 0x30A1 + static_cast<char32_t>(cell - 0x21);
    return Cell(tables::kEucDouble, row, cell);
}

inline bool InCells(Byte b) {
    return b >= 0x21 && b <= 0x7E;
}
inline bool InEucCells(Byte b) {
    return b >= 0xA1 && b <= 0xFE;
}

} // namespace kanjicode::detail
