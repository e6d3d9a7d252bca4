/*
 * Decodes numeric character references as the text streams through. Put passes a piece with no '&'
 * straight through when nothing is held; otherwise it appends the piece to held_ and runs Decode.
 * Decode turns each complete reference into UTF-8 and keeps an unfinished tail in held_ for the
 * next piece, and Finish writes that tail out as it is.
 */
#include "encoding/numeric_refs.h"

#include "encoding/utf8_append.h"

#include <cstring>

namespace kanjicode {

namespace {

// The most digits a reference to a character has: 1114111, 10FFFF, with leading zeros.
constexpr std::size_t kMostDigits = 8;

int Digit(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

enum class Read { Reference, NotOne, TooShort };

// The reference at text[0] (an '&'): its length and character.
Read ReadReference(std::string_view text, std::size_t& length, char32_t& c) {
    // TooShort means more input could still complete the reference, so Decode holds it: a piece
    // ending in "&#6" waits, and a following "5;" then yields 'A'.
    if (text.size() < 2) return Read::TooShort;
    if (text[1] != '#') return Read::NotOne;
    std::size_t i = 2;
    if (i == text.size()) return Read::TooShort;
    const bool hex = text[i] == 'x' || text[i] == 'X';
    if (hex) ++i;
    const std::size_t first = i;
    char32_t value = 0;
    for (; i < text.size() && i - first <= kMostDigits; ++i) {
        const int d = Digit(text[i], hex);
        if (d < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<char32_t>(d);
    }
    // This is tested before the end of the text, so nine or more digits reject the '&' at once
    // instead of being held, and a long digit run cannot grow held_.
    if (i - first > kMostDigits) return Read::NotOne;
    if (i == text.size()) return Read::TooShort;
    if (i == first || text[i] != ';') return Read::NotOne;
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return Read::NotOne;
    length = i + 1;
    c = value;
    return Read::Reference;
}

} // namespace

std::string NumericRefs::Put(std::string_view piece) {
    if (held_.empty() && std::memchr(piece.data(), '&', piece.size()) == nullptr)
        return std::string(piece);
    held_.append(piece);
    return Decode(held_, false);
}

std::string NumericRefs::Finish() {
    return Decode(held_, true);
}

std::string NumericRefs::Decode(std::string_view text, bool end) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t at = 0;;) {
        const auto* amp =
            static_cast<const char*>(std::memchr(text.data() + at, '&', text.size() - at));
        if (amp == nullptr) break;
        at = static_cast<std::size_t>(amp - text.data());
        std::size_t length = 0;
        char32_t c = 0;
        const Read read = ReadReference(text.substr(at), length, c);
        if (read == Read::TooShort && !end) {
            out.append(text.substr(copied, at - copied));
            held_ = std::string(text.substr(at));
            return out;
        }
        if (read != Read::Reference) {
            // Only the '&' is stepped over, so in "&&#65;" the reference at the second '&' is
            // still found.
            ++at;
            continue;
        }
        out.append(text.substr(copied, at - copied));
        AppendUtf8(out, c);
        copied = at += length;
    }
    out.append(text.substr(copied));
    held_.clear();
    return out;
}

} // namespace kanjicode
