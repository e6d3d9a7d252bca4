/*
 * Decodes MIME encoded words ("=?charset?B or Q?data?=") in header text that comes in pieces, and
 * encodes header lines as such words. MimeDecoder appends each piece to held_; Decode copies plain
 * text through, replaces each word that WordLength bounds and DecodeEncodedWord accepts with its
 * conversion, drops white space between adjacent words, and keeps back only what a later piece
 * could still change. MimeEncoder splits held_ at each LF, and Line keeps a line's leading ASCII
 * words and writes the rest as Base64 words in ISO-2022-JP, or in UTF-8 where Utf8ToJis fails on
 * the line.
 */
#include "encoding/mime.h"

#include "encoding/unicode.h"

#include <algorithm>
#include <cctype>

namespace kanjicode {

namespace {

// Longer than any word a mailer writes (75 bytes), so that "=?" in other text is let go.
constexpr std::size_t kLongestWord = 1024;

bool Space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Each digit adds 6 bits, and a byte is written once 8 are gathered. For "QQ==": the first Q gives
// 16 with 6 bits, and the second gives 1040 with 12 bits, so byte 1040 >> 4 = 65 ('A') is written
// and 4 bits stay; the pads are counted and the leftover bits dropped.
std::optional<std::string> Base64(std::string_view text) {
    std::string out;
    unsigned bits = 0;
    int count = 0;
    std::size_t pad = 0;
    for (const char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=') {
            ++pad;
            continue;
        } else
            return std::nullopt;
        if (pad > 0) return std::nullopt; // data after the padding
        bits = (bits << 6) | static_cast<unsigned>(v);
        if ((count += 6) >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    // The text must come in whole groups of four digits, with at most two '=' and only at its end.
    if (pad > 2 || (text.size() % 4 != 0)) return std::nullopt;
    return out;
}

// Each 3 bytes become 4 digits, and a short last group is padded with '=': 'A' (0x41) gives group
// 0x410000 with n = 1, so digits 16 and 16 ("QQ") and then "==".
std::string ToBase64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const auto byte = [&](std::size_t k) {
            return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0u;
        };
        const unsigned group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        const std::size_t n = std::min<std::size_t>(bytes.size() - i, 3);
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? kDigits[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}

// The length of the UTF-8 character that starts with lead (1 for a byte that leads none).
std::size_t CharacterLength(char lead) {
    const auto b = static_cast<unsigned char>(lead);
    return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
}

// '_' stands for a space, and '=' must be followed by two hex digits, or the whole word fails.
std::optional<std::string> QuotedPrintable(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_') {
            out += ' ';
        } else if (text[i] == '=') {
            if (i + 2 >= text.size()) return std::nullopt;
            const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// How many bytes from text[at] (on "=?") an encoded word takes; 0 for none there, and
// npos where it may be one whose rest is still to come.
constexpr std::size_t kMore = std::string_view::npos;

// The third '?' after "=?" must be followed by '='. For "=?utf-8?B?QQ==?=" the '?' at 7 and at 9
// are counted, and the one at 14 has '=' after it, giving 16. Space, control or non-ASCII bytes
// end the search with 0, as does running past kLongestWord; reaching the end of text gives kMore.
std::size_t WordLength(std::string_view text, std::size_t at) {
    std::size_t i = at + 2;
    int questions = 0;
    for (; i < text.size() && i - at < kLongestWord; ++i) {
        const char c = text[i];
        if (Space(c) || static_cast<unsigned char>(c) < 0x20 ||
            static_cast<unsigned char>(c) >= 0x7F)
            return 0;
        if (c != '?') continue;
        if (questions == 2) {
            if (i + 1 == text.size()) return kMore;
            return text[i + 1] == '=' ? i + 2 - at : 0;
        }
        ++questions;
    }
    return i - at >= kLongestWord ? 0 : kMore;
}

} // namespace

// The charset must be nonempty and the encoding a single letter between two '?'. The charset is
// compared in lower case without any '*' part, and an encoding other than B or Q, an unknown
// charset or bad data each give nullopt.
std::optional<std::string> DecodeEncodedWord(std::string_view text) {
    if (!text.starts_with("=?") || !text.ends_with("?=")) return std::nullopt;
    const std::string_view inner = text.substr(2, text.size() - 4);
    const std::size_t q1 = inner.find('?');
    if (q1 == std::string_view::npos || q1 == 0 || q1 + 2 >= inner.size() || inner[q1 + 2] != '?')
        return std::nullopt;
    std::string charset = Lower(inner.substr(0, q1));
    charset = charset.substr(0, charset.find('*')); // a language after it
    const char encoding =
        static_cast<char>(std::toupper(static_cast<unsigned char>(inner[q1 + 1])));
    const std::string_view data = inner.substr(q1 + 3);
    std::optional<std::string> bytes;
    if (encoding == 'B')
        bytes = Base64(data);
    else if (encoding == 'Q')
        bytes = QuotedPrintable(data);
    if (!bytes) return std::nullopt;
    if (charset == "iso-2022-jp") return JisToUtf8(*bytes);
    if (charset == "shift_jis" || charset == "shift-jis" || charset == "sjis" ||
        charset == "x-sjis" || charset == "windows-31j" || charset == "cp932")
        return SjisToUtf8(*bytes);
    if (charset == "euc-jp" || charset == "x-euc-jp") return EucToUtf8(*bytes);
    if (charset == "utf-8" || charset == "us-ascii") {
        Utf8Repairer repair;
        std::string decoded = repair.Put(*bytes);
        return decoded + repair.Finish();
    }
    return std::nullopt;
}

// All text not yet written stays in held_, so a word cut between pieces is decoded once its rest
// arrives.
std::string MimeDecoder::Put(std::string_view piece) {
    held_.append(piece);
    return Decode(false);
}

std::string MimeDecoder::Finish() {
    return Decode(true);
}

// copied is where the text not yet written starts and at is where the scan has got to; at the end
// held_ loses everything up to the later of the two, and only that part is written.
std::string MimeDecoder::Decode(bool end) {
    const std::string_view text = held_;
    std::string out;
    std::size_t copied = 0, at = 0;
    for (;;) {
        // After a word, white space waits for what follows: another word drops it.
        if (afterWord_) {
            std::size_t space = at;
            while (space < text.size() && Space(text[space]))
                ++space;
            // Space after a word at the end of the text, or followed only by '=', is held, since
            // the next piece may begin a word that drops it.
            if (!end && (space == text.size() || text.substr(space) == "=")) break;
            if (text.substr(space).starts_with("=?")) {
                const std::size_t length = WordLength(text, space);
                if (length == kMore && !end) break;
                if (length != kMore && length != 0) {
                    if (auto word = DecodeEncodedWord(text.substr(space, length))) {
                        out += *word;
                        copied = at = space + length;
                        continue;
                    }
                }
            }
            // What follows the space is not a decodable word, so the space is kept and the scan
            // goes on from before it.
            afterWord_ = false;
        }
        const std::size_t start = text.find("=?", at);
        if (start == std::string_view::npos) {
            // A '=' at the end may start a word.
            at = !end && !text.empty() && text.back() == '=' ? text.size() - 1 : text.size();
            break;
        }
        const std::size_t length = WordLength(text, start);
        if (length == kMore && !end) {
            at = start;
            break;
        }
        std::optional<std::string> word;
        if (length != kMore && length != 0) word = DecodeEncodedWord(text.substr(start, length));
        // A "=?" that starts no valid word is skipped by one byte and its text is copied through
        // later as it is.
        if (!word) {
            at = start + 1;
            continue;
        }
        out.append(text.substr(copied, start - copied)) += *word;
        copied = at = start + length;
        afterWord_ = true;
    }
    // At the end nothing is held back, so a word that never completed is written as plain text.
    if (end) at = text.size();
    out.append(text.substr(copied, std::max(at, copied) - copied));
    held_.erase(0, std::max(at, copied));
    return out;
}

// Each complete line is encoded with its own end, CR LF or LF; the text after the last LF waits
// for more.
std::string MimeEncoder::Put(std::string_view piece) {
    held_.append(piece);
    std::string out;
    std::size_t done = 0;
    for (std::size_t lf; (lf = held_.find('\n', done)) != std::string::npos; done = lf + 1) {
        const bool crlf = lf > done && held_[lf - 1] == '\r';
        const std::size_t end = crlf ? lf - 1 : lf;
        out += Line(std::string_view(held_).substr(done, end - done), crlf ? "\r\n" : "\n", false);
    }
    held_.erase(0, done);
    constexpr std::size_t kPart = std::size_t{1} << 20;
    // A line with no LF in over 1 MiB is encoded as a part, and continued_ makes the next call
    // carry on that same line. The cut is moved back over UTF-8 continuation bytes onto a lead
    // byte, so no character is split.
    if (held_.size() > kPart) {
        std::size_t cut = held_.size() - 1; // before the last character, which may be cut
        while (cut > 0 && (static_cast<unsigned char>(held_[cut]) & 0xC0) == 0x80)
            --cut;
        out += Line(std::string_view(held_).substr(0, cut), {}, true);
        held_.erase(0, cut);
    }
    return out;
}

std::string MimeEncoder::Finish() {
    // Line runs where anything is held or where the last part left a line open, and continued_ is
    // cleared either way.
    std::string out = held_.empty() && !continued_ ? std::string() : Line(held_, {}, false);
    held_.clear();
    continued_ = false;
    return out;
}

// text is UTF-8 without its line end. At the start of a line, an all-ASCII line, or all-ASCII
// part, is returned unchanged and leaves continued_ as it was.
std::string MimeEncoder::Line(std::string_view text, std::string_view end, bool part) {
    std::string out;
    std::size_t column = 0;
    if (!continued_) {
        const auto high = std::find_if(
            text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        if (high == text.end()) return std::string(text).append(end);
        // The ASCII words before the first one with a character beyond it stay as they are.
        const std::size_t first = static_cast<std::size_t>(high - text.begin());
        // The last space or tab at or before the first high byte ends the kept words: for "Re: "
        // followed by a kanji, first is 4, space is 3, and 4 bytes are kept, leaving column at 4.
        const std::size_t space = text.find_last_of(" \t", first);
        const std::size_t kept = space == std::string_view::npos ? 0 : space + 1;
        out.append(text.substr(0, kept));
        column = kept;
        text.remove_prefix(kept);
    }
    // A line in ISO-2022-JP words where every character has a code there.
    const bool utf8 = utf8_ || Utf8ToJis(text, Unmappable::Fail).unmappableAt.has_value();
    const std::string_view open = utf8 ? "=?UTF-8?B?" : "=?ISO-2022-JP?B?";
    const auto encoded = [utf8](std::string_view chunk) {
        return utf8 ? std::string(chunk) : Utf8ToJis(chunk, Unmappable::Fail).text;
    };
    const auto wordFits = [&](std::size_t bytes, std::size_t room) {
        // room is checked against the finished word: open, 4 Base64 digits for each 3 bytes
        // rounded up, and "?=". Nine UTF-8 bytes give 10 + 12 + 2 = 24.
        return open.size() + (bytes + 2) / 3 * 4 + 2 <= room;
    };
    // A continued line starts its first word on a folded line of its own.
    if (continued_) {
        out.append(fold_).append(" ");
        column = 1;
    }
    bool firstWord = true;
    while (!text.empty()) {
        std::size_t room = std::min(kLongestWord, kLongestLine - std::min(column, kLongestLine));
        // Each word after the first on a line of its own; so is the first where the
        // words kept before it leave no room for one.
        if (!firstWord || !wordFits(8, room)) {
            // A part has no end of its own, so it folds with fold_, the end of the last line
            // written with one.
            out.append(end.empty() ? fold_ : std::string(end)).append(" ");
            column = 1;
            room = kLongestWord;
        }
        // As many characters as fit in one word, at least one.
        std::size_t take = std::min(CharacterLength(text[0]), text.size());
        std::string bytes = encoded(text.substr(0, take));
        // The chunk grows one UTF-8 character at a time and is encoded again whole each time,
        // until the next character would make the word exceed room; the first character is taken
        // even when it alone does not fit.
        for (;;) {
            if (take >= text.size()) break;
            const std::size_t more = std::min(take + CharacterLength(text[take]), text.size());
            std::string longer = encoded(text.substr(0, more));
            if (!wordFits(longer.size(), room)) break;
            take = more;
            bytes = std::move(longer);
        }
        const std::string word = std::string(open) + ToBase64(bytes) + "?=";
        out.append(word);
        column += word.size();
        text.remove_prefix(take);
        firstWord = false;
    }
    // An empty end (a part or the last line) keeps the fold of the line before it, and part leaves
    // the line open for the next call.
    if (!end.empty()) fold_ = std::string(end);
    continued_ = part;
    return out.append(end);
}

} // namespace kanjicode
