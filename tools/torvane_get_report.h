// torvane-get's messages on standard error, in UTF-8: each starts with the program's
// name and, while a URL is fetched, its host, so that a script fetching several can
// tell which one failed.
#pragma once

#include <string>
#include <string_view>

namespace torvane_get {

// The host the next messages name; empty for none (usage errors, and --legacy, whose
// messages stay the window's).
void SetMessageHost(std::string host);

// The host part of url as messages name it: without user, port and path, an IPv6
// address in its brackets; the URL itself when it has no host.
std::string MessageHost(const std::string& url);

// "torvane-get: HOST: message" and a line end.
void Report(std::string_view message);

} // namespace torvane_get
