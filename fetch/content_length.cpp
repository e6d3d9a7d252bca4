/*
 * Walks a received header block line by line, skipping the status line and stopping at the blank
 * line that ends the header, and folds every Content-Length field into one result. Each value is
 * split at commas, and each item must be plain digits. The first item that is not ends the walk as
 * Invalid, and any item that differs from a length already found ends it as Conflicting; both keep
 * the value's text. Equal lengths, whether in one list or across several lines, leave a single
 * Valid result.
 */
#include "fetch/content_length.h"

#include "fetch/ascii.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace Torvane {

namespace {

// Digits only, and no more than a 64-bit count holds.
std::optional<std::int64_t> Decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // The check comes before the multiplication, so value * 10 + digit never passes the int64
        // maximum: "9223372036854775807" is accepted, while "9223372036854775808" fails here with
        // 922337203685477580 > 922337203685477579.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

ContentLength ContentLengthOf(std::string_view header) {
    ContentLength found;
    std::string_view rest = header;
    // Without any newline, find gives npos and the min removes the whole text, so the loop never
    // runs and None comes back.
    rest.remove_prefix(std::min(rest.find('\n'), rest.size())); // past the status line
    while (!rest.empty()) {
        // Drops the newline that ended the previous line or the status line.
        rest.remove_prefix(1);
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) break; // the blank line: the body follows
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos ||
            LowerAscii(line.substr(0, colon)) != "content-length")
            continue;
        const std::string_view value = TrimBlanks(line.substr(colon + 1));
        std::string_view items = value;
        while (true) {
            // With no comma, comma becomes items.size() and the whole rest is the last item. For
            // "42, 42" both items read 42 and the result is Valid. For "42,43" it is Conflicting,
            // and "42," fails on its empty item as Invalid.
            const std::size_t comma = std::min(items.find(','), items.size());
            const std::optional<std::int64_t> length = Decimal(TrimBlanks(items.substr(0, comma)));
            if (!length) return {ContentLength::Invalid, 0, std::string(value)};
            if (found.kind == ContentLength::Valid && found.value != *length)
                return {ContentLength::Conflicting, 0, std::string(value)};
            found = {ContentLength::Valid, *length};
            if (comma == items.size()) break;
            items.remove_prefix(comma + 1);
        }
    }
    return found;
}

} // namespace Torvane
