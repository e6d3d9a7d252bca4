// The proxy for a URL from the environment, as curl reads it: http_proxy (lower case
// only) for http, https_proxy or HTTPS_PROXY for https, else all_proxy or ALL_PROXY; none
// for a host no_proxy or NO_PROXY (and the caller's own list) names.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Torvane {

struct ProxyChoice {
    std::string host; // an IPv6 address without brackets
    std::int32_t port = 1080;
    std::string authorization{}; // "Basic ..." for a proxy URL with user:password@
    std::string variable{};      // the variable it came from, for messages
};

// A variable's value by its name, nullptr when unset (std::getenv, or a test's table).
using Environment = std::function<const char*(const char*)>;

// Whether host is in list: names or addresses separated by commas (blanks around them
// ignored), each matching the host itself and every name under it ("example.com" and
// ".example.com" both match "www.example.com"), in any case; "*" matches every host.
bool NoProxyMatches(std::string_view host, std::string_view list);

// The proxy for url, or none. A value is [http://][USER:PASSWORD@]HOST[:PORT][/], the
// port 1080 when none is given, USER and PASSWORD percent-decoded; raises EUrlRefused
// for one that is no such proxy, naming the variable.
std::optional<ProxyChoice> ProxyFromEnvironment(std::string_view url, const Environment& env,
                                                std::string_view noProxy = {});

} // namespace Torvane
