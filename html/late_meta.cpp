// A charset a <meta> names where the prescan does not look: a browser that meets one while
// its charset is only a guess reads the page again in it.
#include "encoding/kanjicode.h"
#include "encoding/unicode.h"
#include "html/document.h"

#include <cstddef>

namespace html {

namespace {

constexpr std::size_t kPrescan = 1024;

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether text at from starts with lower (ASCII letters in any case).
bool StartsWithLower(std::string_view text, std::size_t from, std::string_view lower) {
    if (text.size() - from < lower.size()) return false;
    for (std::size_t i = 0; i < lower.size(); ++i)
        if (LowerAscii(text[from + i]) != lower[i]) return false;
    return true;
}

// Whether a meta tag that starts in the first bytes mentions a charset: the prescan then
// read it, and chose what it chose.
bool PrescanSawCharset(std::string_view bytes) {
    for (std::size_t at = bytes.find('<'); at != std::string_view::npos && at < kPrescan;
         at = bytes.find('<', at + 1)) {
        if (!StartsWithLower(bytes, at, "<meta")) continue;
        const std::size_t end = bytes.find('>', at);
        const std::string_view tag =
            bytes.substr(at, end == std::string_view::npos ? kPrescan : end - at);
        for (std::size_t i = 0; i < tag.size(); ++i)
            if (StartsWithLower(tag, i, "charset")) return true;
    }
    return false;
}

// The code a page is read in: the open guesses read as Shift_JIS (Torvane::BodyToUtf8).
int ReadAs(int code) {
    if (code <= kanjicode::jcBinary || code == kanjicode::jcEucOrSjis) return kanjicode::jcSjis;
    if (code == kanjicode::jcJisOld) return kanjicode::jcJis;
    return code;
}

} // namespace

std::optional<int> LateMetaCharset(const Document& document, std::string_view bytes, int readCode) {
    if (document.metaCharset < 0 || PrescanSawCharset(bytes)) return std::nullopt;
    int code = document.metaCharset;
    // Read as UTF-16, the page would have no markup to name it in.
    if (code == kanjicode::jcUtf16Le || code == kanjicode::jcUtf16Be) code = kanjicode::jcUtf8;
    if (code == ReadAs(readCode)) return std::nullopt;
    return code;
}

} // namespace html
