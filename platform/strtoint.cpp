#include "platform/strtoint.h"

#include "platform/exceptions.h"

#include <string>

namespace platform {

namespace {

[[noreturn]] void Reject(std::string_view text) {
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::int32_t StrToInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    std::string_view rest = text.substr(i);

    std::size_t prefix = 0;
    if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X'))
        prefix = 1;
    else if (rest.starts_with("0x") || rest.starts_with("0X"))
        prefix = 2;
    if (prefix != 0) {
        const std::string_view digits = rest.substr(prefix);
        if (digits.empty()) Reject(text);
        // Up to 32 bits taken as the pattern, so "$FFFFFFFF" is -1; leading zeros may
        // be any number, hence the check on the value rather than the digit count.
        std::uint64_t value = 0;
        for (const char c : digits) {
            const int d = HexDigit(c);
            if (d < 0) Reject(text);
            value = value << 4 | static_cast<unsigned>(d);
            if (value > 0xFFFFFFFFu) Reject(text);
        }
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }

    const bool negative = rest.starts_with('-');
    if (negative || rest.starts_with('+')) rest.remove_prefix(1);
    if (rest.empty()) Reject(text);
    // The negative side reaches one further than the positive.
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::int64_t value = 0;
    for (const char c : rest) {
        if (c < '0' || c > '9') Reject(text);
        value = value * 10 + (c - '0');
        if (value > limit) Reject(text);
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

} // namespace platform
