/*
 * Gathers a reply's header block from pieces of any size, up to a limit, and finds its end with
 * HeaderBlockEnd in the given mode. Put reports how many bytes of each piece it took, so the
 * caller can pass the rest on as body. The free functions then read the status code and fields out
 * of a finished block.
 */
#include "fetch/reply_header_parser.h"

#include "fetch/ascii.h"
#include "platform/clientsocket.h"

#include <algorithm>

namespace Torvane {

ReplyHeaderParser::ReplyHeaderParser(HeaderEnd mode, std::size_t most) : mode_(mode), most_(most) {}

std::size_t ReplyHeaderParser::Put(std::string_view bytes) {
    // Once the block is complete or over the limit, later pieces are left entirely to the caller.
    if (done_ || tooLarge_) return 0;
    const std::size_t before = block_.size();
    // Never more than the limit is held, however large the piece.
    const std::size_t room = most_ - before;
    block_.append(bytes.substr(0, room));
    // end is an offset into block_. Resizing drops the body bytes appended past it. With 30 bytes
    // held, a piece of 50 and the end at 60, 30 bytes are counted as taken.
    if (const std::optional<std::size_t> end = HeaderBlockEnd(block_, before, mode_)) {
        block_.resize(*end);
        done_ = true;
        return *end - before;
    }
    // Filling the room with no end found means the limit was reached. With most 100, 90 held and a
    // piece of 10, the block is too large.
    if (bytes.size() >= room) tooLarge_ = true;
    return std::min(bytes.size(), room);
}

std::int32_t StatusCodeOf(std::string_view block) {
    std::string_view line = block.substr(0, block.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    return platform::HttpStatusCode(line);
}

std::optional<std::string> FieldOf(std::string_view block, std::string_view name) {
    std::string_view rest = block;
    // Each turn of the loop first drops the LF left at the front, so rest starts on the next line.
    rest.remove_prefix(std::min(rest.find('\n'), rest.size())); // past the status line
    const std::string wanted = LowerAscii(name);
    while (!rest.empty()) {
        rest.remove_prefix(1);
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end);
        const std::size_t colon = line.find(':');
        // Lines without a colon are skipped. The name is not trimmed, so "Name :" does not match
        // "Name".
        if (colon == std::string_view::npos || LowerAscii(line.substr(0, colon)) != wanted)
            continue;
        std::string_view value = line.substr(colon + 1);
        // CR counts as a blank, so CR LF line endings leave nothing behind in the value.
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
        while (!value.empty() && blank(value.front()))
            value.remove_prefix(1);
        while (!value.empty() && blank(value.back()))
            value.remove_suffix(1);
        return std::string(value);
    }
    return std::nullopt;
}

} // namespace Torvane
