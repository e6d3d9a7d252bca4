// The header block of a reply, split from the bytes after it as they arrive, and read;
// knows nothing of the socket.
#pragma once

#include "base/header_block.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Torvane {

// The longest header block.
inline constexpr std::int64_t kMaxHeaderBlock = std::int64_t{1} << 20;

using base::HeaderBlockEnd;
using base::HeaderEnd;

class ReplyHeaderParser {
public:
    // most: the longest block, its blank line included.
    explicit ReplyHeaderParser(HeaderEnd mode, std::size_t most);

    // Takes the next bytes of the reply and returns how many of them belong to the
    // header block: once Done(), the rest of bytes is body. Past `most` without a
    // blank line, TooLarge() holds and nothing more is taken.
    std::size_t Put(std::string_view bytes);
    bool Done() const { return done_; }
    bool TooLarge() const { return tooLarge_; }
    // The block as it arrived, its blank line included; while not Done(), what came of it.
    const std::string& Block() const { return block_; }

private:
    HeaderEnd mode_;
    std::size_t most_;
    std::string block_;
    bool done_ = false;
    bool tooLarge_ = false;
};

// The reply's status code ("HTTP/1.1 404 Not Found" gives 404); -1 when the block's first
// line is no status line.
std::int32_t StatusCodeOf(std::string_view block);
// The value of block's first field called name, in any case, without the blanks around
// it; nothing when there is none.
std::optional<std::string> FieldOf(std::string_view block, std::string_view name);

} // namespace Torvane
