// The page as a text document: what a browser shows of an HTML page, as blocks of inline
// runs, built by one walk over the HTML5 parser's tree. Every output (the plain text of
// torvane-get --text, the window's text view) reads this model, never the parser's tree.
//
// All text is UTF-8. Collapsible white space is already collapsed as CSS
// "white-space: normal" does (runs hold single spaces, none at a block's start or end);
// preformatted blocks hold their text as written, line ends as '\n'.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace html {

// Marks a run may carry, several at once.
enum RunStyle : std::uint8_t {
    kPlain = 0,
    kEmphasis = 1, // em, i, cite, dfn, var
    kStrong = 2,   // strong, b
    kCode = 4,     // code, kbd, samp, tt
};

enum class RunKind : std::uint8_t {
    Text,      // text: the characters as shown
    Image,     // an image: text is its alt text (may be empty)
    LineBreak, // <br>: text is empty
};

struct Run {
    RunKind kind = RunKind::Text;
    std::string text;
    std::uint8_t style = kPlain; // RunStyle bits
    // The index in Document::links of the link the run belongs to, -1 for none. The runs
    // of one link follow each other.
    std::int32_t link = -1;
};

enum class BlockKind : std::uint8_t {
    Heading,      // h1 to h6: level says which
    Paragraph,    // p, and text that stands between blocks (in body, div, li, td...)
    ListItem,     // li: marker and depth say how it is shown
    TableRow,     // tr: cells, runs empty
    Preformatted, // pre, textarea, listing, xmp, plaintext: text as written
    BlockQuote,   // text directly in a blockquote (a p inside one is a Paragraph)
    Rule,         // hr: no runs
    PlainText,    // a page that is not HTML: text as written, but wrapped as a paragraph is
};

struct Cell {
    std::vector<Run> runs;
    bool header = false; // th
};

struct Block {
    BlockKind kind = BlockKind::Paragraph;
    std::int32_t level = 0; // a heading's level, 1 to 6
    // A list item's marker: "・" in a ul, "1." and on in an ol (its start, value and
    // reversed honoured). Empty for other blocks and for the blocks after the first in
    // one item.
    std::string marker;
    // How many lists (and dd elements) the block stands in: 1 for an item of a top-level
    // list, 2 in a list inside it; 0 outside lists.
    std::int32_t depth = 0;
    // How many blockquotes the block stands in.
    std::int32_t quoteDepth = 0;
    std::vector<Run> runs;   // every kind but TableRow and Rule
    std::vector<Cell> cells; // TableRow
    // The outermost list the block stands in, numbered from 0 in the page's order; -1
    // outside lists. Blocks of one list stand together, two lists apart.
    std::int32_t list = -1;
    // The table a row stands in, numbered from 0 in the page's order, as lists are.
    std::int32_t table = -1;
};

// Whether after stands right below before, with no gap: items of one list, rows of one
// table. Any other two blocks have a gap between them.
bool Adjoins(const Block& before, const Block& after);

// A frame of a frameset: its name attribute and the link to its src.
struct Frame {
    std::string name;
    std::int32_t link = -1; // index in Document::links
};

struct Document {
    std::string title; // the title element's text, white space collapsed
    // Where relative links resolve: the page's URL, or its <base href> resolved against it.
    std::string baseUrl;
    // The target of <meta http-equiv="refresh" content="N; url=...">, as an index in links;
    // -1 for none (also for a refresh without a url, which reloads the page itself).
    std::int32_t refreshLink = -1;
    std::int32_t refreshSeconds = 0;
    // The frames of a frameset page (frame and iframe elements of a frameset), in order.
    std::vector<Frame> frames;
    std::vector<Block> blocks;
    // Every link's absolute target, in the order the links come in the page (the refresh
    // and frames included), once per link element that shows something.
    std::vector<std::string> links;
    // The code the first <meta> that names a known charset names (its charset attribute,
    // or the charset in a http-equiv="Content-Type" content), wherever it stands, as
    // kanjicode::CharsetFromLabel numbers it; -1 for none.
    std::int32_t metaCharset = -1;
};

// The deepest element nesting the walk follows; what lies deeper is shown as the text of
// its ancestor at that depth, without its own blocks and marks.
inline constexpr std::int32_t kMaxDepth = 256;

// Builds the document of an HTML page. utf8 is the page decoded to UTF-8 (an invalid
// sequence becomes U+FFFD); pageUrl is where it was fetched, against which links resolve.
// Any input gives a document; none raises.
Document ParseDocument(std::string_view utf8, std::string_view pageUrl);

// The code to read the page again in, as a browser does when a <meta> beyond the reach of
// the prescan (the first 1024 bytes) names another charset than the one the page was read
// in; none when it names none, the same, or when one in those first bytes names a charset
// (the prescan has had its say). Meant for a page whose charset came from detection or a
// guess, not from a header, a byte order mark or that prescan. document is the page's as
// read in readCode (kanjicode's numbers; the open guesses read as Shift_JIS); bytes are
// the page as received. A meta naming UTF-16 means UTF-8, as in the prescan.
std::optional<int> LateMetaCharset(const Document& document, std::string_view bytes, int readCode);

// Whether a reply with this Content-Type value is an HTML page: text/html or
// application/xhtml+xml, in any case, parameters aside; a reply without one is taken as
// HTML, as a browser sniffs most such pages to be.
bool IsHtmlContentType(std::string_view contentType);

// The document of a page that is not HTML (text/plain): one PlainText block of its text,
// line ends made '\n', invalid sequences U+FFFD.
Document TextDocument(std::string_view utf8);

} // namespace html
