// The document as plain UTF-8 text, as torvane-get --text writes it: one block after
// another with a blank line between them, wrapped to a width in terminal columns where
// Unicode line breaking (strict, for Japanese) allows, the links numbered and listed at
// the end.
#pragma once

#include "html/document.h"

#include <cstdint>
#include <string>

namespace html {

struct TextOptions {
    std::int32_t width = 80; // columns a line may take; 0 for no wrapping
    bool cjkWidth = false;   // East Asian Ambiguous characters (○ ① ※) take two columns
    bool links = true;       // "[N]" after each link and the numbered list of their URLs
};

std::string PlainText(const Document& document, const TextOptions& options = {});

} // namespace html
