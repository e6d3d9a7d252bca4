// torvane-get's -b and -c: cookies kept in the Netscape cookie file format that curl and
// wget read and write, taken from replies' Set-Cookie lines and sent back in a Cookie
// line to the hosts and paths they belong to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Torvane {

struct Cookie {
    std::string domain;             // without a leading dot
    bool includeSubdomains = false; // false: the host itself only
    std::string path = "/";
    bool secure = false;      // https only
    std::int64_t expires = 0; // seconds since the epoch; 0 for a session cookie
    std::string name;
    std::string value;
    bool httpOnly = false;
};

class CookieJar {
public:
    // The cookies of a cookie file's text: one a line, seven fields separated by tabs
    // (domain, TRUE or FALSE for its subdomains, path, TRUE or FALSE for https only,
    // expiry, name, value); '#' starts a comment but "#HttpOnly_" before a domain; a line
    // that is no such cookie is passed over.
    void Read(std::string_view text);
    // The jar as a cookie file, its header comment first.
    std::string Text() const;
    // The Set-Cookie lines of a reply's header block, from url's server: each added, or
    // replacing the one of its name, domain and path; one that has expired removed. A
    // Domain the host is not in is refused, as browsers do.
    void Take(std::string_view url, std::string_view headerBlock, std::int64_t now);
    // The value of the Cookie line for url ("a=1; b=2"); empty for none.
    std::string For(std::string_view url, std::int64_t now) const;
    const std::vector<Cookie>& Cookies() const { return cookies_; }

private:
    void Put(Cookie cookie, std::int64_t now);
    std::vector<Cookie> cookies_;
};

} // namespace Torvane
