// The fetch unit against real peers that we did not write: Python's http.server, which
// answers in HTTP/1.0 and closes after each reply, and tinyproxy forwarding to it or
// tunnelling https to Python's ssl module. All run as child processes on loopback ports,
// serving files the tests write.
#include "fetch/torvane.h"
#include "tests/support/fake_resolver.h"
#include "tests/support/loopback_server.h"
#include "tests/support/recording_error_box.h"
#include "tests/support/testsupport.h"
#include "tests/support/tls_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A child outlives neither the test that started it nor this bound, whatever happens
// to the test process.
constexpr unsigned kChildLifetimeSeconds = 120;
constexpr auto kStartDeadline = 10s;
constexpr int kStartAttempts = 5;
// The fetch's own silence limits, so that a stuck transfer ends the call.
constexpr std::int32_t kFetchTimeoutSeconds = 10;

// The program's path, from PATH and then the usual system folders; empty when absent.
std::string FindProgram(const std::string& name) {
    std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
    dirs += ":/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
    std::stringstream in(dirs);
    for (std::string dir; std::getline(in, dir, ':');) {
        if (dir.empty()) continue;
        const std::string path = dir + "/" + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

using testsupport::ReadFile;
using testsupport::TempDir;

// A child process with stdout and stderr in a log file. The destructor stops it:
// SIGTERM, a short grace, then SIGKILL, and always reaps it.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const fs::path& log) : log_(log) {
        // Everything the child needs is made before fork: after it, in a process with
        // Qt's threads, only async-signal-safe calls are allowed.
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (devNull < 0 || logFd < 0) {
            if (devNull >= 0) ::close(devNull);
            if (logFd >= 0) ::close(logFd);
            throw std::runtime_error("cannot open the child's files");
        }
        const pid_t parent = ::getpid();

        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127); // the test is already gone
            ::alarm(kChildLifetimeSeconds);          // kept across exec
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            for (const int sig : {SIGPIPE, SIGTERM, SIGINT, SIGALRM})
                ::sigaction(sig, &dfl, nullptr);
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(logFd, STDOUT_FILENO);
            ::dup2(logFd, STDERR_FILENO);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        const int forkErrno = errno;
        ::close(devNull);
        ::close(logFd);
        if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(forkErrno));
    }
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Exited() {
        if (pid_ <= 0) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            status_ = status;
            return true;
        }
        return false;
    }

    // How it ended, with its log, for failure messages.
    std::string Describe() const {
        std::string how = "still running";
        if (pid_ <= 0) {
            if (WIFEXITED(status_))
                how = "exited with status " + std::to_string(WEXITSTATUS(status_));
            else if (WIFSIGNALED(status_))
                how = "killed by signal " + std::to_string(WTERMSIG(status_));
        }
        return how + "; its output:\n" + ReadFile(log_);
    }

    void Stop() {
        if (Exited()) return;
        ::kill(pid_, SIGTERM);
        for (auto end = std::chrono::steady_clock::now() + 3s;
             std::chrono::steady_clock::now() < end;) {
            if (Exited()) return;
            std::this_thread::sleep_for(10ms);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    fs::path log_;
};

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A port that was free a moment ago: the kernel's pick for a bound socket, released.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error(std::string("no free port: ") + std::strerror(errno));
    ::close(fd);
    return ntohs(a.sin_port);
}

bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = Loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Polls until the child's port accepts; false when the child exits first (a port taken
// in the meantime, say) or the deadline passes.
bool WaitUntilListening(ChildProcess& child, int port) {
    for (auto end = std::chrono::steady_clock::now() + kStartDeadline;
         std::chrono::steady_clock::now() < end;) {
        if (child.Exited()) return false;
        if (Accepts(port)) return !child.Exited();
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// One plain HTTP/1.0 exchange, bounded, for what the server sends when nobody
// interprets it.
std::string RawGet(int port, const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = Loopback(port);
    std::string reply;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            const auto end = std::chrono::steady_clock::now() + 10s;
            char buf[4096];
            for (pollfd p{fd, POLLIN, 0}; std::chrono::steady_clock::now() < end;) {
                if (::poll(&p, 1, 100) <= 0) continue;
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                reply.append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    ::close(fd);
    return reply;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

std::string Url(int port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

std::string Fetch(const std::string& url) {
    const testsupport::ScopedValue connectTimeout(Torvane::ConnectTimeout, kFetchTimeoutSeconds);
    const testsupport::ScopedValue responseTimeout(Torvane::ResponseTimeout, kFetchTimeoutSeconds);
    return Torvane::HttpGet(url);
}

std::string Joined(const std::vector<std::string>& messages) {
    std::string out;
    for (const std::string& m : messages)
        out += "[" + m + "] ";
    return out;
}

// The pages, as written to the server's folder, and the Shift_JIS text each must
// come back as.
struct Page {
    std::string name;
    std::string bytes;
    std::string expected;
};

class FetchPeers : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string euc = testsupport::EucPage(48 * 1024, 11, /*halfwidthKana=*/true);
        const std::string eucFull = testsupport::EucPage(40 * 1024, 23); // JIS has no half-width
        const std::string sjis = testsupport::Iconv("EUC-JP", "SHIFT_JIS")(euc);
        const std::string sjisFull = testsupport::Iconv("EUC-JP", "SHIFT_JIS")(eucFull);
        pages_ = {
            {"page.euc", euc, sjis},
            {"page.sjis", sjis, sjis},
            {"page.jis", testsupport::Iconv("EUC-JP", "ISO-2022-JP")(eucFull), sjisFull},
            // Saved on Unix: bare LF line ends.
            {"page-lf.euc", Replace(euc, "\r\n", "\n"), sjis},
            // As most pages are written today; Python labels it text/html, no charset.
            {"page-utf8.html",
             Replace(testsupport::Iconv("SHIFT_JIS", "UTF-8")(sjis), "\r\n", "\n"), sjis},
        };
        for (const Page& p : pages_)
            dir_.Write(p.name, p.bytes);
        ASSERT_NO_FATAL_FAILURE(StartPython());
    }

    void StartPython() {
        const std::string python = FindProgram("python3");
        ASSERT_FALSE(python.empty())
            << "python3 not found (PATH, /usr/bin); scripts/install-deps installs it";
        for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
            port_ = FreePort();
            python_ = std::make_unique<ChildProcess>(
                std::vector<std::string>{python, TORVANE_SERVE_DIRECTORY, std::to_string(port_),
                                         dir_.Path()},
                dir_.Path() / "python.log");
            if (WaitUntilListening(*python_, port_)) return;
            python_->Stop();
        }
        FAIL() << "the Python web server did not start: " << python_->Describe();
    }

    // extra: configuration lines of the test's own.
    void StartTinyproxy(const std::string& extra = "") {
        const std::string tinyproxy = FindProgram("tinyproxy");
        ASSERT_FALSE(tinyproxy.empty())
            << "tinyproxy not found (PATH, /usr/bin); scripts/install-deps installs it";
        const fs::path conf = dir_.Path() / "tinyproxy.conf";
        for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
            proxyPort_ = FreePort();
            // No PidFile and no LogFile: it runs in the foreground, logging to the
            // child's log. No Via header, so that it never asks for this host's name.
            std::ofstream(conf) << "Port " << proxyPort_ << "\n"
                                << "Listen 127.0.0.1\n"
                                << "Timeout 30\n"
                                << "MaxClients 5\n"
                                << "Allow 127.0.0.1\n"
                                << "LogLevel Error\n"
                                << "DisableViaHeader Yes\n"
                                << extra;
            proxy_ = std::make_unique<ChildProcess>(
                std::vector<std::string>{tinyproxy, "-d", "-c", conf}, dir_.Path() / "proxy.log");
            if (WaitUntilListening(*proxy_, proxyPort_)) return;
            proxy_->Stop();
        }
        FAIL() << "tinyproxy did not start: " << proxy_->Describe();
    }

    // What every complete reply shows once HttpGet has returned.
    void ExpectDone(const std::string& status, std::size_t bodyBytes) {
        EXPECT_EQ(Torvane::GetFetchState(), Torvane::fsDone);
        EXPECT_EQ(Torvane::GetContentLength(), static_cast<std::int32_t>(bodyBytes));
        const std::string& header = Torvane::ResponseHeader;
        EXPECT_TRUE(header.starts_with(status)) << header;
        EXPECT_TRUE(header.ends_with("\r\n\r\n")) << testsupport::Hex(header);
        EXPECT_EQ(Torvane::GetReceivedBytes(),
                  static_cast<std::int32_t>(header.size() + bodyBytes));
    }

    // Members go in reverse: the children stop before their folder is removed.
    TempDir dir_;
    std::vector<Page> pages_;
    std::unique_ptr<ChildProcess> python_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> proxy_;
    int proxyPort_ = 0;
};

TEST_F(FetchPeers, EachCodeFromPythonComesBackAsShiftJis) {
    for (const Page& page : pages_) {
        SCOPED_TRACE(page.name);
        testsupport::ScopedRecordingBox box;
        const std::string got = Fetch(Url(port_, "/" + page.name));
        EXPECT_TRUE(got == page.expected)
            << got.size() << " bytes, " << page.expected.size()
            << " expected; first 64 got: " << testsupport::Hex(got.substr(0, 64));
        ExpectDone("HTTP/1.0 200", page.bytes.size());
        EXPECT_TRUE(box.messages.empty()) << Joined(box.messages);
    }
}

// A missing file is still a reply: the server's error page is the body.
TEST_F(FetchPeers, PythonsNotFoundPageIsTheBody) {
    const std::string raw = RawGet(port_, "/absent.html");
    const std::size_t split = raw.find("\r\n\r\n");
    ASSERT_TRUE(raw.starts_with("HTTP/1.0 404") && split != std::string::npos) << raw;
    const std::string body = raw.substr(split + 4);
    ASSERT_FALSE(body.empty());
    ASSERT_EQ(body.find('\r'), std::string::npos) << "Python's page was expected with LF ends";

    testsupport::ScopedRecordingBox box;
    const std::string got = Fetch(Url(port_, "/absent.html"));
    EXPECT_EQ(got, Replace(body, "\n", "\r\n"));
    ExpectDone("HTTP/1.0 404", body.size());
    EXPECT_TRUE(box.messages.empty()) << Joined(box.messages);
}

TEST_F(FetchPeers, ThroughTinyproxy) {
    ASSERT_NO_FATAL_FAILURE(StartTinyproxy());
    const Page& sjis = pages_[1];
    ASSERT_EQ(sjis.name, "page.sjis");

    testsupport::ScopedRecordingBox box;
    Torvane::SetProxy("127.0.0.1", proxyPort_);
    const std::string got = Fetch(Url(port_, "/page.sjis"));
    EXPECT_TRUE(got == sjis.expected)
        << got.size() << " bytes, " << sjis.expected.size()
        << " expected; first 64 got: " << testsupport::Hex(got.substr(0, 64));
    ExpectDone("HTTP/1.0 200", sjis.bytes.size());
    EXPECT_TRUE(box.messages.empty()) << Joined(box.messages);
}

// Only the proxy can answer for an origin that refuses connections: its error page
// shows that the request went to it, and it is a reply like any other.
TEST_F(FetchPeers, TinyproxyAnswersForAnOriginThatRefuses) {
    ASSERT_NO_FATAL_FAILURE(StartTinyproxy());

    testsupport::ScopedRecordingBox box;
    Torvane::SetProxy("127.0.0.1", proxyPort_);
    const std::string got = Fetch(Url(testsupport::RefusedPort(), "/page.sjis"));
    EXPECT_NE(got.find("Unable to connect"), std::string::npos) << got;
    EXPECT_EQ(Torvane::GetFetchState(), Torvane::fsDone);
    EXPECT_TRUE(Torvane::ResponseHeader.starts_with("HTTP/1.0 500")) << Torvane::ResponseHeader;
    EXPECT_NE(Torvane::ResponseHeader.find("Server: tinyproxy"), std::string::npos)
        << Torvane::ResponseHeader;
    EXPECT_TRUE(box.messages.empty()) << Joined(box.messages);
}

// The message of a failed fetch: the error code line, then the text.
std::string ErrorMessage(int code, Torvane::TFetchText kind, const std::string& after = "") {
    return Torvane::FetchText(Torvane::ftErrorCode) + std::to_string(code) + "\r\n" +
           Torvane::FetchText(kind) + after;
}

// https through tinyproxy's CONNECT to Python's ssl module: the page whole, and the
// certificate checked against the origin's name at the far end of the tunnel.
TEST_F(FetchPeers, HttpsThroughTinyproxysConnect) {
    const testsupport::TlsCertificates certs;
    ASSERT_TRUE(certs.Error().empty()) << certs.Error();
    ASSERT_NO_FATAL_FAILURE(StartTinyproxy());
    const Page& sjis = pages_[1];
    ASSERT_EQ(sjis.name, "page.sjis");
    const std::string header =
        "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(sjis.bytes.size()) + "\r\n\r\n";
    const std::string replyFile = certs.File("reply");
    std::ofstream(replyFile, std::ios::binary) << header << sjis.bytes;
    const struct {
        const char* cert;
        std::vector<std::string> messages;
    } cases[] = {
        {"good", {}},
        {"wrongname", {ErrorMessage(X509_V_ERR_IP_ADDRESS_MISMATCH, Torvane::ftTlsNameMismatch)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cert);
        testsupport::ScopedRecordingBox box;
        const std::string cert = c.cert;
        const std::string saved = certs.File("request-" + cert);
        const testsupport::TlsServer server({"--mode", "reply", "--cert", certs.File(cert + ".pem"),
                                             "--key", certs.File(cert + ".key"), "--reply",
                                             replyFile, "--save", saved});
        // A name for the proxy, so that a check against its name rather than the origin's fails.
        testsupport::FakeResolver resolver;
        Torvane::SetProxy("proxy.invalid", proxyPort_);
        Torvane::SetTlsOptions(certs.File("ca.pem"), true);
        const std::string got =
            Fetch("https://127.0.0.1:" + std::to_string(server.Port()) + "/page.sjis#top");
        EXPECT_EQ(box.messages, c.messages) << server.Output() << proxy_->Describe();
        if (!c.messages.empty()) {
            EXPECT_EQ(got, "");
            EXPECT_EQ(Torvane::GetFetchState(), Torvane::fsFailed);
            continue;
        }
        EXPECT_TRUE(got == sjis.expected)
            << got.size() << " bytes, " << sjis.expected.size() << " expected";
        ExpectDone("HTTP/1.0 200", sjis.bytes.size());
        ASSERT_TRUE(testsupport::RunUntil([&] { return !server.Line("request").empty(); }))
            << server.Output();
        const std::string request = ReadFile(saved);
        EXPECT_TRUE(request.starts_with("GET /page.sjis HTTP/1.0\r\n")) << request;
        EXPECT_NE(request.find("\r\nHost: 127.0.0.1\r\n"), std::string::npos) << request;
    }
}

// tinyproxy allows CONNECT to the listed ports only: to any other it answers 403, and the
// message shows its status line.
TEST_F(FetchPeers, TinyproxyRefusesATunnelToAPortItDoesNotAllow) {
    ASSERT_NO_FATAL_FAILURE(StartTinyproxy("ConnectPort 443\n"));
    testsupport::ScopedRecordingBox box;
    Torvane::SetProxy("127.0.0.1", proxyPort_);
    EXPECT_EQ(Fetch("https://127.0.0.1:" + std::to_string(port_) + "/page.sjis"), "");
    EXPECT_EQ(Torvane::GetFetchState(), Torvane::fsFailed);
    ASSERT_EQ(box.messages.size(), 1u);
    const std::string prefix = ErrorMessage(403, Torvane::ftTunnelRefused, "HTTP/1.0 403 ");
    EXPECT_TRUE(box.messages[0].starts_with(prefix)) << box.messages[0];
}

// Scripted proxies that fail the tunnel every other way: each ends the fetch in state -1
// with its own message, the silent one through the silence limit before the request.
TEST(FetchThroughScriptedProxy, TunnelFailures) {
    using namespace testsupport;
    const struct {
        const char* what;
        std::vector<ServerStep> script; // the proxy
        std::string message;
    } cases[] = {
        {"refused",
         {ReadRequest(), Send("HTTP/1.1 502 Bad Gateway\r\n\r\n"), Close()},
         ErrorMessage(502, Torvane::ftTunnelRefused, "HTTP/1.1 502 Bad Gateway")},
        {"closed", {ReadRequest(), Close()}, ErrorMessage(ECONNRESET, Torvane::ftTunnelFailed)},
        {"garbage",
         {ReadRequest(), Send("\x16\x03\x01 not http\r\n\r\n"), Hold()},
         ErrorMessage(EPROTO, Torvane::ftTunnelFailed)},
        {"silent", {ReadRequest(), Hold()}, Torvane::FetchText(Torvane::ftTimeoutConnecting)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedRecordingBox box;
        LoopbackServer proxy(c.script);
        Torvane::SetProxy("127.0.0.1", proxy.Port());
        Torvane::ConnectTimeout = 1;
        EXPECT_EQ(Torvane::HttpGet("https://[::1]:8443/x"), "");
        EXPECT_EQ(Torvane::GetFetchState(), Torvane::fsFailed);
        EXPECT_EQ(box.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(proxy.Received(), "CONNECT [::1]:8443 HTTP/1.0\r\nHost: [::1]:8443\r\n\r\n");
    }
}

} // namespace
