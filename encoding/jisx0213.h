// What the JIS X 0213 decoders and encoders share: a cell's character from the tables,
// a character's cell, and Shift_JIS-2004's arithmetic between bytes and cells. Private
// to the unit.
#pragma once

#include "encoding/jisx0213_tables.h"

#include <cstdint>

namespace kanjicode::x0213 {

// A cell as the tables' encoder side holds it: the two 7-bit bytes of row and cell,
// kPlane2 set for plane 2; 0 for none.
using Code = std::uint16_t;
inline constexpr Code kPlane2 = 0x8000;

// The character of a cell (bytes 0x21-0x7E), as the planes' tables hold it.
inline std::uint32_t CellValue(Code code) {
    const std::uint32_t* plane =
        (code & kPlane2) != 0 ? tables::kX0213Plane2 : tables::kX0213Plane1;
    return plane[(((code >> 8) & 0x7F) - 0x21) * 94 + ((code & 0x7F) - 0x21)];
}

// The cell of a character, 0 for none.
inline Code CodeOf(char32_t c) {
    if (c >= 0x30000) return 0;
    return tables::kX0213Pages[tables::kX0213PageIndex[c >> 8]][c & 0xFF];
}

// The cell that a character and the combining mark after it make together, 0 for none.
inline Code PairCode(char32_t first, char32_t second) {
    // The marks are U+0300, U+0301, U+02E5, U+02E9 and U+309A.
    if (second != 0x309A && (second < 0x02E5 || second > 0x0301)) return 0;
    for (const auto& pair : tables::kX0213Pairs)
        if (pair[0] == first && pair[1] == second) return static_cast<Code>(pair[2]);
    return 0;
}

// The cell of a Shift_JIS-2004 pair (a lead 0x81-0x9F or 0xE0-0xFC, a trail 0x40-0x7E or
// 0x80-0xFC), 0 where the lead has no row there. Each lead holds two rows, the second on
// trails from 0x9F. Plane 1 is laid out as Shift_JIS; plane 2 has its rows 1, 3-5, 8 and
// 12-15 on 0xF0-0xF4 two by two, and 78-94 from there on.
inline Code CodeOfSjis(unsigned lead, unsigned trail) {
    const unsigned t = trail - 0x40 - (trail >= 0x80 ? 1 : 0); // 0-187
    const unsigned second = t >= 94 ? 1 : 0, cell = t % 94 + 1;
    unsigned row;
    Code plane = 0;
    if (lead <= 0x9F) {
        row = (lead - 0x81) * 2 + 1 + second;
    } else if (lead <= 0xEF) {
        row = (lead - 0xC1) * 2 + 1 + second;
    } else {
        plane = kPlane2;
        static constexpr unsigned char kLow[5][2] = {{1, 8}, {3, 4}, {5, 12}, {13, 14}, {15, 78}};
        row = lead <= 0xF4 ? kLow[lead - 0xF0][second] : (lead - 0xF5) * 2 + 79 + second;
    }
    return static_cast<Code>(plane | (row + 0x20) << 8 | (cell + 0x20));
}

// The Shift_JIS-2004 bytes of a cell, lead high; 0 where plane 2's row has no lead.
inline std::uint16_t SjisOfCode(Code code) {
    const unsigned row = ((code >> 8) & 0x7F) - 0x20, cell = (code & 0x7F) - 0x20;
    unsigned lead, second;
    if ((code & kPlane2) == 0) {
        lead = (row + 1) / 2 + (row <= 62 ? 0x80 : 0xC0);
        second = row % 2 == 0 ? 1 : 0;
    } else if (row >= 78) {
        lead = (row + 0x19B) / 2;
        second = row % 2 == 0 ? 1 : 0;
    } else {
        // Rows 1, 8, 3, 4, 5, 12, 13, 14, 15 by lead 0xF0-0xF4 and half.
        switch (row) {
        case 1: lead = 0xF0, second = 0; break;
        case 8: lead = 0xF0, second = 1; break;
        case 3: lead = 0xF1, second = 0; break;
        case 4: lead = 0xF1, second = 1; break;
        case 5: lead = 0xF2, second = 0; break;
        case 12: lead = 0xF2, second = 1; break;
        case 13: lead = 0xF3, second = 0; break;
        case 14: lead = 0xF3, second = 1; break;
        case 15: lead = 0xF4, second = 0; break;
        default: return 0;
        }
    }
    const unsigned trail = second != 0 ? cell + 0x9E : cell + 0x3F + (cell >= 64 ? 1 : 0);
    return static_cast<std::uint16_t>(lead << 8 | trail);
}

} // namespace kanjicode::x0213
