/*
 * Decodes UTF-8 one character at a time in either direction, each byte that cannot start or
 * continue a well-formed sequence giving U+FFFD; PreviousCharacter decodes forward from the lead
 * it finds, so both directions agree.
 */
#include "html/utf8.h"

#include "encoding/unicode.h"
#include "encoding/utf8_append.h"

namespace html {

namespace {

unsigned Byte(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}

bool IsContinuation(unsigned byte) {
    return (byte & 0xC0) == 0x80;
}

} // namespace

char32_t NextCharacter(std::string_view text, std::size_t& i) {
    const unsigned lead = Byte(text, i++);
    if (lead < 0x80) return lead;
    std::size_t length = 0;
    char32_t c = 0, least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 1, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 2, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 3, c = lead & 0x07, least = 0x10000;
    } else {
        return kReplacement;
    }
    // Continuations are read through j, so on failure i stays one past the lead and the next call
    // starts at the following byte.
    std::size_t j = i;
    for (std::size_t k = 0; k < length; ++k, ++j) {
        if (j >= text.size() || !IsContinuation(Byte(text, j))) return kReplacement;
        c = (c << 6) | (Byte(text, j) & 0x3F);
    }
    // least rejects overlong forms: E0 80 80 decodes to 0, under 0x800.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacement;
    i = j;
    return c;
}

// Backs up over continuation bytes to a lead, four bytes in all at most, and decodes forward; if
// that sequence does not end exactly at i, only the last byte counts, as one U+FFFD. For C3 A9
// with i = 2, start reaches 0 and i becomes 0.
char32_t PreviousCharacter(std::string_view text, std::size_t& i) {
    std::size_t start = i;
    while (start > 0 && i - start < 4 && IsContinuation(Byte(text, start - 1)))
        --start;
    if (start > 0 && i - start < 4) --start;
    std::size_t j = start;
    const char32_t c = NextCharacter(text, j);
    if (j == i) {
        i = start;
        return c;
    }
    --i;
    return kReplacement;
}

void AppendUtf8(std::string& out, char32_t c) {
    kanjicode::AppendUtf8(out, c);
}

std::string_view ValidUtf8(std::string_view text, std::string& storage) {
    // An empty view may have no data, which the validator's copy must not be given.
    if (text.empty() || kanjicode::IsUtf8(text)) return text;
    storage = kanjicode::RepairUtf8(std::string(text)).text;
    return storage;
}

} // namespace html
