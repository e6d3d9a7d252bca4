// What torvane-get writes of a page: the body as received made text in the output
// code or kept byte for byte, the reader's text, and the file of -o.
#pragma once

#include "encoding/unicode.h"
#include "tools/torvane_get_options.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace torvane_get {

// The code text is written in: the locale's, unless --to names one.
int OutputCode(const Options& options);

// Whether the tool makes what it writes from the body as received, rather than writing
// the unit's result (--text's page, --legacy's HttpGet result).
bool ConvertsItself(const Options& options);

// The body as received (page) made what the options ask to be written: a text reply in
// the output code, its charset in charset; anything else, or everything with --raw and
// a file of -o, byte for byte. Binary bytes are not written to a terminal unless "-o -"
// asks for it. False, the page emptied, when it is refused.
bool Written(const Options& options, std::string& page,
             std::optional<kanjicode::PageCharset>& charset);

// The page (UTF-8) as text in the output code: an HTML reply through its document, any
// other as its text; links resolve against url, where the page was found. A page whose
// charset was detected or guessed is read again in the one a late <meta> names (from the
// body the unit kept, KeepBody), and charset then names it.
std::string PageAsText(const std::string& page, const std::string& url, const Options& options,
                       std::optional<kanjicode::PageCharset>& charset);

// Writes the pieces to path by the output-path policy: a file there is replaced only
// once all of them are written and flushed. False, with the message, when it cannot be.
bool WriteOutputFile(const std::string& path, std::span<const std::string_view> pieces);

} // namespace torvane_get
