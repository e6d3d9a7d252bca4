/*
 * Turns the command line into an Options value and holds the tool's usage text. Parse drives
 * getopt_long over the short and long option tables and hands each option's text to a small
 * helper. Each helper checks the text and either stores the result in Options or throws
 * UsageError, naming the option as the user wrote it. Some values are only recorded during the
 * loop and checked once every flag is known. The proxy is parsed last because --legacy changes how
 * its port is read, and clashing combinations are rejected after the loop. RemoteName is the one
 * helper outside the anonymous namespace.
 */
#include "tools/torvane_get_options.h"

#include "fetch/basic_auth.h"
#include "fetch/host_rules.h"
#include "fetch/page_text.h"
#include "fetch/torvane.h"
#include "fetch/write_out.h"
#include "platform/strtoint.h"
#include "url/url.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <getopt.h>
#include <iostream>
#include <iterator>
#include <limits>
#include <sstream>

namespace torvane_get {

// Parse never prints this text. -h only sets options.help and returns.
const std::string_view kUsage =
    R"(Usage: torvane-get [OPTION...] URL...
Fetch each URL (http:// or https://) over HTTP/1.0 and write the pages, one
after the other, to standard output. A text reply is decoded from its charset (a
byte order mark, the Content-Type header, a <meta> declaration, or the text
itself) and written in the locale's code (LC_ALL, LC_CTYPE, LANG: EUC-JP or
Shift_JIS when they name it, else UTF-8) with its line ends as they came, a
character that code lacks as U+3013; any other reply byte for byte, but not to a
terminal unless -o - asks for it.

  -o, --output FILE      write a page to FILE instead, as the server sent it
                         (unless --to, --from or --legacy converts it): a file
                         there is replaced only once the page has arrived in
                         full (through a temporary file renamed into place); a
                         device or FIFO is written into; each -o (and -O)
                         goes with the next URL in order
  -L, --location         follow redirections (301, 302, 303, 307, 308), at
                         most 10; Authorization and Cookie lines given with
                         -H go to the first host only
  -i, --include          write the reply's header block before the page, as
                         it arrived
  -I, --head             ask with HEAD and write the reply's header block only
  -v, --verbose          the request and the reply's header block on standard
                         error, after "> " and "< " (credentials hidden)
  -d, --data TEXT        send TEXT with POST as a form (Content-Type:
                         application/x-www-form-urlencoded, unless -H gives
                         one); @FILE sends the file's bytes, @- standard
                         input; several are joined with '&'; a redirection
                         other than 307 and 308 asks again with GET
  -u, --user NAME:PASSWORD  send them with Basic authentication, to the URL's
                         host only (never to another on -L); refused for an
                         http:// URL, where anyone on the way reads them,
                         unless --insecure-auth
      --insecure-auth    allow -u over http://
  -b, --cookie FILE      send the cookies of FILE (the Netscape cookie file
                         format curl and wget write) where they belong; a file
                         not there yet holds none
  -c, --cookie-jar FILE  write the cookies kept (from -b and the replies'
                         Set-Cookie lines) to FILE at the end
      --retry N          try a URL again up to N times after a failed or
                         silent connection, or a status of 408, 429, 500, 502,
                         503 or 504: waiting 1 s, then 2, 4, ...; or what the
                         server's Retry-After says, at most 60 s
  -w, --write-out FORMAT after each page, write FORMAT to standard output,
                         with %{http_code}, %{url_effective},
                         %{content_type}, %{charset}, %{size_download},
                         %{time_total}, %{num_redirects}, %% and \n, \t, \r
                         replaced
  -O, --remote-name      write to the file the URL's last segment names
                         (index.html for none) in the current directory
  -f, --fail             exit with 3 when the reply's status is 400 or more
  -x, --proxy HOST:PORT  fetch through this proxy (https through a CONNECT
                         tunnel); without it, http_proxy, https_proxy and
                         all_proxy name one, as for curl
      --noproxy LIST     hosts to reach without a proxy, besides no_proxy's
  -H, --header LINE      add a request header line (repeatable); a User-Agent
                         or Host line replaces the built-in one, and "Host:"
                         alone sends none
  -A, --user-agent TEXT  send "User-Agent: TEXT" instead of the built-in one
      --timeout SECONDS  seconds of silence allowed while connecting and while
                         receiving (default 120)
  -m, --max-time SECONDS the most the whole transfer may take, redirections
                         included (fractions allowed: 2.5)
      --cacert FILE      trust the certificates in FILE (PEM) as well as the
                         system's, for https:// URLs
  -k, --insecure         do not check the server's certificate (a warning says
                         so each time)
      --max-size BYTES   stop when the body, decoded from its content coding,
                         passes BYTES (suffixes K, M, G; 0 for no limit, the
                         default; --legacy and --text: the whole reply, at
                         most 2147483647)
      --utf8             the same as --to utf8
      --to CODE          write a text reply in CODE (utf8, sjis, euc, jis)
                         rather than the locale's code, to the file of -o too
      --from CODE        read the page as CODE (utf8, sjis, euc, jis), whatever
                         it is labelled; the output in the locale's code unless
                         --to names one
      --compressed       ask for a compressed body (gzip, deflate, br, zstd) and
                         decode it; --max-size holds the decoded body; written
                         as with --to, in the locale's code
      --raw              write the body exactly as received; binary output to
                         a terminal is refused unless -o - asks for it
      --text             write the page as text a person reads, in the
                         locale's code or the one --to names: an HTML page's
                         blocks, lists and tables without markup, its links
                         numbered and listed at the end; any other page as
                         its text
      --width N          with --text, wrap lines at N columns (default 80, 0
                         for no wrapping); wide characters take two
      --cjk-width        with --text, count East Asian ambiguous characters
                         (such as ○ ① ※) as two columns
      --no-links         with --text, no link numbers and no list of links
      --legacy           write what the window shows: Shift_JIS (UTF-8 with
                         --utf8), CR LF line ends, cut at a 0x00, "&#x...;"
                         for what Shift_JIS lacks; and read URLs and replies
                         as the window does: a port as its integer conversion
                         reads it, the Host line without the port,
                         completeness by the first line that mentions
                         Content-Length, any reply a page
      --status           end with "state=S received=N content-length=L
                         status=C charset=NAME charset-from=WHAT" on
                         standard error
  -q, -s, --quiet        no progress display on a terminal
  -h, --help             show this help
      --version          show the version
      --                 end of options

Options may come anywhere before "--", as --name=value, and short ones bundled
with their value attached (-sL, -Hname:value); a long name may be shortened to
any unique start.

Messages go to standard error, each after "torvane-get: " and the URL's host.

Examples: read a page in the terminal; save it as the server sent it; fetch
through a proxy; ask for it compressed and write its status after it:
  torvane-get https://www.example.com/ | less
  torvane-get -o page.html https://www.example.com/
  torvane-get -x proxy.example.com:8080 http://www.example.com/
  torvane-get --compressed -w '%{http_code}\n' https://www.example.com/

Exit status: 0 when every page arrived in full; else 2 if there was a usage
error, else 1 if one had an error, a timeout, a reply cut short or an empty one
(what arrived is still written, unless -o), else 3 with --fail for a status of
400 or more.
)";

namespace {

// Called only after the option loop, because a --legacy given after -x still decides how the port
// is read. For example, "proxy.example.com:8080" splits at its last colon into host
// "proxy.example.com" and port 8080.
void ParseProxy(const std::string& value, Options& options) {
    // The port follows the last ':', so that the host part may hold colons itself.
    const std::size_t colon = value.rfind(':');
    // An empty host would mean no proxy at all to the fetch unit.
    if (colon == std::string::npos || colon == 0)
        throw UsageError("invalid proxy '" + value + "': HOST:PORT expected");
    // Empty when the value ends in ':'. The strict branch rejects that; the legacy branch leaves
    // it to StrToInt.
    const std::string_view port = std::string_view(value).substr(colon + 1);
    // Built as a lambda so that both branches throw the same message.
    const auto notANumber = [&value] {
        return UsageError("invalid proxy '" + value + "': the port is not a number");
    };
    if (!options.legacy) {
        // Decimal digits alone: no sign, blank or hex prefix.
        if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos)
            throw notANumber();
        // A port that StrictPort refuses becomes 0, which the range check below turns into the
        // range error.
        options.proxyPort = Torvane::StrictPort(port).value_or(0);
    } else {
        // Legacy mode accepts whatever StrToInt converts. A conversion failure is rethrown as a
        // usage error naming the proxy.
        try {
            options.proxyPort = platform::StrToInt(port);
        } catch (const platform::EConvertError&) {
            throw notANumber();
        }
    }
    // Applies to both branches, so a legacy port such as 70000 is still refused.
    if (options.proxyPort < 1 || options.proxyPort > 65535)
        throw UsageError("invalid proxy '" + value + "': the port must be 1 to 65535");
    // The host and flag are stored only after the port has passed, so a throw leaves both unset.
    options.proxyHost = value.substr(0, colon);
    options.proxy = true;
}

// Lines accumulate as one CRLF-terminated block in the order given. -A and --compressed add theirs
// through here too, so -H "X-A: 1" -A foo gives "X-A: 1\r\nUser-Agent: foo\r\n".
void AddHeader(const std::string& line, Options& options) {
    // A line break would end the header block early or add lines of its own.
    if (line.empty() || line.find_first_of("\r\n") != std::string::npos)
        throw UsageError("invalid header line '" + line + "': one line of text expected");
    options.headers += line;
    options.headers += "\r\n";
}

// Starts at -1 so that text StrToInt cannot convert falls into the error below, while 0 (no
// wrapping) passes.
std::int32_t ParseWidth(const std::string& value) {
    std::int32_t columns = -1;
    try {
        columns = platform::StrToInt(value);
    } catch (const platform::EConvertError&) {
    }
    if (columns < 0)
        throw UsageError("invalid width '" + value +
                         "': a number of columns expected, 0 for no wrapping");
    return columns;
}

// Starts at 0 so that a failed conversion, zero and negative values all give the same error.
std::int32_t ParseTimeout(const std::string& value) {
    std::int32_t seconds = 0;
    try {
        seconds = platform::StrToInt(value);
    } catch (const platform::EConvertError&) {
    }
    if (seconds <= 0)
        throw UsageError("invalid timeout '" + value + "': a positive number of seconds expected");
    return seconds;
}

// Seconds with up to three decimals, as milliseconds for the timer.
int ParseMaxTime(const std::string& value) {
    // The result must fit an int of milliseconds, so seconds are capped at kMost / 1000 in the
    // message. The longest accepted value is "2147483.647".
    constexpr std::int64_t kMost = std::numeric_limits<int>::max();
    // find returns npos when there is no dot, and min folds that to value.size(), so "whole" is
    // then the entire text.
    const std::size_t dot = std::min(value.find('.'), value.size());
    const std::string whole = value.substr(0, dot);
    const std::string fraction = dot < value.size() ? value.substr(dot + 1) : "";
    const auto digits = [](const std::string& text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    std::int64_t ms = 0;
    // Up to 7 whole digits and 3 decimals, at least one digit in all, and a dot must have digits
    // after it. So "2." and "1.2.3" leave ms at 0 and are refused, while ".5" is accepted.
    if (whole.size() <= 7 && fraction.size() <= 3 && digits(whole) && digits(fraction) &&
        !(whole + fraction).empty() && (dot == value.size() || !fraction.empty()))
        ms = std::stoll("0" + whole) * 1000 + std::stoll((fraction + "000").substr(0, 3));
    // Catches both "0" and "0.000" (ms 0) and 7-digit values such as 9999999, whose 9999999000 ms
    // exceed kMost.
    if (ms <= 0 || ms > kMost)
        throw UsageError("invalid time '" + value +
                         "': a positive number of seconds expected, at most " +
                         std::to_string(kMost / 1000) + ", with at most three decimals");
    return static_cast<int>(ms);
}

std::int64_t ParseSize(const std::string& value) {
    const auto invalid = [&value] {
        return UsageError(
            "invalid size '" + value + "': a number of bytes expected, with K, M or G " +
            "after it if wanted, at most " + std::to_string(Torvane::kDefaultMaxPageSize));
    };
    // Counts leading digits. Whatever follows must be exactly one suffix letter in either case, or
    // nothing.
    std::size_t digits = 0;
    while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9')
        ++digits;
    const std::string suffix = value.substr(digits);
    int shift = 0;
    if (suffix == "K" || suffix == "k")
        shift = 10;
    else if (suffix == "M" || suffix == "m")
        shift = 20;
    else if (suffix == "G" || suffix == "g")
        shift = 30;
    else if (!suffix.empty())
        throw invalid();
    // More than ten digits can only be too many.
    if (digits == 0 || digits > 10) throw invalid();
    // The suffix multiplies by a power of two, so "64K" is 64 << 10 = 65536 and "1M" is 1048576.
    // "0" passes and returns 0.
    const std::int64_t bytes = std::stoll(value.substr(0, digits)) << shift;
    // The limit applies after the suffix, so a small number with G can still be refused.
    if (bytes > Torvane::kDefaultMaxPageSize) throw invalid();
    return bytes;
}

// Options without a short form.
enum LongOnly : int {
    // Numbering starts at 256 so that no long-only value equals the char value of a short letter,
    // ':' or '?' that getopt_long returns.
    kTimeout = 256,
    kCacert,
    kMaxSize,
    kUtf8,
    kText,
    kWidth,
    kCjkWidth,
    kNoLinks,
    kLegacy,
    kCompressed,
    kNoProxy,
    kRaw,
    kTo,
    kFrom,
    kStatus,
    kVersion,
    kInsecureAuth,
    kRetry,
};

// Each entry has a null flag, so getopt_long returns its val: a short letter or a LongOnly value.
// The all-zero entry ends the table as getopt_long requires.
constexpr option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"remote-name", no_argument, nullptr, 'O'},
    {"head", no_argument, nullptr, 'I'},
    {"verbose", no_argument, nullptr, 'v'},
    {"location", no_argument, nullptr, 'L'},
    {"include", no_argument, nullptr, 'i'},
    {"fail", no_argument, nullptr, 'f'},
    {"proxy", required_argument, nullptr, 'x'},
    {"header", required_argument, nullptr, 'H'},
    {"user-agent", required_argument, nullptr, 'A'},
    {"timeout", required_argument, nullptr, kTimeout},
    {"max-time", required_argument, nullptr, 'm'},
    {"cacert", required_argument, nullptr, kCacert},
    {"insecure", no_argument, nullptr, 'k'},
    {"max-size", required_argument, nullptr, kMaxSize},
    {"utf8", no_argument, nullptr, kUtf8},
    {"text", no_argument, nullptr, kText},
    {"width", required_argument, nullptr, kWidth},
    {"cjk-width", no_argument, nullptr, kCjkWidth},
    {"no-links", no_argument, nullptr, kNoLinks},
    {"legacy", no_argument, nullptr, kLegacy},
    {"noproxy", required_argument, nullptr, kNoProxy},
    {"compressed", no_argument, nullptr, kCompressed},
    {"raw", no_argument, nullptr, kRaw},
    {"to", required_argument, nullptr, kTo},
    {"from", required_argument, nullptr, kFrom},
    {"status", no_argument, nullptr, kStatus},
    {"write-out", required_argument, nullptr, 'w'},
    {"data", required_argument, nullptr, 'd'},
    {"user", required_argument, nullptr, 'u'},
    {"insecure-auth", no_argument, nullptr, kInsecureAuth},
    {"retry", required_argument, nullptr, kRetry},
    {"cookie", required_argument, nullptr, 'b'},
    {"cookie-jar", required_argument, nullptr, 'c'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};
// The leading ':' makes getopt_long return ':' rather than '?' for a missing argument. A letter
// followed by ':' takes a value. -s has no long name and acts like -q.
constexpr char kShortOptions[] = ":o:OIvLifx:H:A:m:kqshw:d:u:b:c:";

} // namespace

std::string RemoteName(const std::string& url) {
    const std::string path = Torvane::SplitUrl(url).path;
    std::string name = path.substr(path.rfind('/') + 1);
    if (name.empty()) name = "index.html";
    // The leading-dot test refuses "." and ".." as well as hidden names. A backslash is refused
    // too.
    if (name.starts_with('.') || name.find('\\') != std::string::npos)
        throw UsageError("-O: the URL's name '" + name +
                         "' is no file name to write to; -o FILE names one");
    return name;
}

namespace {

// -d @FILE: the file's bytes, as they are ("-" for standard input).
std::string DataFile(const std::string& option, const std::string& path) {
    // Reads standard input by default; the file stream is opened, and used instead, only for a
    // real path.
    std::ifstream file;
    std::istream* in = &std::cin;
    if (path != "-") {
        file.open(path, std::ios::binary);
        in = &file;
    }
    // "-d @" leaves an empty path, which is refused here together with a file that failed to open.
    if (path.empty() || !*in)
        throw UsageError("cannot read '" + path + "' for " + option + ": " + std::strerror(errno));
    std::ostringstream bytes;
    // Copies the whole stream unchanged, so a binary file or one with line breaks is sent as it
    // is. An empty file gives an empty part.
    bytes << in->rdbuf();
    // Checked after the copy, to catch a read error partway through the stream.
    if (in->bad()) throw UsageError("cannot read '" + path + "' for " + option);
    return std::move(bytes).str();
}

std::string ParseUser(const std::string& option, const std::string& value) {
    // Splits at the first colon, so "name:pa:ss" has password "pa:ss". A name cannot hold a colon,
    // an empty name is refused and an empty password ("name:") is accepted.
    const std::size_t colon = value.find(':');
    if (colon == std::string::npos || colon == 0)
        throw UsageError("invalid " + option + " '" + value + "': NAME:PASSWORD expected");
    // Only the string BasicAuthorization builds is kept, and a later -u replaces an earlier one.
    return Torvane::BasicAuthorization(value.substr(0, colon), value.substr(colon + 1));
}

// One to four digits only, so stoi cannot throw or overflow and the result is 0 to 9999. Anything
// else keeps -1 and is refused.
int ParseRetries(const std::string& value) {
    std::int32_t retries = -1;
    if (!value.empty() && value.size() <= 4 &&
        value.find_first_not_of("0123456789") == std::string::npos)
        retries = std::stoi(value);
    if (retries < 0)
        throw UsageError("invalid retry count '" + value + "': a number from 0 to 9999 expected");
    return retries;
}

// Refuses an empty value such as --cookie= before it is stored.
std::string FileArgument(const std::string& option, const std::string& value) {
    if (value.empty()) throw UsageError("option '" + option + "' requires a file");
    return value;
}

// CodeNamed decides which names are known, and an empty result means the name is not one of them.
int Code(const std::string& option, const std::string& name) {
    if (const std::optional<int> code = Torvane::CodeNamed(name)) return *code;
    throw UsageError("invalid code '" + name + "' for " + option +
                     ": utf8, sjis, euc or jis expected");
}

// The option getopt_long stopped at: a long one as written (without "=value"), a short
// one by its letter, which may stand inside a bundle.
std::string Offending(const std::string& word, int letter) {
    // "--head=1" gives "--head". An unknown or ambiguous abbreviation is reported as typed, up to
    // any '='.
    if (word.starts_with("--")) return word.substr(0, word.find('='));
    // Within a bundle such as "-sZ", optopt holds the letter at fault, so the message names "-Z"
    // rather than the whole word.
    return std::string("-") + static_cast<char>(letter);
}

} // namespace

Options Parse(int argc, char** argv) {
    Options options;
    // Keeps getopt_long quiet so that every error reaches the user as a UsageError. Scanning
    // starts at argv[1] because getopt keeps its position in globals.
    opterr = 0;
    optind = 1;
    while (true) {
        // getopt_long fills index only for a long option, so -1 marks a short one.
        int index = -1;
        const int c = getopt_long(argc, argv, kShortOptions, kLongOptions, &index);
        if (c == -1) break;
        // The option as the user wrote it, for messages.
        const std::string arg = index >= 0 ? std::string("--") + kLongOptions[index].name
                                           : std::string("-") + static_cast<char>(c);
        switch (c) {
        // Returns at once, before the checks after the loop, so -h and --version need no URL and
        // any later options go unread.
        case 'h': options.help = true; return options;
        case kVersion: options.version = true; return options;
        // Only the text is kept here; ParseProxy reads it after the loop.
        case 'x': options.proxyText = optarg; break;
        case 'H': AddHeader(optarg, options); break;
        case 'A': AddHeader(std::string("User-Agent: ") + optarg, options); break;
        case kTimeout: options.timeout = ParseTimeout(optarg); break;
        case 'm': options.maxTimeMs = ParseMaxTime(optarg); break;
        case 'o':
            if (*optarg == '\0') throw UsageError("option '" + arg + "' requires a file");
            // Outputs stay in command-line order, since the check after the loop compares their
            // count with the URLs. -O stores no name here.
            options.outputs.push_back({false, optarg});
            break;
        case 'O': options.outputs.push_back({true, {}}); break;
        case 'I': options.head = true; break;
        case 'v': options.verbose = true; break;
        case 'L': options.follow = true; break;
        case 'i': options.include = true; break;
        case 'f': options.failOnError = true; break;
        case kCacert:
            options.caFile = optarg;
            if (options.caFile.empty()) throw UsageError("option '" + arg + "' requires a file");
            break;
        case 'k': options.insecure = true; break;
        case kMaxSize: options.maxSize = ParseSize(optarg); break;
        case kUtf8: options.utf8 = true; break;
        case kText: options.text = true; break;
        case kWidth: options.textOptions.width = ParseWidth(optarg); break;
        case kCjkWidth: options.textOptions.cjkWidth = true; break;
        case kNoLinks: options.textOptions.links = false; break;
        case kLegacy: options.legacy = true; break;
        case kNoProxy: options.noProxy = optarg; break;
        case kCompressed:
            options.compressed = true;
            // The fixed Accept-Encoding line goes into the same header block as the -H lines.
            AddHeader("Accept-Encoding: gzip, deflate, br, zstd", options);
            break;
        case kRaw: options.raw = true; break;
        case kTo: options.to = Code(arg, optarg); break;
        case kFrom: options.from = Code(arg, optarg); break;
        case kStatus: options.status = true; break;
        case 'w':
            // The format is checked now, so a bad -w fails before any fetch. A later -w replaces
            // an earlier one.
            if (const std::optional<std::string> problem = Torvane::WriteOutProblem(optarg))
                throw UsageError("invalid " + arg + " format: " + *problem);
            options.writeOut = optarg;
            break;
        case 'd': {
            // Several are joined with '&', as the fields of one form.
            const std::string part = *optarg == '@' ? DataFile(arg, optarg + 1) : optarg;
            // data is empty until the first -d, so no leading '&' appears: -d a=1 -d @f, with f
            // holding "b=2", gives "a=1&b=2". Even -d "" sets data and so counts as -d below.
            options.data = options.data ? *options.data + "&" + part : part;
            break;
        }
        case 'u': options.authorization = ParseUser(arg, optarg); break;
        case kInsecureAuth: options.insecureAuth = true; break;
        case kRetry: options.retries = ParseRetries(optarg); break;
        case 'b': options.cookieFile = FileArgument(arg, optarg); break;
        case 'c': options.cookieJar = FileArgument(arg, optarg); break;
        case 'q':
        case 's': options.quiet = true; break;
        // Only a missing argument arrives as ':', because of the leading ':' in kShortOptions.
        case ':':
            throw UsageError("option '" + Offending(argv[optind - 1], optopt) +
                             "' requires an argument");
        default: {
            // getopt_long has already moved past the offending word, so it is the one before
            // optind.
            const std::string word = argv[optind - 1];
            const std::string name = Offending(word, optopt);
            // Only a listed name written in full counts as known. So "--head=1" is reported as
            // taking no argument, while "--hea=1", or "--co" (which starts compressed, cookie and
            // cookie-jar), is reported as unknown.
            const bool known =
                std::any_of(std::begin(kLongOptions), std::end(kLongOptions), [&](const option& o) {
                    return o.name != nullptr && "--" + std::string(o.name) == name;
                });
            if (known && word.find('=') != std::string::npos)
                throw UsageError("option '" + name + "' takes no argument");
            throw UsageError("unknown option '" + name + "'");
        }
        }
    }
    // These clashes are checked only after the loop, so they hold whatever order the options came
    // in.
    if (options.data && options.head)
        throw UsageError("-d sends its data with POST, -I asks with HEAD: one expected");
    if (options.compressed && (options.legacy || options.text || options.raw))
        throw UsageError("--compressed decodes what it writes: --legacy, --text and --raw do "
                         "not go with it");
    if (options.text && (options.raw || options.from))
        throw UsageError("--text writes text of its own: --raw and --from do not go with it");
    // --utf8 is --to utf8; --legacy writes HttpGet's UTF-8 result for either.
    if (options.to == kanjicode::jcUtf8 && options.legacy) {
        options.utf8 = true;
        options.to.reset();
    }
    // Without --legacy, --utf8 overrides any --to, so "--utf8 --to sjis" writes UTF-8.
    if (options.utf8 && !options.legacy) options.to = kanjicode::jcUtf8;
    if (options.legacy && (options.raw || options.to || options.from))
        throw UsageError("--legacy writes what the window shows: --raw, --from and a --to "
                         "other than utf8 do not go with it");
    // With GNU getopt_long's default reordering, every word that is not an option has been moved
    // to optind and beyond, so URLs may stand before options.
    options.urls.assign(argv + optind, argv + argc);
    // Only now is options.legacy final, which decides how ParseProxy reads the port.
    if (options.proxyText) ParseProxy(*options.proxyText, options);
    if (options.urls.empty()) throw UsageError("missing URL");
    // Fewer outputs than URLs is allowed; more is refused, since each output goes with one URL.
    if (options.outputs.size() > options.urls.size())
        throw UsageError("-o and -O name " + std::to_string(options.outputs.size()) +
                         " outputs for " + std::to_string(options.urls.size()) +
                         (options.urls.size() == 1 ? " URL" : " URLs") +
                         ": one for each URL at most");
    return options;
}

} // namespace torvane_get
