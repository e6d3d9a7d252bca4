/*
 * Decides which fetch failures are retried and how long to wait. The server's Retry-After wins,
 * given in seconds or as an HTTP date; otherwise the wait doubles from a base, up to ten minutes.
 */
#include "fetch/retry_policy.h"

#include <algorithm>
#include <ctime>
#include <string>

namespace Torvane {

bool Retryable(bool connectFailedOrTimedOut, int status) {
    if (connectFailedOrTimedOut) return true;
    return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 ||
           status == 504;
}

std::optional<std::int64_t> HttpDate(std::string_view text) {
    const std::string value(text);
    for (const char* form : {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT",
                             "%a, %d-%b-%Y %H:%M:%S GMT", "%a %b %d %H:%M:%S %Y"}) {
        std::tm parts{};
        const char* end = ::strptime(value.c_str(), form, &parts);
        if (end != nullptr && *end == '\0') return static_cast<std::int64_t>(::timegm(&parts));
    }
    return std::nullopt;
}

std::int64_t RetryWaitMs(int retry, std::optional<std::string_view> retryAfter, std::int64_t now,
                         std::int64_t baseMs) {
    if (retryAfter) {
        std::string_view value = *retryAfter;
        std::optional<std::int64_t> seconds;
        // At most nine digits, so stoll cannot overflow and the product with 1000 stays in range.
        // Longer text goes to HttpDate and, failing there, to the doubling.
        if (!value.empty() && value.size() <= 9 &&
            std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
            seconds = std::stoll(std::string(value));
        else if (const std::optional<std::int64_t> date = HttpDate(value))
            seconds = std::max<std::int64_t>(0, *date - now);
        if (seconds) return std::min(*seconds, kMostRetryAfter) * 1000;
    }
    constexpr std::int64_t kMostWaitMs = 600'000;
    std::int64_t wait = std::max<std::int64_t>(baseMs, 0);
    // With base 1000 and retry 3 the wait doubles twice, 1000, 2000, 4000. It stops once it
    // reaches the cap, so it cannot overflow. A retry of 1 or less gives baseMs, and a negative
    // base gives 0.
    for (int k = 1; k < retry && wait < kMostWaitMs; ++k)
        wait *= 2;
    return std::min(wait, kMostWaitMs);
}

} // namespace Torvane
