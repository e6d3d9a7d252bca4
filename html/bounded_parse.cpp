#include "html/bounded_parse.h"

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace html {

namespace {

using Clock = ParseArena::Clock;

// The bound: a second, and a second for every 4 MiB (gumbo parses some 20 MB a second).
Clock::duration Bound(std::size_t bytes) {
    return std::chrono::seconds(1) + std::chrono::microseconds(bytes / 4);
}

constexpr std::size_t kSlice = 4 * 1024;

// The tree of utf8, or null when the parse was abandoned (its time ran out, or memory);
// nothing in between the jump and its landing here has a destructor to run.
GumboOutput* ParseOrGiveUp(std::string_view utf8, ParseArena& arena, GumboOptions& options) {
    if (setjmp(arena.escape) != 0) return nullptr;
    return gumbo_parse_with_options(&options, utf8.data(), utf8.size());
}

// Where the slice from `from` ends: before the first '<' after kSlice bytes, so that
// most tags stay whole, else between two characters.
std::size_t SliceEnd(std::string_view utf8, std::size_t from) {
    if (utf8.size() - from <= kSlice) return utf8.size();
    const std::size_t limit = std::min(utf8.size(), from + 4 * kSlice);
    const std::size_t lt = utf8.substr(0, limit).find('<', from + kSlice);
    if (lt != std::string_view::npos) return lt;
    std::size_t end = from + kSlice;
    while (end > from + 1 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

} // namespace

void ParseBounded(
    std::string_view utf8,
    const std::function<void(GumboNode* document, bool first, ParseArena& arena)>& visit) {
    {
        ParseArena arena(Clock::now() + Bound(utf8.size()));
        GumboOptions options = arena.Options();
        if (GumboOutput* output = ParseOrGiveUp(utf8, arena, options)) {
            arena.Settle();
            visit(output->document, true, arena);
            return; // the arena frees what is left of the tree
        }
    }
    for (std::size_t from = 0; from < utf8.size();) {
        const std::size_t end = SliceEnd(utf8, from);
        ParseArena arena(Clock::time_point::max());
        GumboOptions options = arena.Options();
        if (GumboOutput* output = ParseOrGiveUp(utf8.substr(from, end - from), arena, options)) {
            arena.Settle();
            visit(output->document, from == 0, arena);
        } else {
            throw std::bad_alloc();
        }
        from = end;
    }
}

} // namespace html
