#include "tools/torvane_get_report.h"

#include "base/descriptors.h"
#include "fetch/host_rules.h"
#include "url/url.h"

#include <algorithm>
#include <unistd.h>
#include <utility>

namespace torvane_get {

namespace {

std::string messageHost;

} // namespace

void SetMessageHost(std::string host) {
    messageHost = std::move(host);
}

std::string MessageHost(const std::string& url) {
    std::string host = Torvane::SplitUrl(url).authority;
    host.erase(0, host.rfind('@') + 1);
    // The port follows the host's first ':', or the ']' of an IPv6 address.
    host.erase(std::min(host.find(':', host.starts_with('[') ? host.find(']') : 0), host.size()));
    if (host.empty()) host = url;
    // Shown as Quoted shows it, but for the quotes: a control byte cannot redraw the line.
    const std::string quoted = Torvane::Quoted(host);
    return quoted.substr(1, quoted.size() - 2);
}

void Report(std::string_view message) {
    std::string line = "torvane-get: ";
    if (!messageHost.empty()) line.append(messageHost).append(": ");
    line.append(message).append("\n");
    base::WriteAll(STDERR_FILENO, line);
}

} // namespace torvane_get
