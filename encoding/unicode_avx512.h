// The decoders' and the two-byte encoders' text 32 bytes a step with AVX-512, and UTF-8
// validation 64 bytes a step (unicode_avx512.cpp), for processors with AVX-512 BW, VL,
// VBMI and VBMI2 and BMI2. Private to the unit; callers ask UseAvx512 first, which tests
// and the fuzz target turn off to reach the other paths.
#pragma once

#include "encoding/kanjicode_blocks.h"

#include <cstddef>
#include <cstdint>

namespace kanjicode {

// The two-byte codes a decoder takes in bulk, ASCII between them.
enum class PairCode {
    Sjis, // leads 0x81-0x9F and 0xE0-0xFC
    Euc,  // leads 0xA1-0xFE
};

#ifdef KANJICODE_AVX2
#define KANJICODE_AVX512 1
extern bool UseAvx512;

// Decodes text at in[i] (a character boundary) while it is ASCII or pairs the table
// (kSjisPairUtf8 or kEucPairUtf8) names, as long as 64 bytes are left, writing at o (up
// to 64 bytes past what it moves o by, and at most 3 bytes for 2 of input, 1 for 1).
// Returns where it stopped, a character boundary.
std::size_t PairTextAvx512(PairCode code, const std::uint32_t* table, const blocks::Byte* in,
                           std::size_t i, std::size_t n, blocks::Byte*& o);

// The same for ISO-2022-JP while it switches only between ASCII (ESC ( B, ESC ( J) and
// JIS X 0208 (ESC $ B), read through kEucPairUtf8; x0208 tells the set in[i] is in, and
// gets the set where it stopped.
std::size_t JisTextAvx512(const std::uint32_t* table, const blocks::Byte* in, std::size_t i,
                          std::size_t n, bool& x0208, blocks::Byte*& o);

// Encodes text at in[i] (a character boundary) while it is ASCII or three-byte UTF-8
// whose characters have two-byte codes in bmp (kSjisBmpCodes or kEucBmpCodes), as long
// as 64 bytes are left, writing at o (up to 64 bytes past what it moves o by, and never
// more than it reads). Returns where it stopped, a character boundary.
std::size_t TwoByteTextAvx512(const std::uint16_t* bmp, const blocks::Byte* in, std::size_t i,
                              std::size_t n, blocks::Byte*& o);

// Whether in[0, n) is valid UTF-8, 64 bytes a step; multibyte tells whether any byte is
// 0x80 or above.
bool Utf8ValidAvx512(const blocks::Byte* in, std::size_t n, bool& multibyte);
#endif

} // namespace kanjicode
