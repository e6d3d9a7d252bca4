#include "html/plain_text.h"

#include "html/text_width.h"
#include "html/wrap.h"

#include <algorithm>
#include <future>
#include <string_view>
#include <system_error>

namespace html {

namespace {

constexpr std::int32_t kListStep = 3;  // columns a list level indents: "・ " or "1. "
constexpr std::int32_t kQuoteStep = 2; // columns a blockquote indents
constexpr std::string_view kCellGap = "  ";
constexpr std::int32_t kUnwrappedRule = 40; // the rule's length without a width
// From this many blocks the second half is wrapped on a second thread, the line breaking
// taking most of the time of a large page's text.
constexpr std::size_t kBlocksApart = 4096;

// What shows of a character in plain text: no-break space is a space once the line
// is broken, a soft hyphen shows nothing.
void AppendShown(std::string& out, std::string_view text) {
    std::size_t from = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '\xC2' || (text[i + 1] != '\xA0' && text[i + 1] != '\xAD')) continue;
        out.append(text.substr(from, i - from));
        if (text[i + 1] == '\xA0') out += ' ';
        from = i + 2;
        ++i;
    }
    out.append(text.substr(from));
}

class Writer {
public:
    Writer(const Document& document, const TextOptions& options)
        : doc_(document), options_(options) {}

    std::string Write();

private:
    // The blocks from first up to end; the block before first decides the gap before it.
    void Blocks(std::size_t first, std::size_t end);
    // Blocks(first, end) on a thread of its own, for the second half of a large page.
    std::future<std::string> BlocksApart(std::size_t first, std::size_t end) const;
    void Block(const html::Block& block);
    // The text of runs, "[N]" after each link's last run; a line break as '\n' (as a
    // space where breaks is false).
    std::string Inline(const std::vector<Run>& runs, bool breaks) const;
    std::string LinkMark(std::int32_t link) const {
        if (!options_.links) return {};
        // Appended rather than joined with +, which GCC 12 warns of wrongly (-Wrestrict).
        std::string mark(1, '[');
        mark += std::to_string(link + 1);
        mark += ']';
        return mark;
    }
    // Lines of text, each wrapped, the first after first and the rest after rest.
    void Wrapped(std::string_view text, std::string_view first, std::int32_t rest);
    void Line(std::string_view prefix, std::string_view text);
    void Gap() {
        if (!out_.empty() || follows_) out_ += '\n';
    }

    const Document& doc_;
    const TextOptions& options_;
    LineWrapper wrapper_;
    std::string out_;
    bool follows_ = false; // out_ goes after text already written elsewhere
};

std::string Writer::Inline(const std::vector<Run>& runs, bool breaks) const {
    std::string text;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Run& run = runs[i];
        if (run.kind == RunKind::LineBreak) {
            text += breaks ? '\n' : ' ';
            continue;
        }
        AppendShown(text, run.text);
        if (run.link >= 0 && (i + 1 == runs.size() || runs[i + 1].link != run.link))
            text += LinkMark(run.link);
    }
    return text;
}

void Writer::Line(std::string_view prefix, std::string_view text) {
    out_ += prefix;
    out_ += text;
    while (!out_.empty() && out_.back() == ' ')
        out_.pop_back();
    out_ += '\n';
}

void Writer::Wrapped(std::string_view text, std::string_view first, std::int32_t rest) {
    const std::string indent(static_cast<std::size_t>(rest), ' ');
    const std::int32_t firstColumns = Columns(first, options_.cjkWidth);
    bool isFirst = true;
    for (std::size_t from = 0; from <= text.size();) {
        std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos) end = text.size();
        if (end == text.size() && from == end && from > 0) break; // the text's own line end
        const std::string_view line = text.substr(from, end - from);
        // Each piece between line breaks wraps on its own; however deep the indent, half
        // the width is left for the text.
        std::int32_t width = 0;
        if (options_.width > 0)
            width = std::max(options_.width - std::max(firstColumns, rest),
                             std::max(options_.width / 2, 1));
        for (const std::string& piece : wrapper_.Wrap(line, width, options_.cjkWidth)) {
            Line(isFirst ? first : std::string_view(indent), piece);
            isFirst = false;
        }
        from = end + 1;
    }
}

void Writer::Block(const html::Block& block) {
    const std::int32_t list = kListStep * std::max(block.depth - (block.marker.empty() ? 0 : 1), 0);
    const std::int32_t indent = kQuoteStep * block.quoteDepth + list;
    const std::string spaces(static_cast<std::size_t>(indent), ' ');
    switch (block.kind) {
    case BlockKind::Heading:
    case BlockKind::Paragraph:
    case BlockKind::BlockQuote: Wrapped(Inline(block.runs, true), spaces, indent); return;
    case BlockKind::ListItem: {
        const std::string first = spaces + block.marker + " ";
        Wrapped(Inline(block.runs, true), first, Columns(first, options_.cjkWidth));
        return;
    }
    case BlockKind::TableRow: {
        std::string row;
        for (const Cell& cell : block.cells) {
            const std::string text = Inline(cell.runs, false);
            if (text.empty()) continue;
            if (!row.empty()) row += kCellGap;
            row += text;
        }
        Wrapped(row, spaces, indent);
        return;
    }
    case BlockKind::Preformatted: {
        const std::string text = Inline(block.runs, true);
        for (std::size_t from = 0; from <= text.size();) {
            std::size_t end = text.find('\n', from);
            if (end == std::string::npos) end = text.size();
            // The line end the block's text ends with makes no empty line of its own.
            if (end == text.size() && from == end && from > 0) break;
            Line(spaces, std::string_view(text).substr(from, end - from));
            from = end + 1;
        }
        return;
    }
    case BlockKind::Rule: {
        const std::int32_t width = options_.width > 0 ? options_.width : kUnwrappedRule;
        Line(spaces, std::string(static_cast<std::size_t>(std::max(width - indent, 1)), '-'));
        return;
    }
    case BlockKind::PlainText: Wrapped(Inline(block.runs, true), {}, 0); return;
    }
}

void Writer::Blocks(std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) {
        const html::Block& block = doc_.blocks[i];
        if (i == 0 || !Adjoins(doc_.blocks[i - 1], block)) Gap();
        Block(block);
    }
}

std::future<std::string> Writer::BlocksApart(std::size_t first, std::size_t end) const {
    return std::async(std::launch::async, [this, first, end] {
        Writer apart(doc_, options_);
        // Every block writes at least a line, so something stands before the first.
        apart.follows_ = true;
        apart.Blocks(first, end);
        return std::move(apart.out_);
    });
}

std::string Writer::Write() {
    if (doc_.refreshLink >= 0) {
        // URLs stand whole, as in the list of links: a cut one cannot be copied.
        Line("Refresh (" + std::to_string(doc_.refreshSeconds) + " s): ",
             doc_.links[static_cast<std::size_t>(doc_.refreshLink)] + LinkMark(doc_.refreshLink));
    }
    if (!doc_.frames.empty()) {
        Gap();
        for (const Frame& frame : doc_.frames) {
            const std::string& target = doc_.links[static_cast<std::size_t>(frame.link)];
            Line("Frame " + (frame.name.empty() ? std::string() : frame.name + ": "),
                 target + LinkMark(frame.link));
        }
    }
    const std::size_t blocks = doc_.blocks.size();
    std::future<std::string> tail;
    if (blocks >= kBlocksApart) {
        try {
            tail = BlocksApart(blocks / 2, blocks);
        } catch (const std::system_error&) {
            // No thread to be had: all on this one.
        }
    }
    Blocks(0, tail.valid() ? blocks / 2 : blocks);
    if (tail.valid()) out_ += tail.get();
    if (options_.links && !doc_.links.empty()) {
        Gap();
        out_ += "References\n\n";
        for (std::size_t i = 0; i < doc_.links.size(); ++i) {
            std::string number = std::to_string(i + 1) + ". ";
            if (number.size() < 6) number.insert(0, 6 - number.size(), ' ');
            Line(number, doc_.links[i]);
        }
    }
    return std::move(out_);
}

} // namespace

std::string PlainText(const Document& document, const TextOptions& options) {
    return Writer(document, options).Write();
}

} // namespace html
