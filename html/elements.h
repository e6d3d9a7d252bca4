// How each HTML element is shown, in one table after the HTML standard's rendering
// section ("display: none", the block elements, lists, tables, preformatted text, the
// phrase elements' marks). The walk asks this table and nothing else about tag names.
#pragma once

#include <cstdint>
#include <gumbo.h>

namespace html {

enum class Display : std::uint8_t {
    Inline,     // its content flows in the text around it
    Hidden,     // not shown, nor anything in it
    Block,      // a block of its own (div, section, table, dt...)
    Paragraph,  // p
    Heading,    // h1 to h6
    List,       // ul, ol, menu, dir: its li are items one level deeper
    ListItem,   // li
    Definition, // dd: a block one level in
    Quote,      // blockquote
    Pre,        // pre, listing, xmp, plaintext, textarea: white space kept
    Row,        // tr
    Cell,       // td, th
    Rule,       // hr
    Break,      // br
    Image,      // img: its alt text
    Link,       // a (with href)
    RubyText,   // rt, rtc: in full-width parentheses after the base
    Frameset,   // frameset: its frames are links
    Frame,      // frame
};

struct ElementKind {
    Display display = Display::Inline;
    std::uint8_t style = 0; // RunStyle bits its content gets
    std::int32_t level = 0; // a heading's level
};

// The kind of an element; unknown tags are inline, and so is foreign content (MathML)
// but an svg, which is a picture.
const ElementKind& KindOf(GumboTag tag, GumboNamespaceEnum space);

} // namespace html
