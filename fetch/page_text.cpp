/*
 * Decides whether a reply is text and which output code the locale asks for, and converts a page's
 * bytes into a chosen code through kanjicode. PageInCode settles the page's charset and returns
 * the body untouched when it is already in a non-UTF-8 target. Otherwise it brings the body to
 * UTF-8, repairing it when the charset is UTF-8, and then either returns that UTF-8 or hands it to
 * Encoded. Encoded converts piece by piece, putting 〓 in place of each character the target cannot
 * hold and counting them in replaced.
 */
#include "fetch/page_text.h"

#include "encoding/kanjicode.h"
#include "fetch/ascii.h"

#include <algorithm>

namespace Torvane {

namespace {

// The UTF-8 length of the character whose lead byte is lead (1 for any other byte).
std::size_t SequenceLength(unsigned char lead) {
    // Continuation bytes (0x80 to 0xBF) fall through to 1, so a stray byte is skipped on its own.
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// After a stop, a JIS text goes back to ASCII, so that what follows reads as it should.
void BackToAscii(std::string& jis) {
    const std::size_t escape = jis.rfind('\x1B');
    if (escape == std::string::npos) return;
    const std::string_view last = std::string_view(jis).substr(escape);
    // Unless the last escape already selected ASCII or JIS-Roman, ESC ( B is appended before the
    // substitute is added.
    if (!last.starts_with("\x1B(B") && !last.starts_with("\x1B(J")) jis += "\x1B(B";
}

// UTF-8 text in target, each character target lacks as 〓, which all three hold.
std::string Encoded(std::string_view utf8, int target, std::size_t& replaced) {
    static constexpr std::string_view kGeta = "\xE3\x80\x93"; // U+3013
    // The substitute is encoded once for the call and reused for every unmappable character.
    const std::string geta = kanjicode::FromUtf8(kGeta, target, kanjicode::Unmappable::Fail).text;
    std::string out;
    while (true) {
        kanjicode::Encoded part = kanjicode::FromUtf8(utf8, target, kanjicode::Unmappable::Fail);
        out += part.text;
        // Each FromUtf8 call converts up to the first unmappable character; unmappableAt is that
        // character's byte offset in utf8, and its absence means the rest converted.
        if (!part.unmappableAt) return out;
        if (target == kanjicode::jcJis) BackToAscii(out);
        out += geta;
        ++replaced;
        const std::size_t at = *part.unmappableAt;
        // Skips the whole UTF-8 sequence of the unmappable character; the min keeps a cut-off last
        // sequence from running past the end.
        utf8.remove_prefix(
            std::min(utf8.size(), at + SequenceLength(static_cast<unsigned char>(utf8[at]))));
    }
}

} // namespace

bool IsTextReply(std::string_view contentType, std::string_view body) {
    // For "Text/HTML ; charset=x" the type becomes "text/html": parameters dropped, lowered,
    // blanks removed.
    std::string type = LowerAscii(contentType.substr(0, contentType.find(';')));
    type.erase(
        std::remove_if(type.begin(), type.end(), [](char c) { return c == ' ' || c == '\t'; }),
        type.end());
    if (type.empty()) return kanjicode::GuessKanjiCode(body) != kanjicode::jcBinary;
    return type.starts_with("text/") || type == "application/xhtml+xml" ||
           type == "application/xml" || type == "application/json" || type.ends_with("+xml") ||
           type.ends_with("+json");
}

int LocaleCode(const char* lcAll, const char* lcCtype, const char* lang) {
    const char* name = nullptr;
    for (const char* candidate : {lcAll, lcCtype, lang})
        if (candidate != nullptr && *candidate != '\0') {
            name = candidate;
            break;
        }
    if (name == nullptr) return kanjicode::jcUtf8;
    std::string_view locale = name;
    const std::size_t dot = locale.find('.');
    if (dot == std::string_view::npos) return kanjicode::jcUtf8;
    // For "ja_JP.eucJP@euro" the codeset is "eucjp". Without '@', find gives npos and substr takes
    // the rest.
    std::string codeset = LowerAscii(locale.substr(dot + 1, locale.find('@') - dot - 1));
    // Dashes and underscores are removed, so "Shift_JIS", "EUC-JP" and "windows-31j" match the
    // names below.
    codeset.erase(
        std::remove_if(codeset.begin(), codeset.end(), [](char c) { return c == '-' || c == '_'; }),
        codeset.end());
    if (codeset == "eucjp" || codeset == "eucjpms") return kanjicode::jcEuc;
    if (codeset == "sjis" || codeset == "shiftjis" || codeset == "cp932" || codeset == "windows31j")
        return kanjicode::jcSjis;
    return kanjicode::jcUtf8;
}

std::optional<int> CodeNamed(std::string_view name) {
    if (name == "utf8") return kanjicode::jcUtf8;
    if (name == "sjis") return kanjicode::jcSjis;
    if (name == "euc") return kanjicode::jcEuc;
    if (name == "jis") return kanjicode::jcJis;
    return std::nullopt;
}

PageText PageInCode(std::string_view body, std::string_view contentType, std::optional<int> from,
                    int target) {
    PageText page;
    page.charset = from ? kanjicode::PageCharset{*from, kanjicode::CharsetSource::Header}
                        : kanjicode::DecidePageCharset(body, contentType);
    int code = page.charset.code;
    // Binary and unknown codes (at or below jcBinary) and the undecided EUC-or-SJIS case are read
    // as Shift_JIS; old-style JIS is read as JIS.
    if (code <= kanjicode::jcBinary || code == kanjicode::jcEucOrSjis) code = kanjicode::jcSjis;
    if (code == kanjicode::jcJisOld) code = kanjicode::jcJis;
    // UTF-8 never takes this shortcut, so a UTF-8 body is always repaired.
    if (code == target && code != kanjicode::jcUtf8) {
        page.text = body;
        return page;
    }
    kanjicode::RepairedUtf8 utf8;
    if (code == kanjicode::jcUtf8) {
        utf8 = kanjicode::RepairUtf8(std::string(body));
        page.charset.invalid = utf8.invalid;
    } else {
        utf8.text = kanjicode::ToUtf8(body, code);
    }
    if (target == kanjicode::jcUtf8) {
        page.text = std::move(utf8.text);
        return page;
    }
    page.text = Encoded(utf8.text, target, page.replaced);
    return page;
}

} // namespace Torvane
