/*
 * Wraps one line of text to a width: ICU's strict Japanese line breaker splits it into pieces that
 * may end a line, and Lines packs them greedily, ending a line when the next piece's visible part
 * would not fit and cutting a piece wider than a whole line between characters. A text past ICU's
 * 32-bit positions is fed in parts into the same Lines, so lines run on across the parts.
 */
#include "html/wrap.h"

#include "html/text_width.h"
#include "html/utf8.h"

#include <algorithm>
#include <stdexcept>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

namespace html {

namespace {

struct UTextCloser {
    void operator()(UText* text) const { utext_close(text); }
};

std::string_view WithoutTrailingBlanks(std::string_view text) {
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

} // namespace

// Builds the lines, each ended once the next piece does not fit.
class Lines {
public:
    Lines(std::int32_t width, bool cjkWidth) : width_(width), cjkWidth_(cjkWidth) {}

    void Piece(std::string_view piece) {
        const std::string_view core = WithoutTrailingBlanks(piece);
        const std::int32_t coreColumns = Columns(core, cjkWidth_);
        // Trailing blanks are left out of the fit, so a space may hang past the width until End
        // strips it. With width 10, line "hello " and piece "world ", 6 + 5 > 10 ends the line
        // "hello".
        if (columns_ + coreColumns > width_ && !line_.empty()) End();
        if (coreColumns > width_) {
            Cut(core);
        } else {
            line_ += core;
            columns_ += coreColumns;
        }
        const std::string_view blanks = piece.substr(core.size());
        line_ += blanks;
        // Blanks are ASCII spaces, one column per byte.
        columns_ += static_cast<std::int32_t>(blanks.size());
    }
    void End() {
        lines_.emplace_back(WithoutTrailingBlanks(line_));
        line_.clear();
        columns_ = 0;
    }
    std::vector<std::string> Take() {
        // An empty text still yields one empty line; a line already ended adds none.
        if (!line_.empty() || lines_.empty()) End();
        return std::move(lines_);
    }

private:
    // A piece wider than a line, character by character.
    void Cut(std::string_view piece) {
        for (std::size_t i = 0; i < piece.size();) {
            const std::size_t start = i;
            const std::int32_t columns = Columns(NextCharacter(piece, i), cjkWidth_);
            // A character wider than the room left starts a new line, but a line never stays
            // empty, so width 1 still takes a wide character.
            if (columns_ + columns > width_ && !line_.empty()) End();
            line_ += piece.substr(start, i - start);
            columns_ += columns;
        }
    }

    std::int32_t width_;
    bool cjkWidth_;
    std::string line_;
    std::int32_t columns_ = 0;
    std::vector<std::string> lines_;
};

LineWrapper::LineWrapper() {
    UErrorCode status = U_ZERO_ERROR;
    // breaker_ takes each call's text in turn, so a wrapper serves one thread at a time.
    breaker_.reset(icu::BreakIterator::createLineInstance(icu::Locale("ja@lb=strict"), status));
    if (U_FAILURE(status) || !breaker_) throw std::runtime_error("ICU has no line breaking rules");
}

LineWrapper::~LineWrapper() = default;

void LineWrapper::BreakPieces(std::string_view text, Lines& lines) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextCloser> utext(
        utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status));
    if (U_FAILURE(status)) throw std::runtime_error("ICU cannot read the text");
    breaker_->setText(utext.get(), status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU cannot read the text");
    const auto size = static_cast<std::int32_t>(text.size());
    std::int32_t start = breaker_->first();
    for (std::int32_t end = breaker_->next(); end != icu::BreakIterator::DONE;
         start = end, end = breaker_->next()) {
        lines.Piece(
            text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        // A mandatory break ends the line, except at the end of the part read, where it would
        // leave an empty line after it.
        if (breaker_->getRuleStatus() >= UBRK_LINE_HARD && end < size) lines.End();
    }
}

std::vector<std::string> LineWrapper::Wrap(std::string_view text, std::int32_t width,
                                           bool cjkWidth) {
    if (width <= 0 || text.empty()) return {std::string(WithoutTrailingBlanks(text))};
    Lines lines(width, cjkWidth);
    // ICU's positions are 32-bit: a longer text goes in pieces cut between characters,
    // each end a break (a line that long is cut somewhere anyway).
    constexpr std::size_t kPiece = std::size_t{1} << 28;
    for (std::size_t from = 0; from < text.size();) {
        std::size_t to = std::min(text.size(), from + kPiece);
        // Backs up to a byte that starts a character, keeping at least one byte so the loop always
        // moves on.
        while (to < text.size() && to > from + 1 &&
               (static_cast<unsigned char>(text[to]) & 0xC0) == 0x80)
            --to;
        BreakPieces(text.substr(from, to - from), lines);
        from = to;
    }
    return lines.Take();
}

} // namespace html
