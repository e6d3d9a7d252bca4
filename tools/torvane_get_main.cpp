// torvane-get: fetches one page with the fetch unit, as the window does, and writes it
// to standard output. Error messages go to standard error as UTF-8, and so does the
// progress display when standard error is a terminal.
#include "base/output_file.h"
#include "fetch/content_length.h"
#include "fetch/host_rules.h"
#include "fetch/redirect.h"
#include "fetch/torvane.h"
#include "html/document.h"
#include "html/plain_text.h"
#include "platform/application.h"
#include "platform/descriptors.h"
#include "platform/exceptions.h"
#include "platform/sjis.h"
#include "platform/strtoint.h"
#include "platform/timer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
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
output as Shift_JIS, with CR LF line ends. The page's charset comes from a byte
order mark, the Content-Type header, a <meta> declaration, or the text itself;
characters Shift_JIS lacks come as "&#x...;".

  -o, --output FILE      write the page to FILE instead: a file there is
                         replaced only once the page has arrived in full
                         (through a temporary file renamed into place); a
                         device or FIFO is written into
  -L, --location         follow redirections (301, 302, 303, 307, 308), at
                         most 10; Authorization and Cookie lines given with
                         -H go to the first host only
  -i, --include          write the reply's header block before the page, as
                         it arrived
      --fail             exit with 3 when the reply's status is 400 or more
  -x, --proxy HOST:PORT  fetch through this proxy (https through a CONNECT
                         tunnel)
  -H, --header LINE      add a request header line (repeatable); a User-Agent
                         or Host line replaces the built-in one, and "Host:"
                         alone sends none
  -A, --user-agent TEXT  send "User-Agent: TEXT" instead of the built-in one
      --timeout SECONDS  seconds of silence allowed while connecting and while
                         receiving (default 120)
      --max-time SECONDS the most the whole transfer may take, redirections
                         included (fractions allowed: 2.5)
      --cacert FILE      trust the certificates in FILE (PEM) as well as the
                         system's, for https:// URLs
  -k, --insecure         do not check the server's certificate (a warning says
                         so each time)
      --max-size BYTES   stop when the reply passes BYTES (suffixes K, M, G;
                         0 or by default 2147483647, the most there is)
      --utf8             write the page as UTF-8, decoded from its own charset
      --text             write the page as text a person reads, in UTF-8: an
                         HTML page's blocks, lists and tables without markup,
                         its links numbered and listed at the end; any other
                         page as its text
      --width N          with --text, wrap lines at N columns (default 80, 0
                         for no wrapping); wide characters take two
      --cjk-width        with --text, count East Asian ambiguous characters
                         (such as ○ ① ※) as two columns
      --no-links         with --text, no link numbers and no list of links
      --legacy           read URLs and replies as the window does: a port as
                         its integer conversion reads it, the Host line
                         without the port, completeness by the first line
                         that mentions Content-Length, any reply a page
      --status           end with "state=S received=N content-length=L
                         status=C charset=NAME charset-from=WHAT" on
                         standard error
  -q, -s, --quiet        no progress display on a terminal
  -h, --help             show this help
      --version          show the version
      --                 end of options

Exit status: 0 when the page arrived in full, 1 on an error, a timeout, a
reply cut short or an empty one (what arrived is still written, unless -o), 2
on a usage error, 3 with --fail for a status of 400 or more.
)";

class UsageError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

using platform::WriteAll;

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
    std::optional<std::string> proxyText; // -x as given, read once --legacy is known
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

Options Parse(int argc, char** argv) {
    Options options;
    std::vector<std::string> urls;
    bool inOptions = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError("option '" + arg + "' requires an argument");
            return argv[++i];
        };
        if (!inOptions || arg == "-" || !arg.starts_with('-')) {
            urls.push_back(arg);
        } else if (arg == "--") {
            inOptions = false;
        } else if (arg == "-h" || arg == "--help") {
            options.help = true;
            return options;
        } else if (arg == "--version") {
            options.version = true;
            return options;
        } else if (arg == "-x" || arg == "--proxy") {
            options.proxyText = value();
        } else if (arg == "-H" || arg == "--header") {
            AddHeader(value(), options);
        } else if (arg == "-A" || arg == "--user-agent") {
            AddHeader("User-Agent: " + value(), options);
        } else if (arg == "--timeout") {
            options.timeout = ParseTimeout(value());
        } else if (arg == "--max-time") {
            options.maxTimeMs = ParseMaxTime(value());
        } else if (arg == "-o" || arg == "--output") {
            options.output = value();
            if (options.output.empty()) throw UsageError("option '" + arg + "' requires a file");
        } else if (arg == "-L" || arg == "--location") {
            options.follow = true;
        } else if (arg == "-i" || arg == "--include") {
            options.include = true;
        } else if (arg == "--fail") {
            options.failOnError = true;
        } else if (arg == "--cacert") {
            options.caFile = value();
            if (options.caFile.empty()) throw UsageError("option '--cacert' requires a file");
        } else if (arg == "-k" || arg == "--insecure") {
            options.insecure = true;
        } else if (arg == "--max-size") {
            options.maxSize = ParseSize(value());
        } else if (arg == "--utf8") {
            options.utf8 = true;
        } else if (arg == "--text") {
            options.text = true;
        } else if (arg == "--width") {
            options.textOptions.width = ParseWidth(value());
        } else if (arg == "--cjk-width") {
            options.textOptions.cjkWidth = true;
        } else if (arg == "--no-links") {
            options.textOptions.links = false;
        } else if (arg == "--legacy") {
            options.legacy = true;
        } else if (arg == "--status") {
            options.status = true;
        } else if (arg == "-q" || arg == "-s" || arg == "--quiet") {
            options.quiet = true;
        } else {
            throw UsageError("unknown option '" + arg + "'");
        }
    }
    if (options.proxyText) ParseProxy(*options.proxyText, options);
    if (urls.empty()) throw UsageError("missing URL");
    if (urls.size() > 1) throw UsageError("extra operand '" + urls[1] + "': one URL expected");
    options.url = urls.front();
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

// The page's charset and what decided it, for the status line.
std::string Charset() {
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

// The page (UTF-8) as text: an HTML reply through its document, any other as its text;
// links resolve against url, where the page was found.
std::string PageAsText(const std::string& page, const std::string& url, const Options& options) {
    const std::string type = Torvane::GetHeaderField("Content-Type").value_or("");
    const html::Document document =
        html::IsHtmlContentType(type) ? html::ParseDocument(page, url) : html::TextDocument(page);
    return html::PlainText(document, options.textOptions);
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
    const auto before = [&](const std::string&, const std::string& headers) {
        if (deadline.Expired()) {
            Report(deadline.Message());
            failed = true;
            return false;
        }
        if (options.proxy) Torvane::SetProxy(options.proxyHost, options.proxyPort);
        Torvane::SetExtraHeaders(headers);
        Torvane::ConnectTimeout = options.timeout;
        Torvane::ResponseTimeout = options.timeout;
        Torvane::SetMaxPageSize(options.maxSize);
        Torvane::SetTlsOptions(options.caFile, !options.insecure);
        Torvane::SetResultInUtf8(options.utf8 || options.text);
        Torvane::SetStrictHttp(!options.legacy);
        return true;
    };
    const auto after = [&] {
        if (options.include) included += Torvane::ReceivedHeader;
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
    const std::string& page = fetched.page;
    progress.Stop();
    if ((options.utf8 || options.text) && Torvane::BodyCharset &&
        Torvane::BodyCharset->invalid.count != 0)
        Report(kanjicode::InvalidUtf8Note(Torvane::BodyCharset->invalid));

    failed = failed || Torvane::GetFetchState() != Torvane::fsDone || box.Reported();
    if (!failed) {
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
