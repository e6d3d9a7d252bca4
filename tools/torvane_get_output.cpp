/*
 * Decides what torvane-get writes of a page and writes it. KeepsBytes and ConvertsItself choose
 * between the bytes as received, text the tool converts itself, and the unit's own result.
 * OutputCode picks the target code from --to or the locale variables. PageAsText turns the UTF-8
 * page into plain text in that code, and parses an HTML page again when a late <meta> overrules a
 * detected or guessed charset. WriteOutputFile writes the pieces through base::OutputFile and
 * turns its errors into a reported false.
 */
#include "tools/torvane_get_output.h"

#include "base/output_file.h"
#include "fetch/page_text.h"
#include "fetch/torvane.h"
#include "html/document.h"
#include "html/plain_text.h"
#include "tools/torvane_get_report.h"

#include <cstdlib>
#include <unistd.h>
#include <utility>

namespace torvane_get {

void ReportReplaced(std::size_t replaced) {
    if (replaced != 0)
        Report(std::to_string(replaced) + (replaced == 1 ? " character" : " characters") +
               " the output code cannot hold written as \u3013");
}

bool KeepsBytes(const Options& options) {
    const bool toFile = !options.output.empty() && options.output != "-";
    // "-o -" means standard output, so it is converted as if there were no -o. For example, "-o
    // page.html" keeps the bytes, but "-o page.html --to X" converts them.
    return options.raw || (toFile && !options.to && !options.from);
}

int OutputCode(const Options& options) {
    // value_or evaluates its argument before the call, so the locale variables are read even when
    // --to is given.
    return options.to.value_or(
        Torvane::LocaleCode(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")));
}

bool ConvertsItself(const Options& options) {
    return !options.text && !options.legacy;
}

std::string PageAsText(const std::string& page, const std::string& url, const Options& options,
                       std::optional<kanjicode::PageCharset>& charset) {
    const std::string type = Torvane::GetHeaderField("Content-Type").value_or("");
    const bool isHtml = html::IsHtmlContentType(type);
    html::Document document = isHtml ? html::ParseDocument(page, url) : html::TextDocument(page);
    // A charset detection or a guess chose, a <meta> past the prescan's reach may overrule,
    // as a browser reads such a page again.
    using Source = kanjicode::CharsetSource;
    const std::optional<kanjicode::PageCharset> decided = Torvane::BodyCharset;
    // Only a charset from detection, a guess or scoring may be overruled; a charset from any other
    // source stands.
    if (isHtml && decided &&
        (decided->source == Source::Detected || decided->source == Source::Guess ||
         decided->source == Source::Scored)) {
        if (const std::optional<int> code =
                html::LateMetaCharset(document, Torvane::ReceivedBody, decided->code)) {
            // The second parse starts from ReceivedBody, the bytes as received, decoded from the
            // <meta>'s code. It does not start from page, which was already decoded in the charset
            // being overruled.
            document = html::ParseDocument(
                Torvane::PageInCode(Torvane::ReceivedBody, {}, *code, kanjicode::jcUtf8).text, url);
            charset = kanjicode::PageCharset{*code, Source::Meta};
        }
    }
    std::string text = html::PlainText(document, options.textOptions);
    const int target = OutputCode(options);
    // UTF-8 output needs no conversion, so nothing is replaced and nothing is reported.
    if (target == kanjicode::jcUtf8) return text;
    Torvane::PageText converted = Torvane::PageInCode(text, {}, kanjicode::jcUtf8, target);
    ReportReplaced(converted.replaced);
    return std::move(converted.text);
}

bool WriteOutputFile(const std::string& path, std::span<const std::string_view> pieces) {
    try {
        base::OutputFile file(path);
        for (const std::string_view piece : pieces)
            file.Write(piece);
        file.Commit(true);
        return true;
    } catch (const base::OutputError& e) {
        Report(e.what());
        return false;
    }
}

} // namespace torvane_get
