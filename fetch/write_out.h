// torvane-get's -w/--write-out: a format with curl's names for what a transfer gave,
// written after each URL's page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Torvane {

// What one URL's transfer gave, by the names of the format's variables.
struct TransferFacts {
    int httpCode = 0;              // %{http_code}, as three digits ("000" when no reply came)
    std::string urlEffective;      // %{url_effective}: the URL that gave the last reply
    std::string contentType;       // %{content_type}: its Content-Type field, as it came
    std::string charset;           // %{charset}: the page's charset; empty when none was decided
    std::int64_t sizeDownload = 0; // %{size_download}: body bytes as received
    double timeTotal = 0;          // %{time_total}: seconds, with six decimals
    int numRedirects = 0;          // %{num_redirects}
};

// What is wrong with format, for a usage error: an unknown variable or a "%{" left
// open; nothing when it is fine.
std::optional<std::string> WriteOutProblem(std::string_view format);

// format with each %{name} replaced by its value, "%%" by "%", and the escapes "\n",
// "\r", "\t" and "\\" by what they name; any other byte as it is. format has passed
// WriteOutProblem.
std::string WriteOut(std::string_view format, const TransferFacts& facts);

} // namespace Torvane
