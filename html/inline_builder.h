// The runs of one block as a browser lays out its text: collapsible white space becomes
// one space between words and none at a line's start or end (CSS "white-space: normal"),
// and a line break in the source between two East Asian wide characters disappears, as
// CSS Text's segment break rule has it for Japanese and Chinese.
#pragma once

#include "html/document.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace html {

class InlineBuilder {
public:
    // Collapsible text; link is an index in the document's links or -1.
    void Text(std::string_view utf8, std::uint8_t style, std::int32_t link);
    // Text whose white space stays as written (pre).
    void Preserved(std::string_view utf8, std::uint8_t style, std::int32_t link);
    void Image(std::string_view alt, std::uint8_t style, std::int32_t link);
    void LineBreak();
    // A gap that collapses with the white space around it, as between a cell's blocks.
    void Space();

    // The runs so far, without white space at their end; the builder starts afresh.
    std::vector<Run> Take();

    // Whether text holds anything Text would show.
    static bool Shows(std::string_view utf8);

private:
    void Append(RunKind kind, std::string_view text, std::uint8_t style, std::int32_t link);
    void EmitSpace(std::uint8_t style, std::int32_t link);

    std::vector<Run> runs_;
    bool pendingSpace_ = false;
    bool pendingBreak_ = false; // the pending white space holds a line break
    char32_t last_ = 0;         // the last character shown; 0 at a line's start
};

} // namespace html
