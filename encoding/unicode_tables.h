// The mapping tables of the Unicode layer, generated from glibc iconv by
// encoding/gen/unicode_tables_gen.cpp into unicode_tables.cpp, which is committed
// (`./torvane tables`). Private to the unit.
#pragma once

#include <cstdint>

namespace kanjicode::tables {

// Single-byte tables: the character of each byte, or one of these.
inline constexpr std::uint16_t kLead = 0xFFFF;    // starts a longer code
inline constexpr std::uint16_t kInvalid = 0xFFFE; // no character

// Windows-31J. A lead byte's row (kSjisLeadRow, 0xFF for none) holds every trail byte;
// 0 where the pair names no character.
extern const std::uint16_t kSjisSingle[256];
extern const std::uint8_t kSjisLeadRow[256];
extern const std::uint16_t kSjisDouble[][256];

// eucJP-ms: the 94 x 94 cells of JIS X 0208 (with the vendor rows, 89-92 as the IBM
// kanji) and of JIS X 0212 behind SS3, by (row - 1) * 94 + cell - 1; 0 where a cell is
// empty.
extern const std::uint16_t kEucSingle[256];
extern const std::uint16_t kEucDouble[94 * 94];
extern const std::uint16_t kEucX0212[94 * 94];

// The further sets of ISO-2022-JP-2: GB 2312, KS C 5601 (cells as above) and the upper
// half of ISO 8859-7 from 0xA0.
extern const std::uint16_t kGb2312[94 * 94];
extern const std::uint16_t kKsc5601[94 * 94];
extern const std::uint16_t kGreekHigh[96];

// The two-byte codes of Windows-31J (lead byte * 256 + trail byte) and of eucJP-ms's
// JIS X 0208 cells (both bytes 0xA1-0xFE), as UTF-8 ready to store: the bytes from the
// lowest, their count in the top byte; 0 where the pair names no character.
extern const std::uint32_t kSjisPairUtf8[65536];
extern const std::uint32_t kEucPairUtf8[65536];

// From Unicode, for the BMP: Pages[PageIndex[c >> 8]][c & 0xFF] is 0 for no code, a
// value below 0x100 for one byte, below 0x8000 for SS3 and two bytes (their top bits
// clear), and otherwise two bytes. Page 0 is empty.
extern const std::uint8_t kSjisPageIndex[256];
extern const std::uint16_t kSjisPages[][256];
extern const std::uint8_t kEucPageIndex[256];
extern const std::uint16_t kEucPages[][256];
// The two-byte codes (first byte 0x80 or above) of U+0800-U+FFFF by their UTF-8 bytes
// b0 b1 b2: Utf8Blocks[Utf8Index[(b1 & 0x3F) << 8 | (b0 & 0x0F)]][b2 & 0x3F] holds the
// code's bytes, the first in the low half; 0 for a character without such a code, and
// in the empty block 0 for overlong forms and surrogates.
extern const std::uint16_t kSjisUtf8Index[0x4000];
extern const std::uint16_t kSjisUtf8Blocks[][64];
extern const std::uint16_t kEucUtf8Index[0x4000];
extern const std::uint16_t kEucUtf8Blocks[][64];
// The same two-byte codes by code point, U+0800-U+FFFF (0 below, and for surrogates),
// with two entries after the last for a gather, which reads each as four bytes.
extern const std::uint16_t kSjisBmpCodes[0x10002];
extern const std::uint16_t kEucBmpCodes[0x10002];

// The same four tables for EUC-JP as browsers write it (the Encoding Standard's encoder:
// JIS X 0208 with the vendor rows 13 and 89-92, no JIS X 0212).
extern const std::uint8_t kEucWebPageIndex[256];
extern const std::uint16_t kEucWebPages[][256];
extern const std::uint16_t kEucWebUtf8Index[0x4000];
extern const std::uint16_t kEucWebUtf8Blocks[][64];
extern const std::uint16_t kEucWebBmpCodes[0x10002];

} // namespace kanjicode::tables
