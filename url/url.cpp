#include "url/url.h"

#include <algorithm>

namespace Torvane {

namespace {

// Only ASCII letters change; every other byte, UTF-8 included, is copied as it is.
std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The path, query and fragment of what follows an authority, or of a relative reference.
void SplitPathOn(std::string_view rest, UrlParts& parts) {
    // The fragment is cut first so that a '?' inside it stays there: "a#b?c" gives path "a" and
    // fragment "#b?c".
    const std::size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        parts.fragment = rest.substr(hash);
        rest = rest.substr(0, hash);
    }
    const std::size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        parts.query = rest.substr(question);
        rest = rest.substr(0, question);
    }
    parts.path = rest;
}

// "." and ".." segments taken out of a path, as a browser does before it asks.
std::string RemoveDotSegments(std::string_view in) {
    // Trace for "/a/b/../c": "/a" and "/b" are copied, "/../c" turns into "/c" and drops "/b",
    // then "/c" is copied, giving "/a/c".
    std::string out;
    const auto dropLastSegment = [&out] {
        const std::size_t slash = out.rfind('/');
        out.resize(slash == std::string::npos ? 0 : slash);
    };
    while (!in.empty()) {
        // Leading "../" and "./" are dropped without removing any output, so a path cannot climb
        // above its start.
        if (in.starts_with("../")) {
            in.remove_prefix(3);
        } else if (in.starts_with("./") || in.starts_with("/./")) {
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../")) {
            in.remove_prefix(3);
            dropLastSegment();
        } else if (in == "/..") {
            in = "/";
            dropLastSegment();
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // The search starts at 1 so that a segment's own leading slash goes with it.
            const std::size_t end = in.find('/', 1);
            const std::size_t take = end == std::string_view::npos ? in.size() : end;
            out += in.substr(0, take);
            in.remove_prefix(take);
        }
    }
    return out;
}

std::string Joined(const UrlParts& parts) {
    return parts.scheme + "://" + parts.authority + parts.path + parts.query + parts.fragment;
}

// Whether reference starts with a scheme and ':' as URLs write it, "mailto:" too.
bool HasScheme(std::string_view reference) {
    const std::size_t colon = reference.find(':');
    // A scheme must start with a letter, so ":x" and "1x:y" have none.
    if (colon == 0 || colon == std::string_view::npos || !IsAsciiLetter(reference[0])) return false;
    return std::all_of(
        reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
            return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        });
}

} // namespace

std::size_t SchemeLength(std::string_view url) {
    const std::size_t end = url.find("://");
    if (end == std::string_view::npos || end == 0 ||
        !std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(end), IsAsciiLetter))
        return 0;
    return end;
}

UrlParts SplitUrl(std::string_view url) {
    UrlParts parts;
    parts.scheme = "http";
    if (const std::size_t scheme = SchemeLength(url); scheme != 0) {
        parts.scheme = LowerAscii(url.substr(0, scheme));
        url.remove_prefix(scheme + 3);
    }
    // With no '/', '?' or '#', the whole rest is the authority.
    const std::size_t end = std::min(url.find_first_of("/?#"), url.size());
    parts.authority = url.substr(0, end);
    SplitPathOn(url.substr(end), parts);
    return parts;
}

std::string ResolveUrl(std::string_view base, std::string_view reference) {
    if (SchemeLength(reference) != 0) {
        UrlParts parts = SplitUrl(reference);
        parts.path = RemoveDotSegments(parts.path);
        return Joined(parts);
    }
    // Another scheme ("mailto:") is no place to fetch from; the caller sees it as it is.
    if (HasScheme(reference)) return std::string(reference);
    UrlParts parts = SplitUrl(base);
    // The base's fragment never carries over; the reference's own fragment replaces it at the end.
    parts.fragment.clear();
    if (reference.starts_with("//")) {
        UrlParts other = SplitUrl(parts.scheme + ":" + std::string(reference));
        other.path = RemoveDotSegments(other.path);
        return Joined(other);
    }
    UrlParts ref;
    SplitPathOn(reference, ref);
    if (ref.path.empty()) {
        if (!ref.query.empty() || reference.starts_with('?')) parts.query = ref.query;
    } else if (ref.path.starts_with('/')) {
        parts.path = RemoveDotSegments(ref.path);
        parts.query = ref.query;
    } else {
        // "img/x.png" against the path "/d/page.html" gives "/d/img/x.png"; a base without a path
        // takes "/" as its directory.
        const std::size_t slash = parts.path.rfind('/');
        const std::string directory =
            slash == std::string::npos ? "/" : parts.path.substr(0, slash + 1);
        parts.path = RemoveDotSegments(directory + ref.path);
        parts.query = ref.query;
    }
    parts.fragment = ref.fragment;
    return Joined(parts);
}

} // namespace Torvane
