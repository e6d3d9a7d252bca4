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
    if (pad > 2 || (text.size() % 4 != 0)) return std::nullopt;
    return out;
}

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

std::string MimeDecoder::Put(std::string_view piece) {
    held_.append(piece);
    return Decode(false);
}

std::string MimeDecoder::Finish() {
    return Decode(true);
}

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
        if (!word) {
            at = start + 1;
            continue;
        }
        out.append(text.substr(copied, start - copied)) += *word;
        copied = at = start + length;
        afterWord_ = true;
    }
    if (end) at = text.size();
    out.append(text.substr(copied, std::max(at, copied) - copied));
    held_.erase(0, std::max(at, copied));
    return out;
}

} // namespace kanjicode
