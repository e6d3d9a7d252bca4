/*
 * Builds the value of a Basic credential by joining the user and password with a colon and
 * Base64-encoding the result. The local encoder reads three bytes at a time into 24 bits, writes
 * four alphabet characters, and pads with '=' where the input runs out.
 */
#include "fetch/basic_auth.h"

#include <cstdint>

namespace Torvane {

namespace {

std::string Base64(std::string_view bytes) {
    constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    const auto byte = [&bytes](std::size_t i) -> std::uint32_t {
        return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u;
    };
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Bytes past the end read as zero, so a short last group still fills all 24 bits.
        const std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        // With one byte left, both last places are '='; with two bytes left, only the last one is.
        // For example, the 4 bytes "ab:c" give a second group at i=3 that ends in "==".
        out += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
    }
    return out;
}

} // namespace

std::string BasicAuthorization(std::string_view user, std::string_view password) {
    std::string credentials(user);
    credentials += ':';
    credentials += password;
    return "Basic " + Base64(credentials);
}

} // namespace Torvane
