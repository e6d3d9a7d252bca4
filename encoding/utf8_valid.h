// What the encoders from UTF-8 share: valid UTF-8 read a code point at a time, and any
// text made valid first, its invalid sequences read as U+FFFD (the unmappable
// character of unicode.h's encoders).
#pragma once

#include "encoding/unicode.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace kanjicode {

// The code point of the valid UTF-8 sequence at in[i], which it moves past.
inline char32_t NextValid(const unsigned char* in, std::size_t& i) {
    const unsigned char b = in[i];
    if (b < 0x80) {
        ++i;
        return b;
    }
    if (b < 0xE0) {
        const char32_t c = (b & 0x1Fu) << 6 | (in[i + 1] & 0x3Fu);
        i += 2;
        return c;
    }
    if (b < 0xF0) {
        const char32_t c = (b & 0x0Fu) << 12 | (in[i + 1] & 0x3Fu) << 6 | (in[i + 2] & 0x3Fu);
        i += 3;
        return c;
    }
    const char32_t c = (b & 0x07u) << 18 | (in[i + 1] & 0x3Fu) << 12 | (in[i + 2] & 0x3Fu) << 6 |
                       (in[i + 3] & 0x3Fu);
    i += 4;
    return c;
}

// encode(valid, fate) over text made valid: with Fail, the text before the first invalid
// sequence; with Reference, the text with each replaced by U+FFFD, which the target then
// writes as it writes U+FFFD. Either way the first invalid sequence is the unmappable one
// unless encode found one before it.
template <class EncodeValid>
Encoded EncodeRepairing(std::string_view text, Unmappable fate, EncodeValid encode) {
    if (CheckUtf8(text).valid) return encode(text, fate);
    const RepairedUtf8 fixed = RepairUtf8(std::string(text));
    const std::size_t first = fixed.invalid.firstAt;
    Encoded r = encode(
        fate == Unmappable::Fail ? text.substr(0, first) : std::string_view(fixed.text), fate);
    if (!r.unmappableAt || *r.unmappableAt >= first) {
        r.unmappableAt = first;
        r.unmappable = 0xFFFD;
    }
    return r;
}

} // namespace kanjicode
