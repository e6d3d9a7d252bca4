/*
 * Rewrites the charset labels at the head of an HTML or XML page. Relabel leaves non-pages alone,
 * then ReplaceIn runs twice: over XML declarations for encoding, then over meta tags for charset.
 * Each pass splices the label in place of each non-empty value. Relabeller gathers the first
 * kPrescan bytes across pieces, relabels them once and passes later bytes through. done_ makes
 * Put, Finish and Unchanged release the head only once between them.
 */
#include "tools/kanjicode_relabel.h"

#include "encoding/unicode.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace kanjicodetool {

namespace {

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Where needle starts in text from at, in any case; npos for nowhere.
std::size_t FindNoCase(std::string_view text, std::string_view needle, std::size_t at) {
    // The start is clamped to the text size, so a start past the end yields npos.
    const auto it = std::search(
        text.begin() + static_cast<std::ptrdiff_t>(std::min(at, text.size())), text.end(),
        needle.begin(), needle.end(), [](char a, char b) { return Lower(a) == Lower(b); });
    return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

bool Space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The value after name (at its end, in tag), past spaces, '=' and spaces, up to its
// closing quote or, unquoted, up to a space, quote, ';', '/' or '>': its start and
// length; length npos where no '=' follows.
struct Span {
    std::size_t at = 0, length = std::string_view::npos;
};
Span ValueAfter(std::string_view tag, std::size_t at) {
    while (at < tag.size() && Space(tag[at]))
        ++at;
    if (at >= tag.size() || tag[at] != '=') return {};
    ++at;
    while (at < tag.size() && Space(tag[at]))
        ++at;
    if (at < tag.size() && (tag[at] == '"' || tag[at] == '\'')) {
        const std::size_t end = tag.find(tag[at], at + 1);
        // An unclosed quote yields no value, so nothing is replaced.
        if (end == std::string_view::npos) return {};
        return {at + 1, end - at - 1};
    }
    std::size_t end = at;
    while (end < tag.size() && !Space(tag[end]) &&
           std::string_view("\"';/>").find(tag[end]) == std::string_view::npos)
        ++end;
    return {at, end - at};
}

// Each value of name inside the tags that start with open and end with close, replaced.
std::string ReplaceIn(std::string_view text, std::string_view open, std::string_view close,
                      std::string_view name, std::string_view label) {
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = 0; (at = FindNoCase(text, open, at)) != std::string_view::npos;) {
        const std::size_t end = text.find(close, at);
        if (end == std::string_view::npos) break;
        // tag runs from the text's start to the closing marker, so indexes found in it are also
        // indexes into text, and the name search stops before close.
        const std::string_view tag = text.substr(0, end);
        for (std::size_t k = at + open.size();
             (k = FindNoCase(tag, name, k)) != std::string_view::npos;) {
            // In content="text/html; charset=Shift_JIS" the name charset is found inside the
            // quoted content; its unquoted value stops at the closing quote, giving Shift_JIS.
            const Span value = ValueAfter(tag, k + name.size());
            k += name.size();
            // A name with no '=' after it, or with an empty value, is skipped; k has already moved
            // past the name.
            if (value.length == std::string_view::npos || value.length == 0) continue;
            // copied marks how much of text is already in out: the untouched stretch goes first,
            // then the label in place of the value.
            out.append(text.substr(copied, value.at - copied)).append(label);
            copied = value.at + value.length;
            k = copied;
        }
        at = end;
    }
    return out.append(text.substr(copied));
}

} // namespace

std::string_view LabelFor(int code) {
    using namespace kanjicode;
    // Both byte orders share the label UTF-16, and jcEucWeb is declared as EUC-JP; other codes
    // take CharsetName.
    if (code == jcUtf16Le || code == jcUtf16Be) return "UTF-16";
    if (code == jcEucWeb) return "EUC-JP";
    return CharsetName(code);
}

std::string Relabel(std::string_view text, std::string_view label) {
    const std::size_t first =
        static_cast<std::size_t>(std::find_if_not(text.begin(), text.end(), Space) - text.begin());
    if (first >= text.size() || text[first] != '<') return std::string(text);
    const std::string xml = ReplaceIn(text, "<?xml", "?>", "encoding", label);
    return ReplaceIn(xml, "<meta", ">", "charset", label);
}

std::string Relabeller::Put(std::string_view piece) {
    if (done_) return std::string(piece);
    // For example, with 1000 bytes held and a 100-byte piece, 24 bytes are taken, the head reaches
    // 1024, and the relabelled head is returned with the remaining 76 bytes.
    const std::size_t taken = std::min(piece.size(), kPrescan - head_.size());
    head_.append(piece.substr(0, taken));
    // Nothing is released while the head is still short of kPrescan.
    if (head_.size() < kPrescan) return {};
    done_ = true;
    return Relabel(head_, label_).append(piece.substr(taken));
}

std::string Relabeller::Unchanged() {
    if (done_) return {};
    done_ = true;
    // The held head is returned without relabelling, and its buffer is released.
    return std::exchange(head_, std::string());
}

std::string Relabeller::Finish() {
    if (done_) return {};
    done_ = true;
    // A text shorter than kPrescan is relabelled only here, at its end.
    return Relabel(head_, label_);
}

} // namespace kanjicodetool
