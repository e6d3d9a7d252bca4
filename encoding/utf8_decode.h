// One UTF-8 sequence read, for the validator's slow path and the encoders. Private to the
// unit.
#pragma once

#include "encoding/kanjicode_blocks.h"

#include <cstddef>

namespace kanjicode::detail {

using Byte = blocks::Byte;

inline constexpr char32_t kReplacement = 0xFFFD;

// The length of the UTF-8 sequence at in[i] and its code point; a length of 0 where
// the bytes there begin no valid sequence, with skip set to the bytes of its maximal
// invalid part (at least 1).
struct Decoded {
    std::size_t length;
    char32_t c;
};

inline Decoded DecodeUtf8(const Byte* in, std::size_t i, std::size_t n, std::size_t& skip) {
    const Byte b = in[i];
    skip = 1;
    if (b < 0x80) return {1, b};
    std::size_t length;
    char32_t c;
    Byte lo = 0x80, hi = 0xBF; // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        c = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        c = b & 0x0Fu;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        c = b & 0x07u;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return {0, 0};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= n) return {0, 0};
        const Byte next = in[i + k];
        if (next < (k == 1 ? lo : 0x80) || next > (k == 1 ? hi : 0xBF)) return {0, 0};
        c = (c << 6) | (next & 0x3Fu);
        skip = k + 1;
    }
    return {length, c};
}

} // namespace kanjicode::detail
