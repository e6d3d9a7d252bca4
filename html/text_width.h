// How many terminal columns a character takes, from its East Asian Width (UAX #11):
// Wide and Fullwidth two, Ambiguous one (two where the text is read as East Asian), marks
// and controls none.
#pragma once

#include <cstdint>
#include <string_view>

namespace html {

std::int32_t Columns(char32_t c, bool cjkWidth);
std::int32_t Columns(std::string_view utf8, bool cjkWidth);

} // namespace html
