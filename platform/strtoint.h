#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Text to a signed 32-bit integer: optional blanks (0x20 only), then an optional '+'
// or '-' and decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X";
// nothing may follow and the value must fit. Anything else, the empty text included,
// raises EConvertError with a message naming the text.
std::int32_t StrToInt(std::string_view text);

} // namespace platform
