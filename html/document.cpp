/*
 * Turns a page's UTF-8 HTML into a Document of blocks (paragraphs, headings, list items, quotes,
 * preformatted text, rules and table rows), plus its links, frames, title, base URL, refresh and
 * meta charset. ParseDocument hands each tree that ParseBounded produces to one Walker. The first
 * tree's head is read by ReadHead, then WalkRoot walks the tree and releases each subtree once it
 * has been read. As it walks, the Walker feeds text into an InlineBuilder, and Flush turns the
 * gathered runs into a block under the current State. Each element saves that State and restores
 * it when its content ends. Adjoins, IsHtmlContentType and TextDocument serve the same Document
 * type apart from the walk.
 */
#include "html/document.h"

#include "encoding/unicode.h"
#include "html/bounded_parse.h"
#include "html/elements.h"
#include "html/inline_builder.h"
#include "html/utf8.h"
#include "url/url.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <gumbo.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace html {

namespace {

// Template nodes keep their tag and children in v.element just as elements do, so both count as
// elements.
bool IsElement(const GumboNode* node) {
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

// Only the document node keeps its children in v.document; every other node passed here must be an
// element or a template.
const GumboVector& Children(const GumboNode* node) {
    return node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
}

// An absent attribute and an empty one both give an empty view, so callers use HasAttribute where
// the difference matters (base href, frame src, li value). The view points into the parse tree.
std::string_view Attribute(const GumboNode* node, const char* name) {
    const GumboAttribute* attribute = gumbo_get_attribute(&node->v.element.attributes, name);
    return attribute == nullptr ? std::string_view() : std::string_view(attribute->value);
}

bool HasAttribute(const GumboNode* node, const char* name) {
    return gumbo_get_attribute(&node->v.element.attributes, name) != nullptr;
}

// Only A-Z are lowered; every other byte, including UTF-8 bytes, passes unchanged, so the
// comparisons below ignore only ASCII case.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// These are HTML's ASCII whitespace characters; vertical tab is not among them.
bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsAsciiSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsAsciiSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// An inline style with "display: none" in it (the one style a page uses to hide text
// that the model can see without a style sheet).
bool StyleHides(std::string_view style) {
    // Each ';'-separated declaration is checked in turn, and those without a colon are skipped.
    // For "color:red; DISPLAY : none !important", the second name trims to "DISPLAY", which
    // matches, and the value "none !important" is cut at '!' to "none", giving true.
    while (!style.empty()) {
        const std::size_t semicolon = style.find(';');
        std::string_view declaration = style.substr(0, semicolon);
        style =
            semicolon == std::string_view::npos ? std::string_view() : style.substr(semicolon + 1);
        const std::size_t colon = declaration.find(':');
        if (colon == std::string_view::npos) continue;
        if (!EqualsIgnoringCase(Trimmed(declaration.substr(0, colon)), "display")) continue;
        std::string_view value = Trimmed(declaration.substr(colon + 1));
        if (const std::size_t bang = value.find('!'); bang != std::string_view::npos)
            value = Trimmed(value.substr(0, bang));
        if (EqualsIgnoringCase(value, "none")) return true;
    }
    return false;
}

bool IsHtml(const GumboNode* node) {
    return node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
}

// Hands each text node of a subtree to take in document order; skipHidden leaves out
// what the element table hides.
template <class Take> void ForEachText(const GumboNode* node, bool skipHidden, Take take) {
    // An explicit stack rather than recursion, so a deeply nested subtree cannot exhaust the call
    // stack.
    std::vector<const GumboNode*> stack{node};
    while (!stack.empty()) {
        const GumboNode* top = stack.back();
        stack.pop_back();
        if (top->type == GUMBO_NODE_TEXT || top->type == GUMBO_NODE_WHITESPACE ||
            top->type == GUMBO_NODE_CDATA) {
            take(top->v.text.text);
        } else if (IsElement(top)) {
            if (skipHidden &&
                KindOf(top->v.element.tag, top->v.element.tag_namespace).display == Display::Hidden)
                continue;
            const GumboVector& children = Children(top);
            // Children go on the stack last to first, so the first child is popped first and text
            // arrives in document order.
            for (unsigned i = children.length; i-- > 0;)
                stack.push_back(static_cast<const GumboNode*>(children.data[i]));
        }
    }
}

// The text of an element's subtree, as its title or alt shows it.
std::string TextOf(const GumboNode* node) {
    std::string text;
    ForEachText(node, false, [&text](const char* piece) { text += piece; });
    return text;
}

// The text gets the same handling as body text: it goes through an InlineBuilder with plain style
// and no link (-1), and the runs' texts are joined.
std::string Collapsed(std::string_view text) {
    InlineBuilder builder;
    builder.Text(text, kPlain, -1);
    std::string out;
    for (const Run& run : builder.Take())
        out += run.text;
    return out;
}

// The URL of a refresh's content ("5; url=page.html", "0;URL='page.html'"); empty for
// none. Sets seconds to the delay.
std::string_view RefreshUrl(std::string_view content, std::int32_t& seconds) {
    // Trace of "0;URL='page.html'": the digits give 0, the ';' is dropped, "URL" matches and the
    // '=' is dropped, then the quote is stripped and the text cut at the closing quote, leaving
    // page.html.
    content = Trimmed(content);
    std::size_t i = 0;
    std::int64_t delay = 0;
    while (i < content.size() && content[i] >= '0' && content[i] <= '9') {
        // The delay is capped at INT32_MAX on every digit, so a long run of digits cannot
        // overflow.
        delay = std::min<std::int64_t>(delay * 10 + (content[i] - '0'), INT32_MAX);
        ++i;
    }
    seconds = static_cast<std::int32_t>(delay);
    // A fractional part such as ".5" in "2.5" is skipped, which leaves a delay of 2.
    while (i < content.size() && (content[i] == '.' || (content[i] >= '0' && content[i] <= '9')))
        ++i;
    content = Trimmed(content.substr(i));
    if (!content.empty() && (content.front() == ';' || content.front() == ','))
        content = Trimmed(content.substr(1));
    if (content.size() >= 3 && EqualsIgnoringCase(content.substr(0, 3), "url")) {
        const std::string_view rest = Trimmed(content.substr(3));
        if (!rest.empty() && rest.front() == '=') content = Trimmed(rest.substr(1));
    }
    if (!content.empty() && (content.front() == '\'' || content.front() == '"')) {
        const char quote = content.front();
        content.remove_prefix(1);
        content = content.substr(0, content.find(quote));
    }
    return Trimmed(content);
}

// The charset a meta's content names ("text/html; charset=EUC-JP"), found as the HTML
// standard extracts it; empty for none.
std::string_view ContentCharset(std::string_view content) {
    // Each position is tested for "charset" ignoring case. "text/html; charset=EUC-JP" gives
    // "EUC-JP". An unquoted value ends at whitespace or ';'. A quote with no closing quote gives
    // empty, and the search stops there.
    for (std::size_t at = 0; at + 7 <= content.size(); ++at) {
        if (!EqualsIgnoringCase(content.substr(at, 7), "charset")) continue;
        std::string_view rest = content.substr(at + 7);
        while (!rest.empty() && IsAsciiSpace(rest.front()))
            rest.remove_prefix(1);
        if (rest.empty() || rest.front() != '=') continue; // another "charset" may follow
        rest.remove_prefix(1);
        while (!rest.empty() && IsAsciiSpace(rest.front()))
            rest.remove_prefix(1);
        if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
            const std::size_t close = rest.find(rest.front(), 1);
            return close == std::string_view::npos ? std::string_view() : rest.substr(1, close - 1);
        }
        std::size_t end = 0;
        while (end < rest.size() && !IsAsciiSpace(rest[end]) && rest[end] != ';')
            ++end;
        return rest.substr(0, end);
    }
    return {};
}

// The code a meta element's charset declaration names, -1 for none or an unknown one.
int MetaCharset(const GumboNode* meta) {
    // A charset attribute wins even when it is empty. Otherwise only an http-equiv of content-type
    // is consulted, and its content is searched.
    if (HasAttribute(meta, "charset"))
        return kanjicode::CharsetFromLabel(Attribute(meta, "charset"));
    if (!EqualsIgnoringCase(Trimmed(Attribute(meta, "http-equiv")), "content-type")) return -1;
    const std::string_view label = ContentCharset(Attribute(meta, "content"));
    return label.empty() ? -1 : kanjicode::CharsetFromLabel(label);
}

// An ol's start or an li's value, held to 32 bits as a browser holds it, so that counting
// on from it cannot overflow.
std::optional<std::int64_t> ItemNumber(std::string_view attribute) {
    // The copy is needed because strtoll needs a NUL-terminated string. strtoll accepts a sign and
    // stops at the first non-digit, so "3rd" gives 3 and "abc" gives nullopt.
    const std::string text(Trimmed(attribute));
    char* end = nullptr;
    const long long number = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str()) return std::nullopt;
    // strtoll saturates out-of-range input to the long long limits, and the clamp then brings that
    // to 32 bits.
    return std::clamp<long long>(number, INT32_MIN, INT32_MAX);
}

// next is the number the next item's marker shows. It is 64-bit, so stepping by one from a clamped
// 32-bit value cannot overflow.
struct ListState {
    bool ordered = false;
    bool reversed = false;
    std::int64_t next = 1;
};

// What an element passes on to what it holds; each element restores it after its
// content.
struct State {
    BlockKind kind = BlockKind::Paragraph; // of the blocks its text makes
    std::int32_t level = 0;
    // The nesting of lists and definitions, not the tree depth given to Walk.
    std::int32_t depth = 0;
    std::int32_t quoteDepth = 0;
    bool pre = false;
    // A bitmask: each element ORs in its own style bits, so styles accumulate down the tree.
    std::uint8_t style = kPlain;
    std::int32_t anchor = -1; // index in anchors_
    std::int32_t list = -1;   // Block::list
    std::int32_t table = -1;  // Block::table
};

class Walker {
public:
    explicit Walker(Document& document) : doc_(document) {}

    void ReadHead(const GumboNode* root);
    // Walks the tree, releasing each subtree to arena once read.
    void WalkRoot(const GumboNode* root, ParseArena& arena) {
        arena_ = &arena;
        Walk(root, 0);
        arena_ = nullptr;
    }
    void Finish() { Flush(); }

private:
    struct Anchor {
        std::string target;
        std::int32_t link = -1;
    };

    std::int32_t AddLink(std::string target) {
        std::string storage;
        // When ValidUtf8 returns a view that does not point into target, the text has been
        // repaired into storage, so storage is what gets kept.
        if (ValidUtf8(target, storage).data() != target.data()) target = std::move(storage);
        doc_.links.push_back(std::move(target));
        return static_cast<std::int32_t>(doc_.links.size() - 1);
    }
    std::string Resolve(std::string_view reference) const {
        // Uses doc_.baseUrl. This starts as the page URL, and ReadHead may replace it with a base
        // element's href.
        return Torvane::ResolveUrl(doc_.baseUrl, Trimmed(reference));
    }
    // The link of the current anchor, made when something of it first shows.
    std::int32_t LinkForShown() {
        if (state_.anchor < 0) return -1;
        Anchor& anchor = anchors_[static_cast<std::size_t>(state_.anchor)];
        // The target is moved out on first use and later calls reuse the index, so an anchor that
        // shows nothing never adds a link.
        if (anchor.link < 0) anchor.link = AddLink(std::move(anchor.target));
        return anchor.link;
    }

    void Walk(const GumboNode* node, std::int32_t depth);
    void WalkChildren(const GumboNode* node, std::int32_t depth) {
        const GumboVector& children = Children(node);
        for (unsigned i = 0; i < children.length; ++i) {
            auto* child = static_cast<GumboNode*>(children.data[i]);
            Walk(child, depth + 1);
            // The slot is emptied, so that the release of an ancestor passes it by.
            arena_->ReleaseSubtree(child);
            children.data[i] = nullptr;
        }
    }
    void WalkElement(const GumboNode* node, std::int32_t depth);
    void WalkText(std::string_view text);
    void GatherText(const GumboNode* node);
    void Flush();
    void Row(const GumboNode* node, std::int32_t depth);
    void Cell(const GumboNode* node, std::int32_t depth);
    void List(const GumboNode* node, std::int32_t depth);
    std::string NextMarker();

    Document& doc_;
    ParseArena* arena_ = nullptr;
    InlineBuilder builder_;
    State state_;
    std::vector<Anchor> anchors_;
    std::vector<ListState> lists_;
    std::string pendingMarker_; // the marker of the list item whose first block is to come
    // Above zero inside a table cell. There, text goes into the cell's runs and block boundaries
    // become spaces.
    std::int32_t cellDepth_ = 0;
    std::int32_t listCount_ = 0;  // outermost lists so far
    std::int32_t tableCount_ = 0; // tables so far
    // The cells of the row being walked; null outside a row, which makes a cell outside any row
    // walk as plain content.
    std::vector<html::Cell>* row_ = nullptr;
};

// The title, the base, a refresh and a charset, wherever the parser put them; only the
// first of each counts, as in a browser.
void Walker::ReadHead(const GumboNode* root) {
    bool haveTitle = false, haveBase = false, haveRefresh = false;
    std::string_view refresh;
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (!IsElement(node) && node->type != GUMBO_NODE_DOCUMENT) continue;
        if (node->type != GUMBO_NODE_DOCUMENT) {
            if (!IsHtml(node)) continue; // an svg title is no page title
            const GumboTag tag = node->v.element.tag;
            // A meta is tried for each node while metaCharset is still negative, so a meta whose
            // label gives -1 leaves a later meta free to set it.
            if (tag == GUMBO_TAG_META && doc_.metaCharset < 0) doc_.metaCharset = MetaCharset(node);
            if (tag == GUMBO_TAG_TITLE && !haveTitle) {
                haveTitle = true;
                doc_.title = Collapsed(TextOf(node));
            } else if (tag == GUMBO_TAG_BASE && !haveBase && HasAttribute(node, "href")) {
                haveBase = true;
                doc_.baseUrl = Resolve(Attribute(node, "href"));
            } else if (tag == GUMBO_TAG_META && !haveRefresh &&
                       EqualsIgnoringCase(Attribute(node, "http-equiv"), "refresh")) {
                haveRefresh = true;
                refresh = Attribute(node, "content");
            }
        }
        const GumboVector& children = Children(node);
        for (unsigned i = children.length; i-- > 0;)
            stack.push_back(static_cast<const GumboNode*>(children.data[i]));
    }
    // The refresh resolves against the base, wherever the base came.
    if (haveRefresh) {
        std::int32_t seconds = 0;
        const std::string_view url = RefreshUrl(refresh, seconds);
        // A refresh with no URL records nothing, and its delay is dropped.
        if (!url.empty()) {
            doc_.refreshSeconds = seconds;
            doc_.refreshLink = AddLink(Resolve(url));
        }
    }
}

void Walker::Flush() {
    // Inside a cell, a block boundary only separates text, so the runs stay in the builder for the
    // cell to take.
    if (cellDepth_ > 0) {
        builder_.Space();
        return;
    }
    std::vector<Run> runs = builder_.Take();
    // With no runs there is no block, and a pending list marker waits for the next block that
    // shows something.
    if (runs.empty()) return;
    Block block;
    block.kind = state_.kind;
    block.level = state_.level;
    block.depth = state_.depth;
    block.quoteDepth = state_.quoteDepth;
    block.list = state_.list;
    if (!pendingMarker_.empty()) {
        // A marker turns a paragraph or quote into a list item; a heading keeps its kind and
        // carries the marker.
        if (block.kind == BlockKind::Paragraph || block.kind == BlockKind::BlockQuote)
            block.kind = BlockKind::ListItem;
        block.marker = std::move(pendingMarker_);
        pendingMarker_.clear();
    }
    block.runs = std::move(runs);
    doc_.blocks.push_back(std::move(block));
}

void Walker::WalkText(std::string_view text) {
    // Preformatted text is kept as written only outside cells; inside a cell it is collapsed like
    // any other text.
    if (state_.pre && cellDepth_ == 0) {
        if (!text.empty()) builder_.Preserved(text, state_.style, LinkForShown());
    } else {
        // A link is asked for only when the text shows, so whitespace between tags inside an
        // anchor does not create the link.
        builder_.Text(text, state_.style, InlineBuilder::Shows(text) ? LinkForShown() : -1);
    }
}

// Beyond the depth cap the subtree is text in its ancestor's block, without marks.
void Walker::GatherText(const GumboNode* node) {
    ForEachText(node, true, [this](const char* piece) { WalkText(piece); });
}

void Walker::Walk(const GumboNode* node, std::int32_t depth) {
    switch (node->type) {
    case GUMBO_NODE_DOCUMENT: WalkChildren(node, depth); return;
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA: WalkText(node->v.text.text); return;
    case GUMBO_NODE_COMMENT: return;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
        // Past kMaxDepth the subtree's text is gathered flat instead of walked, which bounds the
        // recursion of Walk.
        if (depth > kMaxDepth) {
            GatherText(node);
            return;
        }
        WalkElement(node, depth);
        return;
    }
}

std::string Walker::NextMarker() {
    // Outside a list or in an unordered one, the marker is "・". In an ordered list starting at 1,
    // the markers are "1.", "2.", and so on; a reversed list counts down.
    if (lists_.empty() || !lists_.back().ordered) return "・";
    ListState& list = lists_.back();
    std::string marker = std::to_string(list.next) + ".";
    list.next += list.reversed ? -1 : 1;
    return marker;
}

void Walker::List(const GumboNode* node, std::int32_t depth) {
    ListState list;
    list.ordered = node->v.element.tag == GUMBO_TAG_OL;
    list.reversed = list.ordered && HasAttribute(node, "reversed");
    // A reversed list starts at the count of its li children, so three items read 3., 2., 1. Only
    // direct children are counted.
    if (list.reversed) {
        const GumboVector& children = Children(node);
        list.next = 0;
        for (unsigned i = 0; i < children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(children.data[i]);
            if (IsElement(child) && child->v.element.tag == GUMBO_TAG_LI) ++list.next;
        }
    }
    // An unparsable start keeps the default (1, or the item count when reversed).
    if (list.ordered && HasAttribute(node, "start"))
        if (const std::optional<std::int64_t> start = ItemNumber(Attribute(node, "start")))
            list.next = *start;
    lists_.push_back(list);
    // Only the outermost list takes a new number, so nested lists share it, and Adjoins keeps all
    // their blocks together. The changes to state_ are undone by the caller in WalkElement.
    if (state_.list < 0) state_.list = listCount_++;
    ++state_.depth;
    state_.kind = BlockKind::Paragraph;
    WalkChildren(node, depth);
    Flush();
    lists_.pop_back();
}

void Walker::Cell(const GumboNode* node, std::int32_t depth) {
    ++cellDepth_;
    WalkChildren(node, depth);
    --cellDepth_;
    html::Cell cell;
    // Whatever the cell's content added to the builder becomes the cell. Row's Flush beforehand
    // clears the builder when no cell is open.
    cell.runs = builder_.Take();
    cell.header = node->v.element.tag == GUMBO_TAG_TH;
    row_->push_back(std::move(cell));
}

void Walker::Row(const GumboNode* node, std::int32_t depth) {
    Flush();
    std::vector<html::Cell> cells;
    // The outer row_ is restored after the walk. A row whose cells all came out empty adds no
    // block.
    std::vector<html::Cell>* outer = row_;
    row_ = &cells;
    WalkChildren(node, depth);
    Flush(); // text in the row outside any cell, which the parser does not leave
    row_ = outer;
    bool shows = false;
    for (const html::Cell& cell : cells)
        shows = shows || !cell.runs.empty();
    if (!shows) return;
    Block block;
    block.kind = BlockKind::TableRow;
    block.depth = state_.depth;
    block.quoteDepth = state_.quoteDepth;
    block.list = state_.list;
    block.table = state_.table;
    block.cells = std::move(cells);
    doc_.blocks.push_back(std::move(block));
}

void Walker::WalkElement(const GumboNode* node, std::int32_t depth) {
    const ElementKind& kind = KindOf(node->v.element.tag, node->v.element.tag_namespace);
    // A hidden element drops its whole subtree: no text, links, frames or rows from it.
    if (kind.display == Display::Hidden || HasAttribute(node, "hidden") ||
        StyleHides(Attribute(node, "style")))
        return;
    // Restored at the end, so every change made below (anchor, kind, depth, pre, list, table)
    // lasts only for this element's content.
    const State saved = state_;
    state_.style = static_cast<std::uint8_t>(state_.style | kind.style);
    // Blocks, rows and cells inside a cell are only gaps in its text.
    Display display = kind.display;
    if (cellDepth_ > 0 && display != Display::Inline && display != Display::Break &&
        display != Display::Image && display != Display::Link && display != Display::RubyText)
        display = Display::Block;

    // Tables are numbered only outside cells, so a table nested in a cell takes no number of its
    // own.
    if (node->v.element.tag == GUMBO_TAG_TABLE && cellDepth_ == 0) state_.table = tableCount_++;

    switch (display) {
    case Display::Inline: WalkChildren(node, depth); break;
    case Display::Hidden: break;
    case Display::Block:
    case Display::Paragraph:
    case Display::Heading:
    case Display::ListItem:
    case Display::Definition:
    case Display::Quote:
    case Display::Pre:
        // The flush before ends the preceding text's block under the outer state. The flush after
        // the children gives this element's text a block under its own state.
        Flush();
        if (display == Display::Paragraph) state_.kind = BlockKind::Paragraph;
        if (display == Display::Heading) {
            state_.kind = BlockKind::Heading;
            state_.level = kind.level;
        }
        if (display == Display::ListItem) {
            state_.kind = BlockKind::Paragraph;
            std::string marker = NextMarker();
            // A value overrides the count: value="10" in a list counting up gives "10.", and the
            // next item becomes 11.
            if (HasAttribute(node, "value") && !lists_.empty() && lists_.back().ordered) {
                if (const std::optional<std::int64_t> number =
                        ItemNumber(Attribute(node, "value"))) {
                    marker = std::to_string(*number) + ".";
                    lists_.back().next = *number + (lists_.back().reversed ? -1 : 1);
                }
            }
            pendingMarker_ = std::move(marker);
        }
        if (display == Display::Definition) {
            state_.kind = BlockKind::Paragraph;
            ++state_.depth;
        }
        if (display == Display::Quote) {
            state_.kind = BlockKind::BlockQuote;
            ++state_.quoteDepth;
        }
        if (display == Display::Pre) {
            state_.kind = BlockKind::Preformatted;
            state_.pre = true;
        }
        WalkChildren(node, depth);
        Flush();
        if (display == Display::ListItem) pendingMarker_.clear(); // an item that showed nothing
        break;
    case Display::List:
        Flush();
        List(node, depth);
        break;
    case Display::Row: Row(node, depth); break;
    case Display::Cell:
        if (row_ != nullptr)
            Cell(node, depth);
        else
            WalkChildren(node, depth);
        break;
    case Display::Rule: {
        Flush();
        Block block;
        block.kind = BlockKind::Rule;
        block.depth = state_.depth;
        block.quoteDepth = state_.quoteDepth;
        block.list = state_.list;
        doc_.blocks.push_back(std::move(block));
        break;
    }
    case Display::Break:
        // A break becomes a kept newline inside pre, a space inside a cell, and a line break
        // elsewhere.
        if (state_.pre)
            builder_.Preserved("\n", state_.style, -1);
        else if (cellDepth_ > 0)
            builder_.Space();
        else
            builder_.LineBreak();
        break;
    case Display::Image: {
        const std::string_view alt = Attribute(node, "alt");
        if (InlineBuilder::Shows(alt)) builder_.Image(alt, state_.style, LinkForShown());
        break;
    }
    case Display::Link:
        // An a without href leaves the outer anchor in place, so its text stays in an enclosing
        // link. The target is resolved now but becomes a link only when something shows.
        if (HasAttribute(node, "href")) {
            anchors_.push_back(Anchor{Resolve(Attribute(node, "href"))});
            state_.anchor = static_cast<std::int32_t>(anchors_.size() - 1);
        }
        WalkChildren(node, depth);
        break;
    case Display::RubyText:
        // Ruby annotations are written inline between full-width parentheses after their base
        // text.
        WalkText("（");
        WalkChildren(node, depth);
        WalkText("）");
        break;
    case Display::Frameset: WalkChildren(node, depth); break;
    case Display::Frame:
        // A frame without src is dropped.
        if (HasAttribute(node, "src")) {
            Frame frame;
            frame.name = Collapsed(Attribute(node, "name"));
            frame.link = AddLink(Resolve(Attribute(node, "src")));
            doc_.frames.push_back(std::move(frame));
        }
        break;
    }
    state_ = saved;
}

} // namespace

Document ParseDocument(std::string_view utf8, std::string_view pageUrl) {
    Document document;
    document.baseUrl = std::string(pageUrl);
    Walker walker(document);
    ParseBounded(utf8, [&walker](GumboNode* root, bool first, ParseArena& arena) {
        // The head is read only from the first tree (the whole page, or the first slice), so head
        // elements in later slices are not read.
        if (first) walker.ReadHead(root);
        walker.WalkRoot(root, arena);
    });
    // Runs still in the builder after the last tree become the final block. Text cut between two
    // slices can therefore end up in a single block.
    walker.Finish();
    return document;
}

// Rows adjoin when they belong to the same table. Other blocks adjoin when they share an outermost
// list (list >= 0) and neither is a heading.
bool Adjoins(const Block& before, const Block& after) {
    if (before.kind == BlockKind::TableRow && after.kind == BlockKind::TableRow)
        return before.table == after.table;
    return before.list >= 0 && before.list == after.list && before.kind != BlockKind::Heading &&
           after.kind != BlockKind::Heading;
}

bool IsHtmlContentType(std::string_view contentType) {
    // Only the media type before ';' counts: "Text/HTML; charset=utf-8" trims to "Text/HTML" and
    // matches. An empty type is treated as HTML.
    const std::string_view type = Trimmed(contentType.substr(0, contentType.find(';')));
    return type.empty() || EqualsIgnoringCase(type, "text/html") ||
           EqualsIgnoringCase(type, "application/xhtml+xml");
}

// CR and CRLF both become LF, so "a\r\nb\rc" gives "a\nb\nc". A kReplacement character is written
// anew rather than copied from the bytes it came from. Empty input gives a Document with no
// blocks.
Document TextDocument(std::string_view utf8) {
    Document document;
    std::string text;
    text.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t start = i;
        const char32_t c = NextCharacter(utf8, i);
        if (c == '\r') {
            text += '\n';
            if (i < utf8.size() && utf8[i] == '\n') ++i;
        } else if (c == kReplacement) {
            AppendUtf8(text, c);
        } else {
            text.append(utf8.substr(start, i - start));
        }
    }
    if (!text.empty()) {
        Block block;
        block.kind = BlockKind::PlainText;
        block.runs.push_back(Run{RunKind::Text, std::move(text), kPlain, -1});
        document.blocks.push_back(std::move(block));
    }
    return document;
}

} // namespace html
