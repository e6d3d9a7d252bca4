#include "base/header_block.h"

namespace base {

std::optional<std::size_t> HeaderBlockEnd(std::string_view bytes, std::size_t from,
                                          HeaderEnd mode) {
    const std::size_t start = from < 3 ? 0 : from - 3;
    if (mode == HeaderEnd::CrLfOnly) {
        const std::size_t at = bytes.find("\r\n\r\n", start);
        if (at == std::string_view::npos) return std::nullopt;
        return at + 4;
    }
    // A line that is empty, or holds only its CR, after a line end.
    for (std::size_t at = bytes.find('\n', start); at != std::string_view::npos;
         at = bytes.find('\n', at + 1)) {
        if (at + 1 < bytes.size() && bytes[at + 1] == '\n') return at + 2;
        if (at + 2 < bytes.size() && bytes[at + 1] == '\r' && bytes[at + 2] == '\n') return at + 3;
    }
    return std::nullopt;
}

} // namespace base
