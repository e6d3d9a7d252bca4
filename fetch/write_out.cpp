/*
 * Turns a -w format into text. WriteOutProblem checks every "%{...}" against the names in kNames
 * before use. WriteOut then walks the format once, putting each variable's value from Value in its
 * place and handling "%%" and the backslash escapes. Both find a variable's closing brace through
 * VariableAt, so they agree on where each variable ends.
 */
#include "fetch/write_out.h"

#include <array>
#include <cstdio>

namespace Torvane {

namespace {

constexpr std::array<std::string_view, 7> kNames = {
    "http_code",     "url_effective", "content_type",  "charset",
    "size_download", "time_total",    "num_redirects",
};

// Any name not matched before the last line is taken as num_redirects. That holds only because
// WriteOutProblem admits nothing outside kNames.
std::string Value(std::string_view name, const TransferFacts& facts) {
    char text[32];
    if (name == "http_code") {
        // Zero-padded to three digits: httpCode 0 gives "000", 404 gives "404".
        std::snprintf(text, sizeof text, "%03d", facts.httpCode);
        return text;
    }
    if (name == "time_total") {
        std::snprintf(text, sizeof text, "%.6f", facts.timeTotal);
        return text;
    }
    if (name == "url_effective") return facts.urlEffective;
    if (name == "content_type") return facts.contentType;
    if (name == "charset") return facts.charset;
    if (name == "size_download") return std::to_string(facts.sizeDownload);
    return std::to_string(facts.numRedirects);
}

// The name of the variable that starts at format[at] ("%{"), and where it ends; an
// empty name for a "%{" left open.
std::string_view VariableAt(std::string_view format, std::size_t at, std::size_t& end) {
    // The search starts after the "%{", so a brace inside "%{" itself is never taken as the close.
    const std::size_t close = format.find('}', at + 2);
    if (close == std::string_view::npos) {
        end = format.size();
        return {};
    }
    end = close + 1;
    return format.substr(at + 2, close - at - 2);
}

} // namespace

std::optional<std::string> WriteOutProblem(std::string_view format) {
    for (std::size_t at = format.find("%{"); at != std::string_view::npos;) {
        std::size_t end = 0;
        const std::string_view name = VariableAt(format, at, end);
        // An unclosed "%{" leaves end at the format's size with no final brace: "a %{x" reports
        // "'%{x' is left open".
        if (end == format.size() && !format.ends_with('}'))
            return std::string("'")
                .append(format.substr(at))
                .append("' is left open: %{NAME} expected");
        bool known = false;
        for (const std::string_view k : kNames)
            known = known || k == name;
        if (!known)
            return std::string("unknown variable '%{")
                .append(name)
                .append("}': http_code, url_effective, content_type, charset, size_download, "
                        "time_total or num_redirects expected");
        // Resumes after the closing brace, so the name's own text is not searched again.
        at = format.find("%{", end);
    }
    return std::nullopt;
}

std::string WriteOut(std::string_view format, const TransferFacts& facts) {
    std::string out;
    for (std::size_t i = 0; i < format.size();) {
        const char c = format[i];
        // At the last byte next is NUL, so a trailing '%' or backslash is copied as it is.
        const char next = i + 1 < format.size() ? format[i + 1] : '\0';
        if (c == '%' && next == '{') {
            std::size_t end = 0;
            out += Value(VariableAt(format, i, end), facts);
            i = end;
            continue;
        }
        if ((c == '%' && next == '%') || (c == '\\' && next == '\\')) {
            out += c;
            i += 2;
            continue;
        }
        if (c == '\\' && (next == 'n' || next == 'r' || next == 't')) {
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : '\t';
            i += 2;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace Torvane
