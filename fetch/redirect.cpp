/*
 * Follows a reply's redirections one HttpGet at a time. After each fetch, the status and Location
 * of the reply give the next URL. That URL is judged against the step limit, the http and https
 * schemes, and the canonical URLs already fetched, then by the caller's before hook and
 * CheckedTarget. Only then is it fetched, with Authorization and Cookie lines dropped once the
 * origin changes. Because before runs while the next URL is judged, the prepared flag keeps it
 * from running a second time at the top of the loop.
 */
#include "fetch/redirect.h"

#include "fetch/ascii.h"
#include "fetch/host_rules.h"
#include "fetch/torvane.h"
#include "url/url.h"

#include <algorithm>
#include <optional>

namespace Torvane {

namespace {

// The URL without its fragment, the scheme in lower case: the form redirections are
// compared in.
std::string Canonical(const std::string& url) {
    return ResolveUrl(url, "");
}

// Scheme and authority must both match; the authority is compared as text in any case, so the
// host, and whatever else SplitUrl puts in the authority, decides.
bool SameOrigin(const std::string& a, const std::string& b) {
    const UrlParts one = SplitUrl(a), two = SplitUrl(b);
    return one.scheme == two.scheme && LowerAscii(one.authority) == LowerAscii(two.authority);
}

// Where the reply just received redirects to, when it does.
std::optional<std::string> RedirectionFrom(const std::string& url) {
    // GetStatusCode and GetHeaderField read the unit's last reply, so this must run right after
    // that HttpGet and before any other fetch.
    const std::int32_t status = GetStatusCode();
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return std::nullopt;
    const std::optional<std::string> location = GetHeaderField("Location");
    // An empty Location counts as no redirection, so that reply is the page.
    if (!location || location->empty()) return std::nullopt;
    // A relative Location is resolved against the URL that gave the reply.
    return ResolveUrl(url, *location);
}

} // namespace

std::string WithoutCredentials(const std::string& headers) {
    std::string kept;
    std::size_t from = 0;
    while (from < headers.size()) {
        const std::size_t cr = headers.find("\r\n", from);
        const std::size_t end = cr == std::string::npos ? headers.size() : cr + 2;
        const std::string line = headers.substr(from, end - from);
        const std::string name = LowerAscii(line.substr(0, line.find(':')));
        if (name != "authorization" && name != "cookie") kept += line;
        from = end;
    }
    return kept;
}

RedirectResult FetchFollowing(const std::string& url, const std::string& headers,
                              const RedirectPolicy& policy, const BeforeFetch& before,
                              const AfterFetch& after) {
    RedirectResult result{{}, url};
    std::string sent = headers;
    std::vector<std::string> visited{Canonical(url)};
    bool prepared = false; // before ran for the next fetch already, to judge its URL
    while (true) {
        // before may refuse even the first fetch; the result then has an empty page and the first
        // URL.
        if (!prepared && !before(result.url, sent)) return result;
        prepared = false;
        result.page.clear();
        result.page = HttpGet(result.url);
        // A false from after, following turned off, or a fetch that did not reach fsDone ends the
        // chain with that reply as the page and no problem.
        if (!after() || !policy.follow || GetFetchState() != fsDone) return result;
        const std::optional<std::string> next = RedirectionFrom(result.url);
        if (!next) return result;
        // With most 10, ten redirections are followed and the eleventh becomes the problem.
        if (result.redirections == policy.most) {
            result.problem = "more than " + std::to_string(policy.most) + " redirections";
        } else if (!next->starts_with("http://") && !next->starts_with("https://")) {
            result.problem = "redirected to " + Quoted(*next) + ", which is no http or https URL";
        } else if (std::find(visited.begin(), visited.end(), Canonical(*next)) != visited.end()) {
            result.problem = "redirection loop: " + Quoted(*next) + " was fetched already";
        } else {
            // Judged with the settings the next fetch would have, before any of it is sent.
            const std::string nextHeaders =
                SameOrigin(result.url, *next) ? sent : WithoutCredentials(sent);
            // Whatever before or CheckedTarget raises becomes the refusal. A false from before
            // ends the chain with no problem, keeping the last page.
            try {
                if (!before(*next, nextHeaders)) return result;
                CheckedTarget(*next);
            } catch (const std::exception& e) {
                result.problem = "redirected to " + Quoted(*next) + ", which is refused";
                result.refusal = e.what();
            }
            if (result.problem.empty()) {
                sent = nextHeaders;
                visited.push_back(Canonical(*next));
                result.url = *next;
                ++result.redirections;
                // before has already run for result.url with these headers, so the top of the loop
                // skips it once.
                prepared = true;
                continue;
            }
        }
        // With a problem, result keeps the previous reply's page and URL.
        return result;
    }
}

} // namespace Torvane
