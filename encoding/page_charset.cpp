/*
 * Decides which charset a page or plain text is in, in a fixed order: a byte order mark, then the
 * charset parameter of the Content-Type value, then, for HTML, a meta declaration found by
 * prescanning the first 1024 bytes, and failing these the bytes alone. A label from the header or
 * a meta goes through Labelled, which weighs it against the UTF-8 test and GuessKanjiCode. The
 * file also maps charset labels and short code names to codes, and codes and sources to display
 * names. Only Prescan keeps state: its position and the last attribute read, for one call to Find.
 */
#include "encoding/kanjicode.h"
#include "encoding/unicode.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace kanjicode {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Only s is folded, so lower must be given in lowercase: "Charset" matches "charset", never the
// reverse.
bool EqualsLower(std::string_view s, std::string_view lower) {
    return s.size() == lower.size() && std::equal(s.begin(), s.end(), lower.begin(),
                                                  [](char a, char b) { return Lower(a) == b; });
}

// The value of the charset parameter of a Content-Type value, empty where it has none.
std::string_view HeaderCharset(std::string_view value) {
    // Each pass drops everything up to and including a ';', and the parameter runs to the next ';'
    // or the end. For example, `text/html; Charset = "EUC-JP"` gives EUC-JP, the quotes dropped
    // only as a pair.
    std::size_t semicolon = value.find(';');
    while (semicolon != std::string_view::npos) {
        value.remove_prefix(semicolon + 1);
        semicolon = value.find(';');
        const std::string_view param = value.substr(0, semicolon);
        const std::size_t equals = param.find('=');
        if (equals == std::string_view::npos ||
            !EqualsLower(Trim(param.substr(0, equals)), "charset"))
            continue;
        std::string_view v = Trim(param.substr(equals + 1));
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        return v;
    }
    return {};
}

// The label after "charset=" in a meta content attribute (lowercased already), empty
// where there is none.
std::string_view ContentCharset(std::string_view s) {
    std::size_t pos = 0;
    for (;;) {
        // A "charset" with no '=' after it is passed over, and the search goes on after it, so
        // "charsetx; charset=utf-8" still yields utf-8.
        pos = s.find("charset", pos);
        if (pos == std::string_view::npos) return {};
        pos += 7;
        while (pos < s.size() && IsSpace(s[pos]))
            ++pos;
        if (pos >= s.size() || s[pos] != '=') continue;
        ++pos;
        while (pos < s.size() && IsSpace(s[pos]))
            ++pos;
        // An '=' with nothing after it, or an unclosed quote, gives no label. An unquoted label
        // ends at white space or ';': "text/html; charset=shift_jis;" gives shift_jis.
        if (pos >= s.size()) return {};
        if (s[pos] == '"' || s[pos] == '\'') {
            const std::size_t close = s.find(s[pos], pos + 1);
            if (close == std::string_view::npos) return {};
            return s.substr(pos + 1, close - pos - 1);
        }
        std::size_t end = pos;
        while (end < s.size() && !IsSpace(s[end]) && s[end] != ';')
            ++end;
        return s.substr(pos, end - pos);
    }
}

// The prescan of the first bytes of an HTML page for a declared encoding, as browsers
// do it: comments and other tags are stepped over, and a meta element counts with a
// charset attribute, or with http-equiv="content-type" and a content naming a charset.
class Prescan {
public:
    explicit Prescan(std::string_view text) : s_(text.substr(0, 1024)) {}

    // The first recognised declaration's code, -1 where there is none.
    int Find() {
        while (pos_ < s_.size()) {
            if (Next("<!--")) {
                // The search starts at the "--" of "<!--", so "<!-->" closes at once. An unclosed
                // comment ends the scan with no declaration.
                const std::size_t end = s_.find("-->", pos_ + 2);
                if (end == std::string_view::npos) return -1;
                pos_ = end + 3;
                continue;
            }
            // The '<meta' must be followed by white space or '/', so "<metadata" is read as an
            // ordinary tag. pos_ moves past that character to the attributes.
            if (NextLower("<meta") && pos_ + 5 < s_.size() &&
                (IsSpace(s_[pos_ + 5]) || s_[pos_ + 5] == '/')) {
                pos_ += 6;
                if (const int code = Meta(); code >= 0) return code;
                continue;
            }
            // Any other tag that opens with a letter has its name skipped and its attributes read
            // up to the '>'. A '<' or "<!--" inside a quoted value is therefore not taken for
            // markup. The '>' itself is passed by the final ++pos_ on a later turn.
            const bool close = Next("</");
            const std::size_t letter = pos_ + (close ? 2 : 1);
            if (s_[pos_] == '<' && letter < s_.size() && IsLetter(s_[letter])) {
                pos_ = letter;
                while (pos_ < s_.size() && !IsSpace(s_[pos_]) && s_[pos_] != '>')
                    ++pos_;
                while (Attribute()) {
                }
                continue;
            }
            // Declarations, processing instructions and a "</" not followed by a letter are
            // skipped to the next '>'; without one, the scan ends.
            if (Next("<!") || Next("</") || Next("<?")) {
                const std::size_t end = s_.find('>', pos_);
                if (end == std::string_view::npos) return -1;
                pos_ = end + 1;
                continue;
            }
            ++pos_;
        }
        return -1;
    }

private:
    static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    bool Next(std::string_view what) const { return s_.substr(pos_).starts_with(what); }
    bool NextLower(std::string_view what) const {
        return EqualsLower(s_.substr(pos_, what.size()), what);
    }

    // The attributes of one meta element; the code it declares, or -1.
    int Meta() {
        // Only the first of each attribute counts. A charset attribute sets the code wherever it
        // stands, even over a content read earlier. A content is read only if no charset attribute
        // came before it. needPragma stays empty when neither yielded a label.
        bool gotPragma = false;
        std::optional<bool> needPragma;
        int code = -1;
        bool charsetSeen = false, contentSeen = false, httpEquivSeen = false;
        while (Attribute()) {
            if (name_ == "http-equiv" && !httpEquivSeen) {
                httpEquivSeen = true;
                gotPragma = value_ == "content-type";
            } else if (name_ == "content" && !contentSeen) {
                contentSeen = true;
                if (!charsetSeen && code < 0) {
                    const std::string_view label = ContentCharset(value_);
                    if (!label.empty()) {
                        code = CharsetFromLabel(label);
                        needPragma = true;
                    }
                }
            } else if (name_ == "charset" && !charsetSeen) {
                charsetSeen = true;
                code = CharsetFromLabel(value_);
                needPragma = false;
            }
        }
        // A content label, as in content="text/html; charset=EUC-JP", counts only beside
        // http-equiv="Content-Type" (lowercased by Attribute). An unknown label leaves code at -1,
        // and the scan goes on to later metas.
        if (!needPragma || (*needPragma && !gotPragma)) return -1;
        return code;
    }

    // Reads one attribute into name_ and value_ (both lowercased); false where the tag
    // ends (pos_ then on its '>') or the text does.
    bool Attribute() {
        // An '=' as the name's first character becomes part of the name. A name ends at white
        // space, '/', '>' or '=', and white space may stand around the '='.
        name_.clear();
        value_.clear();
        while (pos_ < s_.size() && (IsSpace(s_[pos_]) || s_[pos_] == '/'))
            ++pos_;
        if (pos_ >= s_.size() || s_[pos_] == '>') return false;
        for (;; ++pos_) {
            if (pos_ >= s_.size()) return false;
            const char c = s_[pos_];
            if (c == '=' && !name_.empty()) {
                ++pos_;
                break;
            }
            if (IsSpace(c)) {
                while (pos_ < s_.size() && IsSpace(s_[pos_]))
                    ++pos_;
                if (pos_ >= s_.size() || s_[pos_] != '=') return true;
                ++pos_;
                break;
            }
            if (c == '/' || c == '>') return true;
            name_ += Lower(c);
        }
        while (pos_ < s_.size() && IsSpace(s_[pos_]))
            ++pos_;
        if (pos_ >= s_.size()) return false;
        const char quote = s_[pos_];
        if (quote == '"' || quote == '\'') {
            for (++pos_; pos_ < s_.size(); ++pos_) {
                if (s_[pos_] == quote) {
                    ++pos_;
                    return true;
                }
                value_ += Lower(s_[pos_]);
            }
            // An unclosed quote reads to the end of the scanned text, and the attribute is
            // dropped.
            return false;
        }
        if (quote == '>') return true;
        for (; pos_ < s_.size(); ++pos_) {
            if (IsSpace(s_[pos_]) || s_[pos_] == '>') return true;
            value_ += Lower(s_[pos_]);
        }
        return false;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    std::string name_, value_;
};

// Whether a page of this Content-Type is HTML, whose <meta> may name its charset: a
// text/plain page that shows a <meta> means its text.
bool IsHtml(std::string_view contentType) {
    // Only the media type before any ';' counts. No Content-Type at all is taken as HTML, so such
    // a page still gets its meta read.
    const std::string_view type = Trim(contentType.substr(0, contentType.find(';')));
    return type.empty() || EqualsLower(type, "text/html") ||
           EqualsLower(type, "application/xhtml+xml");
}

// What a legacy label decides beside the guess (see DecidePageCharset).
PageCharset Labelled(int label, std::string_view body, CharsetSource source) {
    // A UTF-8 label is kept, with its invalid bytes reported, and a UTF-16 label is kept as it is;
    // neither is checked against the guess.
    if (label == jcUtf8) return {jcUtf8, source, FindInvalidUtf8(body)};
    if (label == jcUtf16Le || label == jcUtf16Be) return {label, source};
    // A stale label over a body saved again in UTF-8: no legacy text is valid UTF-8 by
    // chance beyond a few bytes.
    if (LooksUtf8(body)) return {jcUtf8, CharsetSource::Detected};
    const int guess = GuessKanjiCode(body);
    // A JIS X 0213 label stands beside the guess as the code it extends.
    const int base = label == jcSjis2004  ? jcSjis
                     : label == jcEuc2004 ? jcEuc
                     : label == jcJis2004 ? jcJis
                                          : label;
    // open: the guess has nothing against the label, either ASCII only, or EUC-or-Shift_JIS under
    // any base but jcJis. agrees: the guess is the label's base code, and a 2004 label that agrees
    // is kept. For example, a Shift_JIS header over text guessed EUC-JP gives {jcEuc, Guess},
    // while shift_jis-2004 over a jcSjis guess gives {jcSjis2004, Header}.
    const bool open = guess == jcAscii || (guess == jcEucOrSjis && base != jcJis);
    const bool agrees = guess == base || (base == jcJis && guess == jcJisOld);
    if (open || (agrees && base != label)) return {label, source};
    return {guess, agrees ? source : CharsetSource::Guess};
}

} // namespace

int CharsetFromLabel(std::string_view label) {
    struct Name {
        std::string_view label;
        int code;
    };
    static constexpr Name kNames[] = {
        {"utf-8", jcUtf8},
        {"utf8", jcUtf8},
        {"unicode-1-1-utf-8", jcUtf8},
        {"unicode11utf8", jcUtf8},
        {"unicode20utf8", jcUtf8},
        {"x-unicode20utf8", jcUtf8},
        {"shift_jis", jcSjis},
        {"shift-jis", jcSjis},
        {"sjis", jcSjis},
        {"ms_kanji", jcSjis},
        {"ms932", jcSjis},
        {"csshiftjis", jcSjis},
        {"windows-31j", jcSjis},
        {"cp932", jcSjis},
        {"x-sjis", jcSjis},
        {"euc-jp", jcEuc},
        {"x-euc-jp", jcEuc},
        {"cseucpkdfmtjapanese", jcEuc},
        {"eucjp-ms", jcEuc},
        {"euc-jp-ms", jcEuc},
        {"iso-2022-jp", jcJis},
        {"csiso2022jp", jcJis},
        {"iso-2022-jp-1", jcJis},
        {"iso-2022-jp-2", jcJis},
        {"iso-2022-jp-3", jcJis},
        {"utf-16", jcUtf16Le},
        {"utf-16le", jcUtf16Le},
        {"unicode", jcUtf16Le},
        {"ucs-2", jcUtf16Le},
        {"csunicode", jcUtf16Le},
        {"iso-10646-ucs-2", jcUtf16Le},
        {"unicodefeff", jcUtf16Le},
        {"utf-16be", jcUtf16Be},
        {"unicodefffe", jcUtf16Be},
        {"shift_jis-2004", jcSjis2004},
        {"shift_jisx0213", jcSjis2004},
        {"euc-jis-2004", jcEuc2004},
        {"euc-jisx0213", jcEuc2004},
        {"iso-2022-jp-2004", jcJis2004},
    };
    // A label matches whole, after trimming and in any case; an unknown or empty label gives -1.
    // "utf-16" and "unicode" are taken as little-endian.
    const std::string_view trimmed = Trim(label);
    for (const Name& n : kNames)
        if (EqualsLower(trimmed, n.label)) return n.code;
    return -1;
}

int CodeFromName(std::string_view name) {
    static constexpr std::pair<std::string_view, int> kCodes[] = {
        {"sjis", jcSjis},
        {"euc", jcEuc},
        {"jis", jcJis},
        {"utf8", jcUtf8},
        {"utf16le", jcUtf16Le},
        {"utf16be", jcUtf16Be},
        {"utf16", jcUtf16Le},
        {"euc-web", jcEucWeb},
        {"sjis2004", jcSjis2004},
        {"euc2004", jcEuc2004},
        {"jis2004", jcJis2004},
        {"shift_jis-2004", jcSjis2004},
        {"euc-jis-2004", jcEuc2004},
        {"iso-2022-jp-2004", jcJis2004},
    };
    // Unlike CharsetFromLabel, the name must match exactly, case and all; an unknown name gives
    // -1.
    for (const auto& [n, code] : kCodes)
        if (name == n) return code;
    return -1;
}

PageCharset DecidePageCharset(std::string_view body, std::string_view contentType) {
    // A byte order mark outranks every label, and a UTF-8 one still gets its invalid bytes
    // reported.
    if (body.starts_with("\xEF\xBB\xBF"))
        return {jcUtf8, CharsetSource::Bom, FindInvalidUtf8(body)};
    if (body.starts_with("\xFF\xFE")) return {jcUtf16Le, CharsetSource::Bom};
    if (body.starts_with("\xFE\xFF")) return {jcUtf16Be, CharsetSource::Bom};
    // A header with no charset, or with an unrecognised one, gives -1 and falls through to the
    // meta.
    if (const int code = CharsetFromLabel(HeaderCharset(contentType)); code >= 0)
        return Labelled(code, body, CharsetSource::Header);
    // A meta that says UTF-16 is read in an ASCII-compatible page, so it cannot be true:
    // the page is UTF-8, as a browser takes it.
    if (int code = IsHtml(contentType) ? Prescan(body).Find() : -1; code >= 0) {
        if (code == jcUtf16Le || code == jcUtf16Be) code = jcUtf8;
        return Labelled(code, body, CharsetSource::Meta);
    }
    return DecideTextCharset(body);
}

PageCharset DecideTextCharset(std::string_view text) {
    const Utf8Validity utf8 = CheckUtf8(text);
    // Valid UTF-8 with at least one multibyte sequence is taken at once; pure ASCII goes on to the
    // guess.
    if (utf8.valid && utf8.multibyte) return {jcUtf8, CharsetSource::Detected};
    const int guess = GuessKanjiCode(text);
    // Binary too: a byte such as 0xFF makes the guess binary.
    const bool legacy =
        guess == jcEuc || guess == jcSjis || guess == jcEucOrSjis || guess == jcBinary;
    if (!utf8.valid && legacy) {
        const InvalidUtf8 invalid = FindInvalidUtf8(text);
        const auto characters = static_cast<std::size_t>(
            std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
        // Mostly valid UTF-8 still wins when there is at most one invalid sequence per 1000
        // non-continuation bytes and neither legacy reading scores above 0. For example, 5 invalid
        // among 5000 passes, but 6 do not.
        if (invalid.count * 1000 <= characters && ScoreReading(text, jcEuc) <= 0 &&
            ScoreReading(text, jcSjis) <= 0)
            return {jcUtf8, CharsetSource::Detected, invalid};
    }
    // A tie that BreakTie cannot settle stays jcEucOrSjis with source Guess.
    if (guess == jcEucOrSjis)
        if (const int code = BreakTie(text); code != jcEucOrSjis)
            return {code, CharsetSource::Scored};
    return {guess, CharsetSource::Guess};
}

std::string_view CharsetName(int code) {
    static constexpr std::array<std::string_view, 14> kNames = {
        "US-ASCII",  "binary",         "ISO-2022-JP",  "ISO-2022-JP",     "EUC-JP",
        "Shift_JIS", "undecided",      "UTF-8",        "UTF-16LE",        "UTF-16BE",
        "EUC-JP",    "Shift_JIS-2004", "EUC-JIS-2004", "ISO-2022-JP-2004"};
    // The code indexes the table directly, so the table's order must follow the code numbering.
    // Some codes share a display name, and a negative or out-of-range code gives "unknown".
    return code >= 0 && code < static_cast<int>(kNames.size())
               ? kNames[static_cast<std::size_t>(code)]
               : "unknown";
}

std::string_view CharsetSourceName(CharsetSource source) {
    switch (source) {
    case CharsetSource::Bom: return "bom";
    case CharsetSource::Header: return "header";
    case CharsetSource::Meta: return "meta";
    case CharsetSource::Detected: return "detected";
    case CharsetSource::Guess: return "guess";
    case CharsetSource::Scored: return "scored";
    }
    // Reached only by a value outside the enumerators.
    return "unknown";
}

} // namespace kanjicode
