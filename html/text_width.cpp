/*
 * Counts the terminal columns of a character or a UTF-8 string: controls take none, printable
 * ASCII one, and other characters follow ICU's general category and East Asian Width, while a
 * string sums its characters as NextCharacter decodes them.
 */
#include "html/text_width.h"

#include "html/utf8.h"

#include <unicode/uchar.h>

namespace html {

std::int32_t Columns(char32_t c, bool cjkWidth) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
    if (c < 0x7F) return 1;
    const auto code = static_cast<UChar32>(c);
    const auto type = u_charType(code);
    if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR) return 0;
    switch (u_getIntPropertyValue(code, UCHAR_EAST_ASIAN_WIDTH)) {
    case U_EA_WIDE:
    case U_EA_FULLWIDTH: return 2;
    case U_EA_AMBIGUOUS: return cjkWidth ? 2 : 1;
    default: return 1;
    }
}

std::int32_t Columns(std::string_view utf8, bool cjkWidth) {
    std::int32_t columns = 0;
    for (std::size_t i = 0; i < utf8.size();)
        columns += Columns(NextCharacter(utf8, i), cjkWidth);
    return columns;
}

} // namespace html
