/*
 * Gives each HTML element how the page model shows it. The constant list kTable pairs Gumbo tags
 * with an ElementKind (display, the RunStyle bits its content gets, a heading's level), and
 * MakeKinds spreads it into an array indexed by tag number. KindOf builds that array once, on its
 * first call for an HTML-namespace element, then answers each lookup with one index. Any tag the
 * list leaves out keeps the default kind: inline, no marks, level 0.
 */
#include "html/elements.h"

#include "html/document.h"

#include <array>
#include <utility>

namespace html {

namespace {

// One row of the list; each kind is written as an ElementKind aggregate in field order, so
// {Display::Heading, 0, 6} means no style bits and level 6.
struct Entry {
    // The slot this row fills in the lookup array; it must not exceed GUMBO_TAG_LAST, the array's
    // last index.
    GumboTag tag;
    // Copied into the array as is; KindOf hands out a reference to that copy.
    ElementKind kind;
};

// The rendering section's "display: none" list (noscript is shown: no script runs here),
// its block and list elements, tables, the preformatted ones, and the phrase elements
// whose marks the model keeps. Everything else is inline.
constexpr Entry kTable[] = {
    // display: none
    {GUMBO_TAG_HEAD, {Display::Hidden}},
    {GUMBO_TAG_TITLE, {Display::Hidden}},
    {GUMBO_TAG_BASE, {Display::Hidden}},
    {GUMBO_TAG_BASEFONT, {Display::Hidden}},
    {GUMBO_TAG_LINK, {Display::Hidden}},
    {GUMBO_TAG_META, {Display::Hidden}},
    {GUMBO_TAG_STYLE, {Display::Hidden}},
    {GUMBO_TAG_SCRIPT, {Display::Hidden}},
    {GUMBO_TAG_TEMPLATE, {Display::Hidden}},
    {GUMBO_TAG_AREA, {Display::Hidden}},
    {GUMBO_TAG_DATALIST, {Display::Hidden}},
    {GUMBO_TAG_NOEMBED, {Display::Hidden}},
    {GUMBO_TAG_NOFRAMES, {Display::Hidden}},
    {GUMBO_TAG_PARAM, {Display::Hidden}},
    {GUMBO_TAG_RP, {Display::Hidden}},
    // Replaced elements whose children are only fallback for a browser without them.
    {GUMBO_TAG_IFRAME, {Display::Hidden}},
    {GUMBO_TAG_VIDEO, {Display::Hidden}},
    {GUMBO_TAG_AUDIO, {Display::Hidden}},
    {GUMBO_TAG_INPUT, {Display::Hidden}},
    // display: block
    {GUMBO_TAG_HTML, {Display::Block}},
    {GUMBO_TAG_BODY, {Display::Block}},
    {GUMBO_TAG_ADDRESS, {Display::Block}},
    {GUMBO_TAG_ARTICLE, {Display::Block}},
    {GUMBO_TAG_ASIDE, {Display::Block}},
    {GUMBO_TAG_CENTER, {Display::Block}},
    {GUMBO_TAG_DETAILS, {Display::Block}},
    {GUMBO_TAG_DIV, {Display::Block}},
    {GUMBO_TAG_DL, {Display::Block}},
    {GUMBO_TAG_DT, {Display::Block}},
    {GUMBO_TAG_FIELDSET, {Display::Block}},
    {GUMBO_TAG_FIGCAPTION, {Display::Block}},
    {GUMBO_TAG_FIGURE, {Display::Block}},
    {GUMBO_TAG_FOOTER, {Display::Block}},
    {GUMBO_TAG_FORM, {Display::Block}},
    {GUMBO_TAG_HEADER, {Display::Block}},
    {GUMBO_TAG_HGROUP, {Display::Block}},
    {GUMBO_TAG_LEGEND, {Display::Block}},
    {GUMBO_TAG_MAIN, {Display::Block}},
    {GUMBO_TAG_NAV, {Display::Block}},
    {GUMBO_TAG_OPTGROUP, {Display::Block}},
    {GUMBO_TAG_SECTION, {Display::Block}},
    {GUMBO_TAG_SUMMARY, {Display::Block}},
    {GUMBO_TAG_TABLE, {Display::Block}},
    {GUMBO_TAG_CAPTION, {Display::Block}},
    {GUMBO_TAG_THEAD, {Display::Block}},
    {GUMBO_TAG_TBODY, {Display::Block}},
    {GUMBO_TAG_TFOOT, {Display::Block}},
    {GUMBO_TAG_P, {Display::Paragraph}},
    {GUMBO_TAG_H1, {Display::Heading, 0, 1}},
    {GUMBO_TAG_H2, {Display::Heading, 0, 2}},
    {GUMBO_TAG_H3, {Display::Heading, 0, 3}},
    {GUMBO_TAG_H4, {Display::Heading, 0, 4}},
    {GUMBO_TAG_H5, {Display::Heading, 0, 5}},
    {GUMBO_TAG_H6, {Display::Heading, 0, 6}},
    {GUMBO_TAG_UL, {Display::List}},
    {GUMBO_TAG_OL, {Display::List}},
    {GUMBO_TAG_MENU, {Display::List}},
    {GUMBO_TAG_DIR, {Display::List}},
    {GUMBO_TAG_LI, {Display::ListItem}},
    {GUMBO_TAG_DD, {Display::Definition}},
    {GUMBO_TAG_BLOCKQUOTE, {Display::Quote}},
    {GUMBO_TAG_PRE, {Display::Pre}},
    {GUMBO_TAG_LISTING, {Display::Pre}},
    {GUMBO_TAG_XMP, {Display::Pre}},
    {GUMBO_TAG_PLAINTEXT, {Display::Pre}},
    {GUMBO_TAG_TEXTAREA, {Display::Pre}},
    {GUMBO_TAG_TR, {Display::Row}},
    {GUMBO_TAG_TD, {Display::Cell}},
    {GUMBO_TAG_TH, {Display::Cell, kStrong}},
    {GUMBO_TAG_HR, {Display::Rule}},
    {GUMBO_TAG_FRAMESET, {Display::Frameset}},
    {GUMBO_TAG_FRAME, {Display::Frame}},
    // inline, with what the model shows of them
    {GUMBO_TAG_BR, {Display::Break}},
    {GUMBO_TAG_IMG, {Display::Image}},
    {GUMBO_TAG_IMAGE, {Display::Image}},
    {GUMBO_TAG_A, {Display::Link}},
    {GUMBO_TAG_RT, {Display::RubyText}},
    {GUMBO_TAG_RTC, {Display::RubyText}},
    {GUMBO_TAG_EM, {Display::Inline, kEmphasis}},
    {GUMBO_TAG_I, {Display::Inline, kEmphasis}},
    {GUMBO_TAG_CITE, {Display::Inline, kEmphasis}},
    {GUMBO_TAG_DFN, {Display::Inline, kEmphasis}},
    {GUMBO_TAG_VAR, {Display::Inline, kEmphasis}},
    {GUMBO_TAG_STRONG, {Display::Inline, kStrong}},
    {GUMBO_TAG_B, {Display::Inline, kStrong}},
    {GUMBO_TAG_CODE, {Display::Inline, kCode}},
    {GUMBO_TAG_KBD, {Display::Inline, kCode}},
    {GUMBO_TAG_SAMP, {Display::Inline, kCode}},
    {GUMBO_TAG_TT, {Display::Inline, kCode}},
};

using Kinds = std::array<ElementKind, GUMBO_TAG_LAST + 1>;

// Turns the list into a table with one slot per Gumbo tag, so a lookup needs no search.
Kinds MakeKinds() {
    // Value-initialised, so every slot starts as Display::Inline with style 0 and level 0; the
    // list only needs the elements that differ from that.
    Kinds kinds{};
    // Rows are applied in order, so if a tag were listed twice the later row would win.
    for (const Entry& entry : kTable)
        kinds[static_cast<std::size_t>(entry.tag)] = entry.kind;
    return kinds;
}

} // namespace

// The reference points into static storage and stays valid for the rest of the program.
const ElementKind& KindOf(GumboTag tag, GumboNamespaceEnum space) {
    // An svg is hidden as a whole, so text inside it never reaches the runs; every other foreign
    // element, such as MathML, gets the default inline kind and its text flows on.
    static const ElementKind kPicture{Display::Hidden}, kForeign{};
    if (space != GUMBO_NAMESPACE_HTML) return tag == GUMBO_TAG_SVG ? kPicture : kForeign;
    // A function-local static, built on the first HTML lookup and reused by every later call.
    static const Kinds kinds = MakeKinds();
    const auto index = static_cast<std::size_t>(tag);
    // A tag number past the array's end reads the GUMBO_TAG_UNKNOWN slot instead; no row sets that
    // slot, so such a tag is inline with no marks.
    return kinds[index < kinds.size() ? index : static_cast<std::size_t>(GUMBO_TAG_UNKNOWN)];
}

} // namespace html
