/*
 * Checks and rewrites a URL's host and port text before they are used. WireHost first refuses
 * control bytes and spaces. It then rewrites any numeric IPv4 spelling as four decimals through
 * NumericIpv4 and NumberPart, passes other ASCII names unchanged, and converts names with higher
 * bytes through libidn2. Quoted formats host text for the refusal messages, and StrictPort reads a
 * port as plain decimal.
 */
#include "fetch/host_rules.h"

#include <array>
#include <idn2.h>
#include <memory>
#include <vector>

namespace Torvane {

namespace {

// One part of a numeric IPv4 host: decimal, octal after a leading 0, hex after 0x.
std::optional<std::uint64_t> NumberPart(std::string_view part) {
    unsigned base = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        base = 16;
        part.remove_prefix(2);
        // A bare "0x" counts as zero.
        if (part.empty()) return 0;
    } else if (part.size() >= 2 && part[0] == '0') {
        base = 8;
        part.remove_prefix(1);
    }
    if (part.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : part) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        if (digit >= base) return std::nullopt;
        value = value * base + digit;
        // Checked after every digit, so the value stays within 32 bits and the uint64 arithmetic
        // cannot overflow.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return value;
}

// The dotted form of a host written as one to four numbers (the last one filling the
// bytes left, a trailing dot allowed); nothing when it is a name.
std::optional<std::string> NumericIpv4(std::string_view host) {
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t dot = host.find('.');
        parts.push_back(host.substr(0, dot));
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    // A trailing dot, as in "127.0.0.1.", leaves an empty last part, which is dropped. An empty
    // part anywhere else fails in NumberPart.
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::array<std::uint64_t, 4> values{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::optional<std::uint64_t> value = NumberPart(parts[i]);
        if (!value) return std::nullopt;
        values[i] = *value;
    }
    const std::size_t last = parts.size() - 1;
    std::uint64_t address = 0;
    for (std::size_t i = 0; i < last; ++i) {
        if (values[i] > 255) return std::nullopt;
        address |= values[i] << (8 * (3 - i));
    }
    // The last part fills the bytes that are left. For "127.1" the last part must be below 2^24,
    // and 127 << 24 | 1 gives 127.0.0.1. A single part must fit in 32 bits, so 2130706433 gives
    // 127.0.0.1.
    if (values[last] >= (std::uint64_t{1} << (8 * (4 - last)))) return std::nullopt;
    address |= values[last];
    return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xFF) + '.' +
           std::to_string((address >> 8) & 0xFF) + '.' + std::to_string(address & 0xFF);
}

struct Idn2Free {
    void operator()(char* p) const { idn2_free(p); }
};

} // namespace

std::string Quoted(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            constexpr std::string_view kHex = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return "'" + out + "'";
}

std::optional<std::int32_t> StrictPort(std::string_view text) {
    // Five digits at most keep the int32 sum below 100000, so it cannot overflow before the range
    // check.
    if (text.empty() || text.size() > 5) return std::nullopt;
    std::int32_t port = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

std::string WireHost(std::string_view host) {
    if (host.empty()) return {}; // the socket's own message says so
    bool ascii = true;
    for (const char c : host) {
        const auto byte = static_cast<unsigned char>(c);
        // Space (0x20) is refused along with the control bytes.
        if (byte <= 0x20 || byte == 0x7F)
            throw EUrlRefused("invalid host name " + Quoted(host) +
                              ": a control byte or space in it");
        ascii = ascii && byte < 0x80;
    }
    // The numeric test comes before the ASCII pass, so a spelling such as "0x7f.1" is rewritten
    // instead of being sent as a name.
    if (std::optional<std::string> address = NumericIpv4(host)) return std::move(*address);
    if (ascii) return std::string(host);
    const std::string name(host);
    char* out = nullptr;
    int rc = idn2_to_ascii_8z(name.c_str(), &out, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    if (rc == IDN2_DISALLOWED) {
        // out is cleared before the retry, so the pointer that is owned below is the retry's.
        out = nullptr;
        rc = idn2_to_ascii_8z(name.c_str(), &out, IDN2_NFC_INPUT | IDN2_TRANSITIONAL);
    }
    // Taking ownership before the check frees libidn2's buffer on the throwing path too.
    const std::unique_ptr<char, Idn2Free> owned(out);
    if (rc != IDN2_OK || out == nullptr)
        throw EUrlRefused("invalid host name " + Quoted(host) + ": " + idn2_strerror(rc));
    return std::string(out);
}

} // namespace Torvane
