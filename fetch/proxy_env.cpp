/*
 * Chooses an HTTP proxy for a URL from environment variables, read through the caller's env
 * function. ProxyFromEnvironment first joins the given no-proxy list with no_proxy or NO_PROXY and
 * returns nothing when NoProxyMatches the URL's host. Otherwise it takes the first set, non-empty
 * variable among the scheme's own (http_proxy for http; https_proxy, then HTTPS_PROXY for https),
 * then all_proxy and ALL_PROXY. ParseProxy turns that value into a host, a port and Basic
 * authorization, and raises EUrlRefused, naming the variable, for a value it cannot use.
 */
#include "fetch/proxy_env.h"

#include "fetch/ascii.h"
#include "fetch/basic_auth.h"
#include "fetch/host_rules.h"
#include "url/url.h"

#include <algorithm>
#include <vector>

namespace Torvane {

namespace {

// The host of an authority: without user information, port or IPv6 brackets.
std::string HostOf(std::string_view authority) {
    // rfind gives npos when there is no '@', and npos + 1 wraps to 0, so nothing is removed.
    authority.remove_prefix(std::min(authority.size(), authority.rfind('@') + 1));
    if (authority.starts_with('['))
        return std::string(authority.substr(1, authority.find(']') - 1));
    return std::string(authority.substr(0, authority.find(':')));
}

std::string PercentDecoded(std::string_view text) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // i + 2 < size makes sure both hex digits exist; a '%' without two hex digits after it is
        // kept as it is.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
            hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

ProxyChoice ParseProxy(std::string_view value, const char* variable) {
    const auto refused = [&](const std::string& why) {
        return EUrlRefused("invalid proxy " + Quoted(value) + " in " + variable + ": " + why);
    };
    ProxyChoice proxy;
    proxy.variable = variable;
    // A value without "://" is read directly as host and port; with a scheme, only http is
    // accepted, in any case.
    if (const std::size_t scheme = value.find("://"); scheme != std::string_view::npos) {
        if (LowerAscii(value.substr(0, scheme)) != "http")
            throw refused("only http:// proxies are supported");
        value.remove_prefix(scheme + 3);
    }
    // Anything from the first slash on is dropped.
    value = value.substr(0, value.find('/'));
    // rfind is used, so any earlier '@' stays inside the user information.
    if (const std::size_t at = value.rfind('@'); at != std::string_view::npos) {
        const std::string_view user = value.substr(0, at);
        // The user name runs up to the first ':' and the password is everything after it, both
        // percent-decoded; no ':' gives an empty password.
        proxy.authorization =
            BasicAuthorization(PercentDecoded(user.substr(0, user.find(':'))),
                               user.find(':') == std::string_view::npos
                                   ? std::string()
                                   : PercentDecoded(user.substr(user.find(':') + 1)));
        value.remove_prefix(at + 1);
    }
    std::string_view port;
    if (value.starts_with('[')) {
        const std::size_t close = value.find(']');
        if (close == std::string_view::npos) throw refused("no closing bracket");
        proxy.host = value.substr(1, close - 1);
        const std::string_view after = value.substr(close + 1);
        // For "[::1]:3128" the host is "::1" and the port is "3128"; anything other than a colon
        // after ']' is refused.
        if (!after.empty() && after.front() != ':') throw refused("junk after the address");
        if (!after.empty()) port = after.substr(1);
    } else {
        const std::size_t colon = value.find(':');
        proxy.host = value.substr(0, colon);
        if (colon != std::string_view::npos) port = value.substr(colon + 1);
    }
    if (proxy.host.empty()) throw refused("no host");
    // With no port text, proxy.port is not set here.
    if (!port.empty()) {
        const std::optional<std::int32_t> number = StrictPort(port);
        if (!number) throw refused("the port is not a number from 1 to 65535");
        proxy.port = *number;
    }
    return proxy;
}

} // namespace

bool NoProxyMatches(std::string_view host, std::string_view list) {
    const std::string name = LowerAscii(host);
    while (!list.empty()) {
        const std::size_t comma = std::min(list.find(','), list.size());
        std::string entry = LowerAscii(TrimBlanks(list.substr(0, comma)));
        list.remove_prefix(std::min(comma + 1, list.size()));
        if (entry == "*") return true;
        // A leading dot is stripped, so ".example.org" and "example.org" both match that host and
        // every name below it.
        if (entry.starts_with('.')) entry.erase(0, 1);
        if (entry.starts_with('[') && entry.ends_with(']'))
            entry = entry.substr(1, entry.size() - 2);
        // Empty entries, from ",," or a trailing comma, match nothing.
        if (entry.empty()) continue;
        if (name == entry || (name.size() > entry.size() && name.ends_with(entry) &&
                              name[name.size() - entry.size() - 1] == '.'))
            return true;
    }
    return false;
}

std::optional<ProxyChoice> ProxyFromEnvironment(std::string_view url, const Environment& env,
                                                std::string_view noProxy) {
    const UrlParts parts = SplitUrl(url);
    const std::string host = HostOf(parts.authority);
    std::string skip(noProxy);
    for (const char* name : {"no_proxy", "NO_PROXY"})
        if (const char* value = env(name); value != nullptr && *value != '\0') {
            skip += ',';
            skip += value;
            break;
        }
    if (NoProxyMatches(host, skip)) return std::nullopt;
    std::vector<const char*> names;
    // For http only the lowercase http_proxy is consulted; other schemes look only at the
    // all_proxy pair.
    if (parts.scheme == "http") names = {"http_proxy"};
    if (parts.scheme == "https") names = {"https_proxy", "HTTPS_PROXY"};
    names.push_back("all_proxy");
    names.push_back("ALL_PROXY");
    for (const char* name : names)
        if (const char* value = env(name); value != nullptr && *value != '\0')
            return ParseProxy(value, name);
    return std::nullopt;
}

} // namespace Torvane
