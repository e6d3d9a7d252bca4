// torvane-get's --retry: which ends of a fetch are tried again, and how long to wait
// before each new try.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace Torvane {

// Whether a fetch that ended so is worth another try: no connection (failed or timed
// out), a timeout later on, or a status that says to come back (408, 429, 500, 502, 503,
// 504).
bool Retryable(bool connectFailedOrTimedOut, int status);

// The most a server's Retry-After is waited for, in seconds.
inline constexpr std::int64_t kMostRetryAfter = 60;

// The milliseconds to wait before retry number `retry` (1 for the first): the server's
// Retry-After when it gave one (delta seconds, or an HTTP date against now, seconds since
// the epoch), at most kMostRetryAfter; otherwise baseMs doubled for each retry before
// (1 s, 2 s, 4 s, ... by default), at most 10 minutes.
std::int64_t RetryWaitMs(int retry, std::optional<std::string_view> retryAfter, std::int64_t now,
                         std::int64_t baseMs = 1000);

// An HTTP date (IMF-fixdate, RFC 850 or asctime form) as seconds since the epoch; nothing
// for text that is none.
std::optional<std::int64_t> HttpDate(std::string_view text);

} // namespace Torvane
