// URLs as the fetch unit and the page's links take them: the split into parts and the
// resolution of a reference against the page it comes from. Pure text work, no sockets,
// so that the page's document can resolve its links without the fetch unit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Torvane {

// The length of the scheme of a URL that starts with letters and "://"; 0 when it does
// not, so that a leading blank or "host:8080" is no scheme.
std::size_t SchemeLength(std::string_view url);

// A URL in its parts, each with the mark that starts it ("?q", "#f"); the scheme in
// lower case, "http" for a URL without "scheme://", as TargetFor takes it. The
// authority ends at the first '/', '?' or '#'.
struct UrlParts {
    std::string scheme;
    std::string authority;
    std::string path;
    std::string query;
    std::string fragment;
};
UrlParts SplitUrl(std::string_view url);
// Where reference leads from the page at base, as a browser follows a link or a
// Location: an absolute URL as it is, "//host/..." on base's scheme, "/path", "?query"
// and "#fragment" on base's authority, and a relative path beside base's last segment,
// with "." and ".." segments resolved.
std::string ResolveUrl(std::string_view base, std::string_view reference);

} // namespace Torvane
