// torvane-get's command line: the options, each checked as it is read, and the help.
#pragma once

#include "html/plain_text.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace torvane_get {

// A command line the program cannot run: the message names the bad argument.
class UsageError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

extern const std::string_view kUsage;

// Where one URL's page goes: standard output, a file (-o), or the file its URL names (-O).
struct OutputChoice {
    bool remoteName = false;
    std::string path; // with remoteName, made from the URL; empty: standard output
};

struct Options {
    bool help = false;
    bool version = false;
    std::vector<std::string> urls;
    std::vector<OutputChoice> outputs; // -o and -O in order, the first for the first URL
    std::string url;                   // the URL being fetched
    bool proxy = false;
    std::string proxyHost;
    std::int32_t proxyPort = 0;
    std::string headers; // each line followed by CR LF
    std::int32_t timeout = 120;
    int maxTimeMs = 0;  // 0: no limit on a URL's transfer
    std::string output; // the URL's output; empty: standard output
    bool follow = false;
    bool include = false;
    bool failOnError = false;
    std::int64_t maxSize = 0; // 0: the unit's default
    std::string caFile;
    bool insecure = false;
    bool utf8 = false;
    bool text = false;
    html::TextOptions textOptions;
    bool status = false;
    bool quiet = false;
    bool legacy = false;                   // the window's reading of URLs and replies
    bool raw = false;                      // the body as received, whatever its type
    std::optional<int> to;                 // the output code; with from alone, the locale's
    std::optional<int> from;               // the page's code, over every label and guess
    std::optional<std::string> proxyText;  // -x as given, read once --legacy is known
    std::string noProxy;                   // --noproxy, added to no_proxy
    bool compressed = false;               // --compressed: asks for and decodes compressed bodies
    bool head = false;                     // -I: HEAD, the header block only
    bool verbose = false;                  // -v: the request and reply headers on standard error
    std::optional<std::string> writeOut;   // -w: the format written after each page
    std::optional<std::string> data;       // -d: the body of a POST
    std::string authorization;             // -u: the Authorization line's value
    bool insecureAuth = false;             // --insecure-auth: -u over http:// too
    int retries = 0;                       // --retry
    std::optional<std::string> cookieFile; // -b
    std::optional<std::string> cookieJar;  // -c
};

// GNU option syntax: options anywhere before "--", "--name=value", short ones bundled
// ("-sL") and with their values attached ("-Hx: y"). Raises UsageError.
Options Parse(int argc, char** argv);

// -O's file for url: the last segment of its path, index.html for none, in the current
// directory; raises UsageError for a hidden name or one that leads elsewhere.
std::string RemoteName(const std::string& url);

} // namespace torvane_get
