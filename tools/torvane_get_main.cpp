// torvane-get: fetches pages with the fetch unit, as the window does, and writes them
// to standard output. Error messages go to standard error as UTF-8, and so does the
// progress display when standard error is a terminal.
#include "base/descriptors.h"
#include "base/output_file.h"
#include "fetch/ascii.h"
#include "fetch/content_decoder.h"
#include "fetch/content_length.h"
#include "fetch/cookie_jar.h"
#include "fetch/host_rules.h"
#include "fetch/page_text.h"
#include "fetch/proxy_env.h"
#include "fetch/redirect.h"
#include "fetch/retry_policy.h"
#include "fetch/torvane.h"
#include "fetch/write_out.h"
#include "html/document.h"
#include "html/plain_text.h"
#include "platform/application.h"
#include "platform/exceptions.h"
#include "platform/sjis.h"
#include "platform/strtoint.h"
#include "platform/timer.h"
#include "tools/torvane_get_options.h"
#include "tools/torvane_get_output.h"
#include "tools/torvane_get_report.h"
#include "tools/torvane_get_stream.h"
#include "url/url.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <getopt.h>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace torvane_get;
using base::WriteAll;

constexpr std::string_view kHint = "Try 'torvane-get --help'.\n";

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
        // A connection that failed, or silence past the limit, may go better next time.
        for (const Torvane::TFetchText kind :
             {Torvane::ftErrorConnect, Torvane::ftErrorAccept, Torvane::ftTimeoutLookup,
              Torvane::ftTimeoutConnecting, Torvane::ftTimeoutRequestSent,
              Torvane::ftTimeoutReceiving})
            transient_ = transient_ || message.find(Torvane::FetchText(kind)) != std::string::npos;
        progress_.Clear();
        std::string text = platform::SjisToUtf8(message);
        if (strict_ && !Torvane::TlsFailureDetail.empty())
            text += " (" + Torvane::TlsFailureDetail + ")";
        // --legacy writes the unit's messages as the window shows them, but for the strict
        // rules' own, which are the tool's.
        if (strict_ || Torvane::ReplyFault != Torvane::rfNone)
            Report(text);
        else
            WriteAll(STDERR_FILENO, text + '\n');
        // As the window does once it sees the error: a connection still open is closed,
        // so that what arrived is kept and written.
        Torvane::AbortFetch();
    }
    bool Reported() const { return reported_; }
    bool Transient() const { return transient_; }

private:
    Progress& progress_;
    bool strict_;
    bool reported_ = false;
    bool transient_ = false;
};

// The page's charset and what decided it, for the status line: pageCharset as
// torvane-get decided it, when it converts the page itself.
std::string Charset(const std::optional<kanjicode::PageCharset>& pageCharset) {
    if (pageCharset)
        return " charset=" + std::string(kanjicode::CharsetName(pageCharset->code)) +
               " charset-from=" + std::string(kanjicode::CharsetSourceName(pageCharset->source));
    if (!Torvane::BodyCharset) return " charset=none charset-from=none";
    return " charset=" + std::string(kanjicode::CharsetName(Torvane::BodyCharset->code)) +
           " charset-from=" +
           std::string(kanjicode::CharsetSourceName(Torvane::BodyCharset->source));
}

std::string StatusLine(const std::optional<kanjicode::PageCharset>& pageCharset) {
    std::string length;
    try {
        length = std::to_string(Torvane::GetContentLength());
    } catch (const std::exception&) {
        length = "invalid";
    }
    return "state=" + std::to_string(Torvane::GetFetchState()) +
           " received=" + std::to_string(Torvane::GetReceivedBytes()) +
           " content-length=" + length + " status=" + std::to_string(Torvane::GetStatusCode()) +
           Charset(pageCharset) + "\n";
}

// What was missing from a reply the server ended by closing; empty for none.
// By default the length is the reply's Content-Length field as HTTP reads it; --legacy
// holds the body against the unit's GetContentLength.
std::string MissingFromReply(bool legacy) {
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
    // legacy: the error box writes the message as it is given, so it names the program.
    Deadline(int milliseconds, bool legacy) : milliseconds_(milliseconds) {
        if (milliseconds <= 0) return;
        timer_.SetInterval(milliseconds);
        timer_.OnTimer = [this, legacy] {
            timer_.SetEnabled(false);
            expired_ = true;
            Torvane::StopFetch(legacy ? "torvane-get: " + Message() : Message());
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

// Waits milliseconds with the event loop running, so that --max-time still ends the run;
// false when it did.
bool Wait(std::int64_t milliseconds, const Deadline& deadline) {
    bool done = milliseconds <= 0;
    platform::TTimer timer;
    timer.SetInterval(static_cast<int>(milliseconds));
    timer.OnTimer = [&done, &timer] {
        timer.SetEnabled(false);
        done = true;
    };
    timer.SetEnabled(!done);
    while (!done && !deadline.Expired())
        platform::Application().WaitForMessages();
    return !deadline.Expired();
}

// What lasts from one URL to the next: the cookies.
struct Session {
    std::optional<Torvane::CookieJar> jar; // with -b or -c
};

std::int64_t Now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// Fetches options.url and writes it; the exit status of that one URL.
int Run(const Options& options, Session& session) {
    const auto started = std::chrono::steady_clock::now();
    const auto nameHost = [&options](const std::string& url) {
        if (!options.legacy) SetMessageHost(MessageHost(url));
    };
    nameHost(options.url);
    if (!options.authorization.empty() && !options.insecureAuth &&
        Torvane::SplitUrl(options.url).scheme != "https") {
        SetMessageHost({});
        Report("-u: the password would cross the network readable to anyone on the way to '" +
               options.url +
               "'; an https:// URL keeps it safe, --insecure-auth sends it all the "
               "same");
        WriteAll(STDERR_FILENO, kHint);
        return 2;
    }
    std::string headers = options.headers;
    // Through the redirect policy, which keeps it from other hosts.
    if (!options.authorization.empty())
        headers += "Authorization: " + options.authorization + "\r\n";
    const Deadline deadline(options.maxTimeMs, options.legacy);
    Progress progress(!options.quiet && ::isatty(STDERR_FILENO) == 1);
    std::optional<kanjicode::PageCharset> pageCharset;
    std::string included; // the header blocks, with -i
    bool failed = false;
    Torvane::RedirectResult fetched;
    // The default mode and --raw write the page as it arrives; --legacy and --text hold it.
    const bool streaming = ConvertsItself(options);
    const bool toFile = !options.output.empty() && options.output != "-";
    std::unique_ptr<base::OutputFile> file;
    std::optional<StreamSink> sink;
    for (int attempt = 0;; ++attempt) {
        ToolErrorBox box(progress, !options.legacy);
        pageCharset.reset();
        included.clear();
        failed = false;
        if (streaming) {
            // A new try starts the file again; a device or FIFO keeps what came.
            file.reset();
            if (toFile) {
                try {
                    file = std::make_unique<base::OutputFile>(options.output);
                } catch (const base::OutputError& e) {
                    Report(e.what());
                    failed = true;
                    break;
                }
            }
            sink.emplace(options, file.get(), options.retries - attempt);
        }
        bool posting = options.data.has_value();
        int hops = 0;
        std::string current;
        // The unit resets its settings after every fetch.
        const auto before = [&](const std::string& url, const std::string& lines) {
            nameHost(url);
            if (deadline.Expired()) {
                Report(deadline.Message());
                failed = true;
                return false;
            }
            // A redirection other than 307 and 308 asks again with GET, as browsers do.
            const std::int32_t previous = Torvane::GetStatusCode();
            if (hops++ > 0 && previous != 307 && previous != 308) posting = false;
            current = url;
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
            std::string extra = lines;
            if (session.jar)
                if (const std::string cookies = session.jar->For(url, Now()); !cookies.empty())
                    extra += "Cookie: " + cookies + "\r\n";
            Torvane::SetExtraHeaders(extra);
            Torvane::ConnectTimeout = options.timeout;
            Torvane::ResponseTimeout = options.timeout;
            Torvane::SetMaxPageSize(options.maxSize);
            Torvane::SetTlsOptions(options.caFile, !options.insecure);
            Torvane::SetResultInUtf8(options.utf8 || options.text);
            Torvane::SetStrictHttp(!options.legacy);
            Torvane::SetHeadOnly(options.head);
            // The bytes as received, for a late <meta> to read again.
            Torvane::SetKeepBody(options.text);
            if (streaming) {
                Torvane::ReplyOptions reply;
                reply.convert = !KeepsBytes(options);
                reply.decodeContent = !options.raw;
                reply.from = options.from;
                reply.target = OutputCode(options);
                if (options.maxSize > 0) reply.maxSize = options.maxSize;
                Torvane::SetReplySink(reply, &*sink);
            }
            if (posting) Torvane::SetRequestBody(*options.data);
            return true;
        };
        const auto after = [&] {
            if (options.verbose) {
                progress.Clear();
                WriteAll(STDERR_FILENO,
                         Shown("> ", Torvane::SentRequest) + Shown("< ", Torvane::ReceivedHeader));
            }
            if (session.jar) session.jar->Take(current, Torvane::ReceivedHeader, Now());
            if (options.include || options.head) included += Torvane::ReceivedHeader;
            return !box.Reported();
        };
        fetched = {};
        try {
            fetched = Torvane::FetchFollowing(options.url, headers,
                                              {options.follow, kMostRedirections}, before, after);
        } catch (const Torvane::EUrlRefused& e) {
            Report(e.what());
            failed = true;
        } catch (const std::exception& e) {
            // Failures before the transfer starts: an empty host, a URL with a line break.
            box.Show(e.what());
        }
        failed = failed || Torvane::GetFetchState() != Torvane::fsDone || box.Reported();
        const std::int32_t status = Torvane::GetStatusCode();
        if (attempt >= options.retries || deadline.Expired() || !fetched.problem.empty() ||
            !Torvane::Retryable(failed && box.Transient(), failed ? 0 : status))
            break;
        const std::int64_t wait = Torvane::RetryWaitMs(
            attempt + 1, failed ? std::nullopt : Torvane::GetHeaderField("Retry-After"), Now());
        progress.Clear();
        Report("trying again in " + std::to_string((wait + 999) / 1000) + " s (" +
               std::to_string(attempt + 1) + " of " + std::to_string(options.retries) +
               (options.retries == 1 ? " retry)" : " retries)"));
        if (!Wait(wait, deadline)) {
            Report(deadline.Message());
            break;
        }
    }
    if (!fetched.problem.empty()) {
        // The problem is with the last reply's redirection, whose body is then the page.
        if (sink && !sink->Flush()) Report(std::string("write error: ") + std::strerror(errno));
        nameHost(fetched.url);
        Report(fetched.problem +
               (fetched.refusal.empty() ? "" : ": " + platform::SjisToUtf8(fetched.refusal)));
        failed = true;
    }
    std::string& page = fetched.page;
    progress.Stop();
    if (options.head) page.clear();
    if (streaming) {
        pageCharset = Torvane::BodyCharset;
        ReportReplaced(Torvane::GetReplacedCharacters());
    }
    if ((options.utf8 || options.text || streaming) && Torvane::BodyCharset &&
        Torvane::BodyCharset->invalid.count != 0)
        Report(kanjicode::InvalidUtf8Note(Torvane::BodyCharset->invalid));

    if (!failed && !options.head) {
        // The server closed in time, but that is no page in full.
        if (const std::string cut = MissingFromReply(options.legacy); !cut.empty()) {
            Report(cut);
            failed = true;
        }
    }
    const std::int32_t status = Torvane::GetStatusCode();
    const bool refused = options.failOnError && status >= 400;
    if (refused && !failed) Report("the server answered with status " + std::to_string(status));
    const std::string url = fetched.url.empty() ? options.url : fetched.url;
    const std::string text =
        options.text ? PageAsText(page, url, options, pageCharset) : std::string();
    // Written as two pieces: a page may be hundreds of MB, and joining them copies it.
    const std::string_view output[] = {included, options.text ? text : page};
    if (streaming) {
        if (!file) {
            // Written as it came.
        } else if (failed || refused) {
            if (!file->Direct()) Report("'" + options.output + "' was not written");
        } else {
            try {
                file->Commit(true);
            } catch (const base::OutputError& e) {
                Report(e.what());
                failed = true;
            }
        }
    } else if (options.output.empty() || options.output == "-") {
        if (!WriteAll(STDOUT_FILENO, output[0]) || !WriteAll(STDOUT_FILENO, output[1])) {
            Report(std::string("write error: ") + std::strerror(errno));
            failed = true;
        }
    } else if ((failed || refused) && !base::IsDirectOutput(options.output)) {
        Report("'" + options.output + "' was not written");
    } else if (!WriteOutputFile(options.output, output)) {
        failed = true;
    }
    if (options.writeOut) {
        Torvane::TransferFacts facts;
        facts.httpCode = status;
        facts.urlEffective = url;
        facts.contentType = Torvane::GetHeaderField("Content-Type").value_or("");
        const std::optional<kanjicode::PageCharset> charset =
            pageCharset ? pageCharset : Torvane::BodyCharset;
        if (charset) facts.charset = kanjicode::CharsetName(charset->code);
        facts.sizeDownload = Torvane::GetBodyBytes();
        facts.timeTotal =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        facts.numRedirects = fetched.redirections;
        WriteAll(STDOUT_FILENO, Torvane::WriteOut(*options.writeOut, facts));
    }
    if (options.status) WriteAll(STDERR_FILENO, StatusLine(pageCharset));
    SetMessageHost({});
    return failed ? 1 : refused ? 3 : 0;
}

// Each URL fetched and written in turn, to the output that pairs with it; the exit status
// of the worst: a usage error, then a failure, then a --fail status.
int RunAll(const Options& options) {
    if (options.insecure)
        Report("warning: --insecure: the server's certificate is not checked; anyone on the "
               "way can read and change the page");
    Session session;
    if (options.cookieFile || options.cookieJar) session.jar.emplace();
    if (options.cookieFile) {
        // A file not there yet holds no cookies: -b and -c often name the same one.
        std::ifstream file(*options.cookieFile, std::ios::binary);
        if (!file && errno != ENOENT)
            throw UsageError("cannot read the cookie file '" + *options.cookieFile +
                             "': " + std::strerror(errno));
        if (std::filesystem::is_directory(*options.cookieFile))
            throw UsageError("cannot read the cookie file '" + *options.cookieFile +
                             "': it is a directory");
        std::ostringstream text;
        if (file) text << file.rdbuf();
        session.jar->Read(text.str());
    }
    bool usage = false, failed = false, refused = false;
    for (std::size_t i = 0; i < options.urls.size(); ++i) {
        Options one = options;
        one.url = options.urls[i];
        if (i < options.outputs.size()) {
            try {
                one.output =
                    options.outputs[i].remoteName ? RemoteName(one.url) : options.outputs[i].path;
            } catch (const UsageError& e) {
                Report(e.what());
                WriteAll(STDERR_FILENO, kHint);
                usage = true;
                continue;
            }
        }
        const int status = Run(one, session);
        usage = usage || status == 2;
        failed = failed || status == 1;
        refused = refused || status == 3;
    }
    if (options.cookieJar) {
        const std::string text = session.jar->Text();
        const std::string_view pieces[] = {text};
        if (!WriteOutputFile(*options.cookieJar, pieces)) failed = true;
    }
    return usage ? 2 : failed ? 1 : refused ? 3 : 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        platform::ConsoleApplication app(argc, argv);
        const Options options = Parse(argc, argv);
        if (options.help) return WriteAll(STDOUT_FILENO, kUsage) ? 0 : 1;
        if (options.version)
            return WriteAll(STDOUT_FILENO, "torvane-get " TORVANE_VERSION "\n") ? 0 : 1;
        return RunAll(options);
    } catch (const UsageError& e) {
        Report(e.what());
        WriteAll(STDERR_FILENO, kHint);
        return 2;
    } catch (const std::exception& e) {
        Report(platform::SjisToUtf8(e.what()));
        return 1;
    } catch (...) {
        Report("unknown error");
        return 1;
    }
}
