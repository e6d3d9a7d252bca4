#include "html/inline_builder.h"

#include "html/utf8.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <utility>

namespace html {

namespace {

// CSS's document white space; other spaces (U+00A0, U+3000) are characters.
bool IsCollapsible(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char32_t FirstCharacter(std::string_view text) {
    std::size_t i = 0;
    return NextCharacter(text, i);
}

char32_t LastCharacter(std::string_view text) {
    std::size_t i = text.size();
    return PreviousCharacter(text, i);
}

bool IsWideNotHangul(char32_t c) {
    const auto width = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
    if (width != U_EA_FULLWIDTH && width != U_EA_WIDE && width != U_EA_HALFWIDTH) return false;
    UErrorCode status = U_ZERO_ERROR;
    return uscript_getScript(static_cast<UChar32>(c), &status) != USCRIPT_HANGUL;
}

// CSS Text's segment break transformation: a line break between two wide characters, or
// beside a zero width space, is removed rather than made a space.
bool JoinsAcrossLineBreak(char32_t before, char32_t after) {
    if (before == U'\u200B' || after == U'\u200B') return true;
    return IsWideNotHangul(before) && IsWideNotHangul(after);
}

} // namespace

bool InlineBuilder::Shows(std::string_view utf8) {
    for (const char c : utf8)
        if (!IsCollapsible(c)) return true;
    return false;
}

void InlineBuilder::Append(RunKind kind, std::string_view text, std::uint8_t style,
                           std::int32_t link) {
    if (kind == RunKind::Text && !runs_.empty()) {
        Run& back = runs_.back();
        if (back.kind == RunKind::Text && back.style == style && back.link == link) {
            back.text += text;
            return;
        }
    }
    runs_.push_back(Run{kind, std::string(text), style, link});
}

// The space goes with the text before it unless that is another link, so that a link's
// runs hold no space at either end.
void InlineBuilder::EmitSpace(std::uint8_t style, std::int32_t link) {
    pendingSpace_ = false;
    pendingBreak_ = false;
    if (runs_.empty()) return;
    const Run& back = runs_.back();
    if (back.kind == RunKind::Text && (back.link == -1 || back.link == link))
        Append(RunKind::Text, " ", back.style, back.link);
    else if (link == -1)
        Append(RunKind::Text, " ", style, link);
    else
        Append(RunKind::Text, " ", back.kind == RunKind::Text ? back.style : std::uint8_t{kPlain},
               -1);
}

void InlineBuilder::Text(std::string_view text, std::uint8_t style, std::int32_t link) {
    std::string storage;
    const std::string_view utf8 = ValidUtf8(text, storage);
    std::size_t i = 0;
    while (i < utf8.size()) {
        if (IsCollapsible(utf8[i])) {
            pendingSpace_ = true;
            if (utf8[i] == '\n' || utf8[i] == '\r') pendingBreak_ = true;
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < utf8.size() && !IsCollapsible(utf8[end]))
            ++end;
        const std::string_view word = utf8.substr(i, end - i);
        if (pendingSpace_) {
            if (last_ != 0 && !(pendingBreak_ && JoinsAcrossLineBreak(last_, FirstCharacter(word))))
                EmitSpace(style, link);
            pendingSpace_ = pendingBreak_ = false;
        }
        Append(RunKind::Text, word, style, link);
        last_ = LastCharacter(word);
        i = end;
    }
}

void InlineBuilder::Preserved(std::string_view text, std::uint8_t style, std::int32_t link) {
    std::string storage;
    const std::string_view utf8 = ValidUtf8(text, storage);
    if (utf8.empty()) return;
    if (pendingSpace_ && last_ != 0) EmitSpace(style, link);
    pendingSpace_ = pendingBreak_ = false;
    Append(RunKind::Text, utf8, style, link);
    last_ = utf8.back() == '\n' ? 0 : LastCharacter(utf8);
}

void InlineBuilder::Image(std::string_view alt, std::uint8_t style, std::int32_t link) {
    // The alt text collapsed on its own, then placed as one piece.
    InlineBuilder inner;
    inner.Text(alt, style, link);
    std::vector<Run> text = inner.Take();
    if (text.empty()) return;
    if (pendingSpace_ && last_ != 0) EmitSpace(style, link);
    pendingSpace_ = pendingBreak_ = false;
    runs_.push_back(Run{RunKind::Image, std::move(text.front().text), style, link});
    last_ = U'\uFFFC'; // an object: neither wide nor a space
}

void InlineBuilder::LineBreak() {
    pendingSpace_ = pendingBreak_ = false;
    runs_.push_back(Run{RunKind::LineBreak, {}, kPlain, -1});
    last_ = 0;
}

void InlineBuilder::Space() {
    pendingSpace_ = true;
}

std::vector<Run> InlineBuilder::Take() {
    std::vector<Run> runs = std::move(runs_);
    // Line breaks at the very end show nothing more.
    while (!runs.empty() && runs.back().kind == RunKind::LineBreak)
        runs.pop_back();
    runs_.clear();
    // Text grown by appends holds up to twice its size; a page's model keeps it all.
    for (Run& run : runs)
        if (run.text.capacity() > run.text.size() + run.text.size() / 4) run.text.shrink_to_fit();
    pendingSpace_ = pendingBreak_ = false;
    last_ = 0;
    return runs;
}

} // namespace html
