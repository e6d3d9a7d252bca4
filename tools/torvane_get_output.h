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

// Whether the body goes out as it came (after its content coding): --raw, and a file of
// -o that --to and --from do not ask to convert, so that a saved page opens as the server
// sent it.
bool KeepsBytes(const Options& options);

// The note on the characters the output code could not hold, written as U+3013.
void ReportReplaced(std::size_t replaced);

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
