#pragma once

#include <string>
#include <string_view>

namespace platform {

// Shift_JIS (code page 932) to UTF-8 and back, for the points of display and input
// (widgets, a UTF-8 terminal). A byte sequence that names no character becomes U+FFFD
// one way (as the Unicode layer's SjisToUtf8 decodes) and '?' the other; nothing is
// dropped silently and nothing throws.
std::string SjisToUtf8(std::string_view sjis);
std::string Utf8ToSjis(std::string_view utf8);

} // namespace platform
