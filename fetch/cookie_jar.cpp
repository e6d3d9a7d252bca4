/*
 * Keeps a flat list of cookies, filled from a cookie file's text or from Set-Cookie lines, and
 * read back either as file text or as the Cookie line for a URL. Every addition goes through Put,
 * which first removes any cookie with the same name, domain and path and then adds the new one
 * unless it has expired. The list therefore holds at most one cookie for each such triple, in the
 * order they were added. Domain and path matching decide what For sends, and a secure cookie goes
 * only to https. Times are seconds since the epoch supplied by the caller, and an expiry of 0
 * marks a session cookie.
 */
#include "fetch/cookie_jar.h"

#include "fetch/ascii.h"
#include "fetch/retry_policy.h"
#include "url/url.h"

#include <algorithm>

namespace Torvane {

namespace {

// The host of url in lower case, without user, port or IPv6 brackets.
std::string HostOf(std::string_view url) {
    const std::string whole = SplitUrl(url).authority;
    std::string_view authority = whole;
    // rfind gives npos when there is no '@', and npos + 1 wraps to 0, so nothing is removed. With
    // an '@', everything through the last one goes.
    authority.remove_prefix(std::min(authority.size(), authority.rfind('@') + 1));
    // For "[::1]:8080" this gives "::1".
    if (authority.starts_with('[')) return LowerAscii(authority.substr(1, authority.find(']') - 1));
    return LowerAscii(authority.substr(0, authority.find(':')));
}

bool DomainMatches(std::string_view host, const Cookie& cookie) {
    if (host == cookie.domain) return true;
    return cookie.includeSubdomains && host.size() > cookie.domain.size() &&
           host.ends_with(cookie.domain) && host[host.size() - cookie.domain.size() - 1] == '.';
}

// A cookie path of "/docs" matches "/docs" and "/docs/a" but not "/docsx"; a cookie path of
// "/docs/" matches anything that starts with it.
bool PathMatches(std::string_view path, std::string_view cookiePath) {
    if (!path.starts_with(cookiePath)) return false;
    return path.size() == cookiePath.size() || cookiePath.ends_with('/') ||
           path[cookiePath.size()] == '/';
}

// A reply's path's directory: the default path of a cookie set without one.
std::string DefaultPath(std::string_view path) {
    if (!path.starts_with('/')) return "/";
    const std::size_t slash = path.rfind('/');
    // For "/a/b/c" the default path is "/a/b". For "/c" the last slash is at 0, which gives "/".
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

// Always returns at least one part: an empty text gives one empty part, and a trailing separator
// gives an empty last part.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

bool Expired(const Cookie& cookie, std::int64_t now) {
    // An expiry of 0 never expires here. Any other expiry counts as expired from the second it
    // equals now.
    return cookie.expires != 0 && cookie.expires <= now;
}

} // namespace

void CookieJar::Read(std::string_view text) {
    for (std::string_view line : Split(text, '\n')) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        Cookie cookie;
        constexpr std::string_view kHttpOnly = "#HttpOnly_";
        // The HttpOnly marker is tested before the comment rule because it also starts with '#'.
        if (line.starts_with(kHttpOnly)) {
            cookie.httpOnly = true;
            line.remove_prefix(kHttpOnly.size());
        } else if (line.empty() || line.starts_with('#')) {
            continue;
        }
        const std::vector<std::string_view> fields = Split(line, '\t');
        // Needs exactly seven tab-separated fields with a non-empty domain and name; the value may
        // be empty.
        if (fields.size() != 7 || fields[0].empty() || fields[5].empty()) continue;
        const std::string_view expires = fields[4];
        // At most 18 digits keeps stoll inside the int64 range, so it cannot throw here.
        if (expires.empty() || expires.size() > 18 ||
            !std::all_of(expires.begin(), expires.end(),
                         [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::string_view domain = fields[0];
        if (domain.starts_with('.')) domain.remove_prefix(1);
        cookie.domain = LowerAscii(domain);
        cookie.includeSubdomains = fields[1] == "TRUE";
        cookie.path = fields[2].empty() ? "/" : std::string(fields[2]);
        cookie.secure = fields[3] == "TRUE";
        cookie.expires = std::stoll(std::string(expires));
        cookie.name = fields[5];
        cookie.value = fields[6];
        // With now 0, no expiry read from the file can count as expired, so every cookie is kept;
        // For judges expiry later against the caller's time.
        Put(std::move(cookie), 0);
    }
}

std::string CookieJar::Text() const {
    std::string out = "# Netscape HTTP Cookie File\n"
                      "# Written by torvane-get; each line a cookie, its fields separated by "
                      "tabs.\n\n";
    for (const Cookie& c : cookies_) {
        if (c.httpOnly) out += "#HttpOnly_";
        // A leading dot is written exactly when subdomains are included, the same dot Read strips
        // again.
        out.append(c.includeSubdomains ? "." : "").append(c.domain);
        out.append(c.includeSubdomains ? "\tTRUE\t" : "\tFALSE\t").append(c.path);
        out.append(c.secure ? "\tTRUE\t" : "\tFALSE\t").append(std::to_string(c.expires));
        out.append("\t").append(c.name).append("\t").append(c.value).append("\n");
    }
    return out;
}

void CookieJar::Put(Cookie cookie, std::int64_t now) {
    const auto same = [&cookie](const Cookie& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
    };
    cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(), same), cookies_.end());
    if (!Expired(cookie, now)) cookies_.push_back(std::move(cookie));
}

void CookieJar::Take(std::string_view url, std::string_view headerBlock, std::int64_t now) {
    const std::string host = HostOf(url);
    for (std::string_view line : Split(headerBlock, '\n')) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos ||
            LowerAscii(TrimBlanks(line.substr(0, colon))) != "set-cookie")
            continue;
        const std::vector<std::string_view> parts = Split(line.substr(colon + 1), ';');
        // Split gives at least one part, so parts[0] always exists. A line whose first part has no
        // '=' or an empty name is passed over.
        const std::string_view pair = TrimBlanks(parts[0]);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos || TrimBlanks(pair.substr(0, equals)).empty())
            continue;
        Cookie cookie;
        cookie.name = TrimBlanks(pair.substr(0, equals));
        cookie.value = TrimBlanks(pair.substr(equals + 1));
        // Without a Domain attribute, the cookie stays host-only for the replying host, under the
        // directory of the URL's path.
        cookie.domain = host;
        cookie.path = DefaultPath(SplitUrl(url).path);
        bool refused = false, maxAgeSeen = false;
        for (std::size_t k = 1; k < parts.size(); ++k) {
            const std::string_view attribute = TrimBlanks(parts[k]);
            const std::size_t eq = attribute.find('=');
            const std::string key = LowerAscii(TrimBlanks(attribute.substr(0, eq)));
            const std::string_view value = eq == std::string_view::npos
                                               ? std::string_view()
                                               : TrimBlanks(attribute.substr(eq + 1));
            if (key == "domain" && !value.empty()) {
                std::string_view domain = value;
                if (domain.starts_with('.')) domain.remove_prefix(1);
                Cookie probe;
                probe.domain = LowerAscii(domain);
                probe.includeSubdomains = true;
                // The probe has includeSubdomains set, so the replying host must equal the Domain
                // or lie below it. Once refused is set it stays set, and the cookie is not stored.
                refused = refused || !DomainMatches(host, probe);
                cookie.domain = probe.domain;
                cookie.includeSubdomains = true;
            } else if (key == "path" && value.starts_with('/')) {
                cookie.path = value;
            } else if (key == "secure") {
                cookie.secure = true;
            } else if (key == "httponly") {
                cookie.httpOnly = true;
            } else if (key == "max-age" && !value.empty()) {
                const bool negative = value.starts_with('-');
                const std::string_view digits = value.substr(negative ? 1 : 0);
                // A Max-Age that is malformed or longer than 12 digits is skipped without setting
                // maxAgeSeen, so an Expires seen afterwards still applies.
                if (digits.empty() || digits.size() > 12 ||
                    !std::all_of(digits.begin(), digits.end(),
                                 [](char c) { return c >= '0' && c <= '9'; }))
                    continue;
                const std::int64_t seconds = std::stoll(std::string(digits));
                // Expired at once: 1 is as past as any time can be.
                cookie.expires = negative || seconds == 0 ? 1 : now + seconds;
                maxAgeSeen = true;
            } else if (key == "expires" && !maxAgeSeen) {
                if (const std::optional<std::int64_t> date = HttpDate(value))
                    cookie.expires = std::max<std::int64_t>(*date, 1);
            }
        }
        // Put still removes any stored cookie of the same triple when the new one has already
        // expired, which is how a reply deletes a cookie.
        if (!refused) Put(std::move(cookie), now);
    }
}

std::string CookieJar::For(std::string_view url, std::int64_t now) const {
    const std::string host = HostOf(url);
    const UrlParts parts = SplitUrl(url);
    // An empty URL path is matched as "/".
    const std::string path = parts.path.empty() ? "/" : parts.path;
    std::string line;
    for (const Cookie& c : cookies_) {
        if (Expired(c, now) || !DomainMatches(host, c) || !PathMatches(path, c.path) ||
            (c.secure && parts.scheme != "https"))
            continue;
        // Cookies are joined in list order, as in "a=1; b=2".
        if (!line.empty()) line += "; ";
        line.append(c.name).append("=").append(c.value);
    }
    return line;
}

} // namespace Torvane
