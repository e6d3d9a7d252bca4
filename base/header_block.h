// Where the header block of an HTTP reply ends, for the fetch's reply and for a proxy's
// reply to CONNECT alike.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace base {

enum class HeaderEnd {
    // A blank line in CR LF or bare LF ends the block, as curl reads a reply.
    BlankLine,
    // CR LF CR LF only: the window's reading, where a reply without it is all body.
    CrLfOnly,
};

// Where the blank line ending a header block ends in bytes, looking from `from` on (and
// in the three bytes before it, where a blank line cut by a chunk starts); nothing when
// none has come.
std::optional<std::size_t> HeaderBlockEnd(std::string_view bytes, std::size_t from, HeaderEnd mode);

} // namespace base
