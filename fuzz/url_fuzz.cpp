// The fetch unit's URL handling on arbitrary bytes: the split into where to connect and
// what to ask for, directly and through a proxy, and the resolution of one URL against
// another. Input: a base URL, a line feed, a reference; the split runs on both and on
// the result. Besides crashes and reads out of bounds, it checks that no request target
// could break the request line.
#include "fetch/torvane.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

void Split(const std::string& url) {
    Torvane::Target target;
    try {
        target = Torvane::TargetFor(url);
    } catch (const Torvane::ETvLodrix&) {
        return; // a refused scheme
    }
    for (const char c : target.requestTarget) {
        const auto byte = static_cast<unsigned char>(c);
        Check(byte > 0x20 && byte < 0x7F);
    }
    Check(target.hostHeader.find_first_of("/#") == std::string::npos);
}

void SplitBothWays(const std::string& url) {
    Torvane::ProxyHost.clear();
    Split(url);
    Torvane::ProxyHost = "[::1]";
    Torvane::ProxyPort = 3128;
    Split(url);
    Torvane::ProxyHost.clear();
    Torvane::ProxyPort = 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string base(input.substr(0, newline));
    const std::string reference(newline == std::string_view::npos ? std::string_view()
                                                                  : input.substr(newline + 1));
    SplitBothWays(base);
    const Torvane::UrlParts parts = Torvane::SplitUrl(base);
    Check(parts.authority.find_first_of("/?#") == std::string::npos);
    Check(parts.path.find_first_of("?#") == std::string::npos);
    const std::string resolved = Torvane::ResolveUrl(base, reference);
    SplitBothWays(resolved);
    return 0;
}
