// A page as torvane-get writes it in a chosen code: whether a reply is text at all, the
// code the user's locale names, and the body decoded without loss into that code with
// its line ends as they came.
#pragma once

#include "encoding/unicode.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Torvane {

// A reply is text when its Content-Type is text/*, application/xhtml+xml,
// application/xml, application/json or a +xml or +json type; with no type, when its
// bytes are not binary (GuessKanjiCode).
bool IsTextReply(std::string_view contentType, std::string_view body);

// The output code a locale's variables name, the first of LC_ALL, LC_CTYPE and LANG that
// is set and not empty: EUC-JP (jcEuc) or Shift_JIS (jcSjis) when its codeset says so,
// UTF-8 (jcUtf8) for any other, the C locale and none at all.
int LocaleCode(const char* lcAll, const char* lcCtype, const char* lang);

// The codes --to and --from name: utf8, sjis, euc, jis; nothing for another name.
std::optional<int> CodeNamed(std::string_view name);

struct PageText {
    std::string text;
    kanjicode::PageCharset charset;
    std::size_t replaced = 0; // characters the target lacks, written as U+3013 〓
};

// body in target, line ends as they are. Its charset is DecidePageCharset's, from the
// bytes and contentType, or from when given, over every label and guess; text the guess
// leaves open reads as Shift_JIS. A UTF-8 body passes as it came, its invalid sequences
// made U+FFFD (charset.invalid counts them); a body already in target passes unchanged.
PageText PageInCode(std::string_view body, std::string_view contentType, std::optional<int> from,
                    int target);

} // namespace Torvane
