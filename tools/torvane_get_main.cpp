// torvane-get: fetches one page with the fetch unit, as the window does, and writes it
// to standard output. Error messages go to standard error as UTF-8, and so does the
// progress display when standard error is a terminal.
#include "base/descriptors.h"
#include "base/output_file.h"
#include "fetch/ascii.h"
#include "fetch/content_decoder.h"
#include "fetch/content_length.h"
#include "fetch/host_rules.h"
#include "fetch/page_text.h"
#include "fetch/proxy_env.h"
#include "fetch/redirect.h"
#include "fetch/torvane.h"
#include "html/document.h"
#include "html/plain_text.h"
#include "platform/application.h"
#include "platform/exceptions.h"
#include "platform/sjis.h"
#include "platform/strtoint.h"
#include "platform/timer.h"
#include "url/url.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <getopt.h>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kUsage =
    R"(Usage: torvane-get [OPTION...] URL
Fetch URL (http:// or https://) over HTTP/1.0 and write the page to standard
output. A text reply is decoded from its charset (a byte order mark, the
Content-Type header, a <meta> declaration, or the text itself) and written in the
locale's code (LC_ALL, LC_CTYPE, LANG: EUC-JP or Shift_JIS when they name it, else
UTF-8) with its line ends as they came, a character that code lacks as U+3013; any
other reply byte for byte, but not to a terminal unless -o - asks for it.

  -o, --output FILE      write the page to FILE instead, as the server sent it
                         (unless --to, --from or --legacy converts it): a file
                         there is replaced only once the page has arrived in
                         full (through a temporary file renamed into place); a
                         device or FIFO is written into
  -L, --location         follow redirections (301, 302, 303, 307, 308), at
                         most 10; Authorization and Cookie lines given with
                         -H go to the first host only
  -i, --include          write the reply's header block before the page, as
                         it arrived
  -I, --head             ask with HEAD and write the reply's header block only
  -v, --verbose          the request and the reply's header block on standard
                         error, after "> " and "< " (credentials hidden)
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
      --max-size BYTES   stop when the reply passes BYTES (suffixes K, M, G;
                         0 or by default 2147483647, the most there is)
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

Exit status: 0 when the page arrived in full, 1 on an error, a timeout, a
reply cut short or an empty one (what arrived is still written, unless -o), 2
on a usage error, 3 with --fail for a status of 400 or more.
)";

class UsageError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

using base::WriteAll;

struct Options {
    bool help = false;
    bool version = false;
    std::string url;
    bool proxy = false;
    std::string proxyHost;
    std::int32_t proxyPort = 0;
    std::string headers; // each line followed by CR LF
    std::int32_t timeout = 120;
    int maxTimeMs = 0;  // 0: no limit on the whole transfer
    std::string output; // empty: standard output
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
    bool legacy = false;                  // the window's reading of URLs and replies
    bool raw = false;                     // the body as received, whatever its type
    std::optional<int> to;                // the output code; with from alone, the locale's
    std::optional<int> from;              // the page's code, over every label and guess
    std::optional<std::string> proxyText; // -x as given, read once --legacy is known
    std::string noProxy;                  // --noproxy, added to no_proxy
    bool compressed = false;              // --compressed: asks for and decodes compressed bodies
    bool head = false;                    // -I: HEAD, the header block only
    bool verbose = false;                 // -v: the request and reply headers on standard error
    bool remoteName = false;              // -O: the output file named by the URL
};

void ParseProxy(const std::string& value, Options& options) {
    // The port follows the last ':', so that the host part may hold colons itself.
    const std::size_t colon = value.rfind(':');
    // An empty host would mean no proxy at all to the fetch unit.
    if (colon == std::string::npos || colon == 0)
        throw UsageError("invalid proxy '" + value + "': HOST:PORT expected");
    const std::string_view port = std::string_view(value).substr(colon + 1);
    const auto notANumber = [&value] {
        return UsageError("invalid proxy '" + value + "': the port is not a number");
    };
    if (!options.legacy) {
        // Decimal digits alone: no sign, blank or hex prefix.
        if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos)
            throw notANumber();
        options.proxyPort = Torvane::StrictPort(port).value_or(0);
    } else {
        try {
            options.proxyPort = platform::StrToInt(port);
        } catch (const platform::EConvertError&) {
            throw notANumber();
        }
    }
    if (options.proxyPort < 1 || options.proxyPort > 65535)
        throw UsageError("invalid proxy '" + value + "': the port must be 1 to 65535");
    options.proxyHost = value.substr(0, colon);
    options.proxy = true;
}

void AddHeader(const std::string& line, Options& options) {
    // A line break would end the header block early or add lines of its own.
    if (line.empty() || line.find_first_of("\r\n") != std::string::npos)
        throw UsageError("invalid header line '" + line + "': one line of text expected");
    options.headers += line;
    options.headers += "\r\n";
}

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
    constexpr std::int64_t kMost = std::numeric_limits<int>::max();
    const std::size_t dot = std::min(value.find('.'), value.size());
    const std::string whole = value.substr(0, dot);
    const std::string fraction = dot < value.size() ? value.substr(dot + 1) : "";
    const auto digits = [](const std::string& text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    std::int64_t ms = 0;
    if (whole.size() <= 7 && fraction.size() <= 3 && digits(whole) && digits(fraction) &&
        !(whole + fraction).empty() && (dot == value.size() || !fraction.empty()))
        ms = std::stoll("0" + whole) * 1000 + std::stoll((fraction + "000").substr(0, 3));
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
    const std::int64_t bytes = std::stoll(value.substr(0, digits)) << shift;
    if (bytes > Torvane::kDefaultMaxPageSize) throw invalid();
    return bytes;
}

// Options without a short form.
enum LongOnly : int {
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
};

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
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};
constexpr char kShortOptions[] = ":o:OIvLifx:H:A:m:kqsh";

// -O's file: the last segment of the URL's path, index.html for none, in the current
// directory; never a hidden name or one that leads elsewhere.
std::string RemoteName(const std::string& url) {
    const std::string path = Torvane::SplitUrl(url).path;
    std::string name = path.substr(path.rfind('/') + 1);
    if (name.empty()) name = "index.html";
    if (name.starts_with('.') || name.find('\\') != std::string::npos)
        throw UsageError("-O: the URL's name '" + name +
                         "' is no file name to write to; -o FILE names one");
    return name;
}

int Code(const std::string& option, const std::string& name) {
    if (const std::optional<int> code = Torvane::CodeNamed(name)) return *code;
    throw UsageError("invalid code '" + name + "' for " + option +
                     ": utf8, sjis, euc or jis expected");
}

// The option getopt_long stopped at: a long one as written (without "=value"), a short
// one by its letter, which may stand inside a bundle.
std::string Offending(const std::string& word, int letter) {
    if (word.starts_with("--")) return word.substr(0, word.find('='));
    return std::string("-") + static_cast<char>(letter);
}

// GNU option syntax: options anywhere before "--", "--name=value", short ones bundled
// ("-sL") and with their values attached ("-Hx: y").
Options Parse(int argc, char** argv) {
    Options options;
    opterr = 0;
    optind = 1;
    while (true) {
        int index = -1;
        const int c = getopt_long(argc, argv, kShortOptions, kLongOptions, &index);
        if (c == -1) break;
        // The option as the user wrote it, for messages.
        const std::string arg = index >= 0 ? std::string("--") + kLongOptions[index].name
                                           : std::string("-") + static_cast<char>(c);
        switch (c) {
        case 'h': options.help = true; return options;
        case kVersion: options.version = true; return options;
        case 'x': options.proxyText = optarg; break;
        case 'H': AddHeader(optarg, options); break;
        case 'A': AddHeader(std::string("User-Agent: ") + optarg, options); break;
        case kTimeout: options.timeout = ParseTimeout(optarg); break;
        case 'm': options.maxTimeMs = ParseMaxTime(optarg); break;
        case 'o':
            options.output = optarg;
            if (options.output.empty()) throw UsageError("option '" + arg + "' requires a file");
            break;
        case 'O': options.remoteName = true; break;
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
            AddHeader("Accept-Encoding: gzip, deflate, br, zstd", options);
            break;
        case kRaw: options.raw = true; break;
        case kTo: options.to = Code(arg, optarg); break;
        case kFrom: options.from = Code(arg, optarg); break;
        case kStatus: options.status = true; break;
        case 'q':
        case 's': options.quiet = true; break;
        case ':':
            throw UsageError("option '" + Offending(argv[optind - 1], optopt) +
                             "' requires an argument");
        default: {
            const std::string word = argv[optind - 1];
            const std::string name = Offending(word, optopt);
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
    if (options.utf8 && !options.legacy) options.to = kanjicode::jcUtf8;
    if (options.legacy && (options.raw || options.to || options.from))
        throw UsageError("--legacy writes what the window shows: --raw, --from and a --to "
                         "other than utf8 do not go with it");
    std::vector<std::string> urls(argv + optind, argv + argc);
    if (options.proxyText) ParseProxy(*options.proxyText, options);
    if (urls.empty()) throw UsageError("missing URL");
    if (urls.size() > 1) throw UsageError("extra operand '" + urls[1] + "': one URL expected");
    options.url = urls.front();
    if (options.remoteName) {
        if (!options.output.empty()) throw UsageError("-o and -O name two outputs: one expected");
        options.output = RemoteName(options.url);
    }
    return options;
}

// The window's status panel and bar as one line on the terminal, redrawn in place.
class Progress {
public:
    explicit Progress(bool shown) {
        if (!shown) return;
        timer_ = std::make_unique<platform::TTimer>();
        timer_->SetInterval(100);
        timer_->OnTimer = [this] { Draw(); };
        timer_->SetEnabled(true);
    }
    ~Progress() { Stop(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Takes the line away before other output; the next tick draws it again.
    void Clear() {
        if (drawn_) WriteAll(STDERR_FILENO, "\r\033[K");
        drawn_ = false;
    }
    void Stop() {
        timer_.reset();
        Clear();
    }

private:
    // Whatever fails here must not reach the error box: the fetch would count as failed.
    void Draw() noexcept {
        try {
            const std::int32_t state = Torvane::GetFetchState();
            const std::int32_t received = Torvane::GetReceivedBytes();
            std::string line = "\r";
            line += platform::SjisToUtf8(Torvane::StateCaption(state));
            line += "  " + std::to_string(received) + " バイト";
            std::int32_t length = 0;
            try {
                length = Torvane::GetContentLength();
            } catch (const std::exception&) {
                // Not a number: no per cent to show.
            }
            // The body against its announced length: the header bytes are no part of it.
            if (length > 0)
                line += "  " + std::to_string(Torvane::GetBodyBytes() * 100 / length) + "%";
            line += "\033[K";
            if (drawn_ && line == last_) return; // the same line again would only flicker
            WriteAll(STDERR_FILENO, line);
            last_ = std::move(line);
            drawn_ = true;
        } catch (...) {
        }
    }

    std::unique_ptr<platform::TTimer> timer_;
    std::string last_;
    bool drawn_ = false;
};

// Writes each message the fetch reports to standard error, and remembers that one came.
class ToolErrorBox : public platform::ErrorBox {
public:
    ToolErrorBox(Progress& progress, bool strict) : progress_(progress), strict_(strict) {
        platform::Application().SetErrorBox(this);
    }
    ~ToolErrorBox() override { platform::Application().SetErrorBox(nullptr); }
    ToolErrorBox(const ToolErrorBox&) = delete;
    ToolErrorBox& operator=(const ToolErrorBox&) = delete;

    void Show(const std::string& message) override {
        reported_ = true;
        progress_.Clear();
        std::string text = platform::SjisToUtf8(message);
        // The strict rules' own messages are the tool's, not the unit's.
        if (Torvane::ReplyFault != Torvane::rfNone) text = "torvane-get: " + text;
        if (strict_ && !Torvane::TlsFailureDetail.empty())
            text += " (" + Torvane::TlsFailureDetail + ")";
        WriteAll(STDERR_FILENO, text + '\n');
        // As the window does once it sees the error: a connection still open is closed,
        // so that what arrived is kept and written.
        Torvane::AbortFetch();
    }
    bool Reported() const { return reported_; }

private:
    Progress& progress_;
    bool strict_;
    bool reported_ = false;
};

// The page's charset as torvane-get decided it, when it converts the page itself.
std::optional<kanjicode::PageCharset> pageCharset;

// The page's charset and what decided it, for the status line.
std::string Charset() {
    if (pageCharset)
        return " charset=" + std::string(kanjicode::CharsetName(pageCharset->code)) +
               " charset-from=" + std::string(kanjicode::CharsetSourceName(pageCharset->source));
    if (!Torvane::BodyCharset) return " charset=none charset-from=none";
    return " charset=" + std::string(kanjicode::CharsetName(Torvane::BodyCharset->code)) +
           " charset-from=" +
           std::string(kanjicode::CharsetSourceName(Torvane::BodyCharset->source));
}

std::string StatusLine() {
    std::string length;
    try {
        length = std::to_string(Torvane::GetContentLength());
    } catch (const std::exception&) {
        length = "invalid";
    }
    return "state=" + std::to_string(Torvane::GetFetchState()) +
           " received=" + std::to_string(Torvane::GetReceivedBytes()) +
           " content-length=" + length + " status=" + std::to_string(Torvane::GetStatusCode()) +
           Charset() + "\n";
}

void Report(std::string_view message) {
    WriteAll(STDERR_FILENO, "torvane-get: " + std::string(message) + "\n");
}

// What was missing from a reply the server ended by closing; empty for none.
// By default the length is the reply's Content-Length field as HTTP reads it; --legacy
// holds the body against the unit's GetContentLength.
std::string CutShort(bool legacy) {
    if (Torvane::GetReceivedBytes() == 0)
        return "empty reply: the server closed the connection without sending anything";
    std::int64_t announced = 0;
    if (!legacy) {
        const Torvane::ContentLength length = Torvane::ContentLengthOf(Torvane::ReceivedHeader);
        if (length.kind == Torvane::ContentLength::Valid) announced = length.value;
    } else {
        try {
            announced = Torvane::GetContentLength();
        } catch (const std::exception&) {
            return {}; // no length to hold the body against
        }
    }
    const std::int64_t body = Torvane::GetBodyBytes();
    if (announced <= 0 || body >= announced) return {};
    return "the reply ended after " + std::to_string(body) + " of the " +
           std::to_string(announced) + " body bytes announced";
}

// The limit of --max-time on the whole run: when it passes, the fetch under way ends as
// after a timeout, and none starts after it.
class Deadline {
public:
    explicit Deadline(int milliseconds) : milliseconds_(milliseconds) {
        if (milliseconds <= 0) return;
        timer_.SetInterval(milliseconds);
        timer_.OnTimer = [this] {
            timer_.SetEnabled(false);
            expired_ = true;
            Torvane::StopFetch("torvane-get: " + Message());
        };
        timer_.SetEnabled(true);
    }
    bool Expired() const { return expired_; }
    std::string Message() const {
        const int ms = milliseconds_;
        std::string seconds = std::to_string(ms / 1000);
        if (ms % 1000 != 0) {
            std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
            fraction.erase(fraction.find_last_not_of('0') + 1);
            seconds += "." + fraction;
        }
        return "--max-time: the transfer did not end within " + seconds + " seconds";
    }

private:
    platform::TTimer timer_;
    int milliseconds_;
    bool expired_ = false;
};

// Writes the pieces to path by the output-path policy: a file there is replaced only
// once all of them are written and flushed.
bool WriteOutputFile(const std::string& path, std::span<const std::string_view> pieces) {
    try {
        base::OutputFile file(path);
        for (const std::string_view piece : pieces)
            file.Write(piece);
        file.Commit(true);
        return true;
    } catch (const base::OutputError& e) {
        Report(e.what());
        return false;
    }
}

constexpr int kMostRedirections = 10;

// A header block for -v, each line after mark, the values of credentials hidden.
std::string Shown(std::string_view mark, std::string_view block) {
    std::string out;
    while (!block.empty()) {
        const std::size_t end = std::min(block.find('\n'), block.size());
        std::string_view line = block.substr(0, end);
        block.remove_prefix(std::min(end + 1, block.size()));
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) continue;
        std::string shown(line);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            const std::string name = Torvane::LowerAscii(line.substr(0, colon));
            if (name == "authorization" || name == "cookie" || name == "proxy-authorization")
                shown = std::string(line.substr(0, colon)) + ": <hidden>";
        }
        out += std::string(mark) + shown + "\n";
    }
    return out;
}

// The code text is written in: the locale's, unless --to names one.
int OutputCode(const Options& options) {
    return options.to.value_or(
        Torvane::LocaleCode(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")));
}

void ReportReplaced(std::size_t replaced) {
    if (replaced != 0)
        Report(std::to_string(replaced) + (replaced == 1 ? " character" : " characters") +
               " the output code cannot hold written as \u3013");
}

// The tool decides what to write from the body as received; --text writes the page the
// unit decodes, and --legacy what HttpGet returns.
bool ConvertsItself(const Options& options) {
    return !options.text && !options.legacy;
}

// The body goes out as it came (after its content coding): --raw, and a file of -o that
// --to and --from do not ask to convert, so that a saved page opens as the server sent it.
bool KeepsBytes(const Options& options) {
    const bool toFile = !options.output.empty() && options.output != "-";
    return options.raw || (toFile && !options.to && !options.from);
}

// The body as received made what the options ask to be written: a text reply in the
// output code (the locale's unless --to names one), anything else, or everything with
// --raw, byte for byte; binary bytes are not written to a terminal unless "-o -" asks
// for it. False when the page is refused.
bool Written(const Options& options, std::string& page) {
    if (!options.raw) {
        // A coding the server sends unasked is decoded too; --max-size holds the result.
        const std::string coding = Torvane::GetHeaderField("Content-Encoding").value_or("");
        try {
            page = Torvane::DecodeContent(
                coding, page,
                static_cast<std::size_t>(options.maxSize > 0 ? options.maxSize
                                                             : Torvane::kDefaultMaxPageSize));
        } catch (const Torvane::EContentDecoding& e) {
            Report(e.what());
            page.clear();
            return false;
        }
    }
    const std::string type = Torvane::GetHeaderField("Content-Type").value_or("");
    const bool text = Torvane::IsTextReply(type, page);
    if (KeepsBytes(options) || !text) {
        if (!text && options.output.empty() && ::isatty(STDOUT_FILENO) == 1) {
            Report("binary output to a terminal is refused: -o FILE saves it, and -o - writes "
                   "it here");
            page.clear();
            return false;
        }
        return true;
    }
    Torvane::PageText converted =
        Torvane::PageInCode(page, type, options.from, OutputCode(options));
    pageCharset = converted.charset;
    page = std::move(converted.text);
    if (converted.charset.invalid.count != 0)
        Report(kanjicode::InvalidUtf8Note(converted.charset.invalid));
    ReportReplaced(converted.replaced);
    return true;
}

// The page (UTF-8) as text in the output code: an HTML reply through its document, any
// other as its text; links resolve against url, where the page was found.
std::string PageAsText(const std::string& page, const std::string& url, const Options& options) {
    const std::string type = Torvane::GetHeaderField("Content-Type").value_or("");
    const html::Document document =
        html::IsHtmlContentType(type) ? html::ParseDocument(page, url) : html::TextDocument(page);
    std::string text = html::PlainText(document, options.textOptions);
    const int target = OutputCode(options);
    if (target == kanjicode::jcUtf8) return text;
    Torvane::PageText converted = Torvane::PageInCode(text, {}, kanjicode::jcUtf8, target);
    ReportReplaced(converted.replaced);
    return std::move(converted.text);
}

int Run(const Options& options) {
    Progress progress(!options.quiet && ::isatty(STDERR_FILENO) == 1);
    ToolErrorBox box(progress, !options.legacy);
    if (options.insecure)
        Report("warning: --insecure: the server's certificate is not checked; anyone on the "
               "way can read and change the page");
    const Deadline deadline(options.maxTimeMs);
    std::string included; // the header blocks, with -i
    bool failed = false;
    // The unit resets its settings after every fetch.
    const auto before = [&](const std::string& url, const std::string& headers) {
        if (deadline.Expired()) {
            Report(deadline.Message());
            failed = true;
            return false;
        }
        if (options.proxy) {
            Torvane::SetProxy(options.proxyHost, options.proxyPort);
        } else if (!options.legacy) {
            const Torvane::Environment environment = [](const char* name) {
                return std::getenv(name);
            };
            if (const std::optional<Torvane::ProxyChoice> proxy =
                    Torvane::ProxyFromEnvironment(url, environment, options.noProxy)) {
                Torvane::SetProxy(proxy->host, proxy->port);
                Torvane::SetProxyAuthorization(proxy->authorization);
            }
        }
        Torvane::SetExtraHeaders(headers);
        Torvane::ConnectTimeout = options.timeout;
        Torvane::ResponseTimeout = options.timeout;
        Torvane::SetMaxPageSize(options.maxSize);
        Torvane::SetTlsOptions(options.caFile, !options.insecure);
        Torvane::SetResultInUtf8(options.utf8 || options.text);
        Torvane::SetStrictHttp(!options.legacy);
        Torvane::SetResultRaw(ConvertsItself(options));
        Torvane::SetHeadOnly(options.head);
        return true;
    };
    const auto after = [&] {
        if (options.verbose) {
            progress.Clear();
            WriteAll(STDERR_FILENO,
                     Shown("> ", Torvane::SentRequest) + Shown("< ", Torvane::ReceivedHeader));
        }
        if (options.include || options.head) included += Torvane::ReceivedHeader;
        return !box.Reported();
    };
    Torvane::RedirectResult fetched;
    try {
        fetched = Torvane::FetchFollowing(options.url, options.headers,
                                          {options.follow, kMostRedirections}, before, after);
    } catch (const Torvane::EUrlRefused& e) {
        Report(e.what());
        failed = true;
    } catch (const std::exception& e) {
        // Failures before the transfer starts: an empty host, a URL with a line break.
        box.Show(e.what());
    }
    if (!fetched.problem.empty()) {
        Report(fetched.problem +
               (fetched.refusal.empty() ? "" : ": " + platform::SjisToUtf8(fetched.refusal)));
        failed = true;
    }
    std::string& page = fetched.page;
    progress.Stop();
    if (options.head) page.clear();
    if (ConvertsItself(options) && !page.empty() && !Written(options, page)) failed = true;
    if ((options.utf8 || options.text) && Torvane::BodyCharset &&
        Torvane::BodyCharset->invalid.count != 0)
        Report(kanjicode::InvalidUtf8Note(Torvane::BodyCharset->invalid));

    failed = failed || Torvane::GetFetchState() != Torvane::fsDone || box.Reported();
    if (!failed && !options.head) {
        // The server closed in time, but that is no page in full.
        if (const std::string cut = CutShort(options.legacy); !cut.empty()) {
            Report(cut);
            failed = true;
        }
    }
    const std::int32_t status = Torvane::GetStatusCode();
    const bool refused = options.failOnError && status >= 400;
    if (refused && !failed) Report("the server answered with status " + std::to_string(status));
    const std::string text =
        options.text ? PageAsText(page, fetched.url.empty() ? options.url : fetched.url, options)
                     : std::string();
    // Written as two pieces: a page may be hundreds of MB, and joining them copies it.
    const std::string_view output[] = {included, options.text ? text : page};
    if (options.output.empty() || options.output == "-") {
        if (!WriteAll(STDOUT_FILENO, output[0]) || !WriteAll(STDOUT_FILENO, output[1])) {
            Report(std::string("write error: ") + std::strerror(errno));
            failed = true;
        }
    } else if ((failed || refused) && !base::IsDirectOutput(options.output)) {
        Report("'" + options.output + "' was not written");
    } else if (!WriteOutputFile(options.output, output)) {
        failed = true;
    }
    if (options.status) WriteAll(STDERR_FILENO, StatusLine());
    return failed ? 1 : refused ? 3 : 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        platform::ConsoleApplication app(argc, argv);
        const Options options = Parse(argc, argv);
        if (options.help) return WriteAll(STDOUT_FILENO, kUsage) ? 0 : 1;
        if (options.version)
            return WriteAll(STDOUT_FILENO, "torvane-get " TORVANE_VERSION "\n") ? 0 : 1;
        return Run(options);
    } catch (const UsageError& e) {
        Report(e.what());
        WriteAll(STDERR_FILENO, "Try 'torvane-get --help'.\n");
        return 2;
    } catch (const std::exception& e) {
        Report(platform::SjisToUtf8(e.what()));
        return 1;
    } catch (...) {
        Report("unknown error");
        return 1;
    }
}
