// Following redirections above HttpGet, which makes one request: torvane-get's -L and
// the window follow them through this one policy.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Torvane {

struct RedirectPolicy {
    bool follow = false; // false: a redirection is a page like any other
    int most = 10;       // redirections followed; one more is a problem
};

struct RedirectResult {
    std::string page;      // the last reply's body, as HttpGet returned it
    std::string url;       // the URL that gave it
    std::string problem{}; // why a redirection was not followed; empty when none was refused
    std::string refusal{}; // with a problem, the unit's own message for it (Shift_JIS), if any
    int redirections = 0;  // redirections followed
};

// What a fetch is asked with: the URL and the extra header lines for it.
using BeforeFetch = std::function<bool(const std::string& url, const std::string& headers)>;
// After each fetch; false ends the chain there (an error was shown).
using AfterFetch = std::function<bool()>;

// Fetches url with HttpGet and, by policy, where its redirections (301, 302, 303, 307,
// 308 with a Location) lead. before sets up the unit for each fetch, since HttpGet
// resets its settings after every one, and returns false to end the chain without it.
// The Authorization and Cookie lines of headers go only to url's scheme, host and port.
// A redirection to a URL fetched already, one past the most, one that is no http or
// https URL, or one HttpGet would refuse ends the chain with a problem, and the last
// reply's body is kept. What HttpGet raises for url itself, before any transfer, passes
// through.
RedirectResult FetchFollowing(const std::string& url, const std::string& headers,
                              const RedirectPolicy& policy, const BeforeFetch& before,
                              const AfterFetch& after);

// The header lines (each ending in CR LF) without those that carry the user's
// credentials.
std::string WithoutCredentials(const std::string& headers);

} // namespace Torvane
