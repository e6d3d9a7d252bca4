// gumbo's parse held to a time bound. Its checks of the open elements take time in the
// square of the nesting (a page of 200 KB of unclosed <div> takes seconds, 16 MiB would
// take days), so a parse that overruns its bound is abandoned, its memory freed, and the
// page parsed again in slices of 4 KiB, each of which is quick however it nests; the
// slices' trees go to the walk one after the other.
#pragma once

#include "html/parse_arena.h"

#include <functional>
#include <gumbo.h>
#include <string_view>

namespace html {

// Calls visit with the document node of the page's tree, or of each slice's in turn,
// and the arena that holds it (settled: the walk may release what it has read); first is
// true for the whole page's tree and for the first slice's.
void ParseBounded(
    std::string_view utf8,
    const std::function<void(GumboNode* document, bool first, ParseArena& arena)>& visit);

} // namespace html
