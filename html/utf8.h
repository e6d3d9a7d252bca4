// UTF-8 read one character at a time, for the walk and the text's layout: an invalid or
// cut sequence is one U+FFFD per byte that cannot start or go on a character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace html {

inline constexpr char32_t kReplacement = U'\uFFFD';

// The character at text[i], i moved past it.
char32_t NextCharacter(std::string_view text, std::size_t& i);
// The character that ends text[0, i), i moved to its start.
char32_t PreviousCharacter(std::string_view text, std::size_t& i);
void AppendUtf8(std::string& out, char32_t c);

// text when it is valid UTF-8, else a copy in storage with each invalid sequence
// U+FFFD: the parser's own decoding of a reference past U+10FFFF gives stray bytes.
std::string_view ValidUtf8(std::string_view text, std::string& storage);

} // namespace html
