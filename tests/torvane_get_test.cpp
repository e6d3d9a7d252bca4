// Runs torvane-get as a user would, against scripted loopback servers: the page on
// standard output, the messages and the status line on standard error, the exit status.
#include "fetch/torvane.h"
#include "tests/support/loopback_server.h"
#include "tests/support/run_program.h"
#include "tests/support/testsupport.h"
#include "tests/support/tls_server.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace testsupport;

// "漢字" in Shift_JIS; its first byte rules out EUC-JP, so the page stays as it is.
const std::string kSjisBody = "<P>\x8A\xBF\x8E\x9A</P>\n<P>end</P>\n";
const std::string kSjisPage = "<P>\x8A\xBF\x8E\x9A</P>\r\n<P>end</P>\r\n";
const std::string kUtf8Page = "<P>漢字</P>\r\n<P>end</P>\r\n";
// kSjisBody as the default mode writes it in a UTF-8 locale: decoded, line ends kept.
const std::string kPage = "<P>漢字</P>\n<P>end</P>\n";
constexpr std::string_view kHint = "Try 'torvane-get --help'.\n";
// A refused --max-time, before and after its value.
const std::string kBadTime = "invalid time ";
const std::string kBadTimeEnd =
    ": a positive number of seconds expected, at most 2147483, with at most three decimals";
// A refused --max-size, its value where the bar stands.
const std::string kBadSize = "invalid size '|': a number of bytes expected, with K, M or G "
                             "after it if wanted, at most 2147483647";

// The tests' own proxies only: one the machine sets for its users would take their
// requests.
const bool kNoProxies = [] {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"})
        ::unsetenv(name);
    // The default mode writes text in the locale's code; the tests' is UTF-8 unless a test
    // says otherwise.
    ::setenv("LC_ALL", "C.UTF-8", 1);
    return true;
}();

ProgramResult Get(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return RunProgram(TORVANE_GET, args, {}, options);
}

std::string Url(const LoopbackServer& server) {
    return "http://127.0.0.1:" + std::to_string(server.Port()) + "/page";
}

std::string Head(const std::string& lengthLine) {
    return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n" + lengthLine + "\r\n";
}

std::string Head(std::size_t length) {
    return Head("Content-Length: " + std::to_string(length) + "\r\n");
}

// The reply's status code is 200 and the page Shift_JIS by the guess unless a test says
// otherwise; status 0 and no charset where no reply came.
std::string StatusLine(int state, std::size_t received, const std::string& length, int status = 200,
                       const std::string& charset = "Shift_JIS guess") {
    const std::size_t blank = charset.find(' ');
    return "state=" + std::to_string(state) + " received=" + std::to_string(received) +
           " content-length=" + length + " status=" + std::to_string(status) +
           " charset=" + charset.substr(0, blank) + " charset-from=" + charset.substr(blank + 1) +
           "\n";
}

std::vector<ServerStep> Serving(const std::string& reply) {
    return {ReadRequest(), Send(reply), Close()};
}

TEST(TorvaneGet, WritesThePageWithCrLfLineEndsAndTheStatusLine) {
    const std::string reply = Head(kSjisBody.size()) + kSjisBody;
    {
        LoopbackServer server(Serving(reply));
        // An option after the URL.
        const ProgramResult r = Get({Url(server), "--legacy", "--status"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kSjisPage);
        EXPECT_EQ(r.err,
                  StatusLine(Torvane::fsDone, reply.size(), std::to_string(kSjisBody.size())));
        EXPECT_TRUE(server.Received().starts_with("GET /page HTTP/1.0\r\n")) << server.Received();
    }
    {
        LoopbackServer server(Serving(reply));
        const ProgramResult r = Get({"--legacy", Url(server)});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kSjisPage);
        EXPECT_EQ(r.err, "");
    }
}

// --utf8 is --to utf8: line ends as they came; with --legacy, HttpGet's UTF-8 result.
TEST(TorvaneGet, Utf8WritesThePageAsUtf8) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--utf8"}, kPage},
        {{"--legacy", "--utf8"}, kUtf8Page},
        {{"--legacy", "--to", "utf8"}, kUtf8Page},
    };
    for (const auto& [args, out] : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        LoopbackServer server(Serving(Head(kSjisBody.size()) + kSjisBody));
        std::vector<std::string> all = args;
        all.push_back(Url(server));
        const ProgramResult r = Get(all);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, "");
    }
}

// A UTF-8 page by --legacy: byte for byte with --utf8 (line ends made CR LF, the mark
// dropped), Windows-31J with references without it; --status says what decided the charset.
TEST(TorvaneGet, Utf8PagesAndWhereTheirCharsetCameFrom) {
    const std::string text = "<P>日本語①😀</P>\n";
    struct Case {
        std::string head, body;
        bool utf8;
        std::string out, charset;
    };
    const Case cases[] = {
        {"Content-Type: text/html; charset=utf-8\r\n", text, true, "<P>日本語①😀</P>\r\n",
         "UTF-8 header"},
        {"", "\xEF\xBB\xBF" + text, true, "<P>日本語①😀</P>\r\n", "UTF-8 bom"},
        {"", "<meta charset=utf-8>" + text, false,
         "<meta charset=utf-8><P>\x93\xFA\x96\x7B\x8C\xEA\x87\x40&#x1F600;</P>\r\n", "UTF-8 meta"},
        {"", text, false, "<P>\x93\xFA\x96\x7B\x8C\xEA\x87\x40&#x1F600;</P>\r\n", "UTF-8 detected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        const std::string reply = "HTTP/1.0 200 OK\r\n" + c.head + "\r\n" + c.body;
        LoopbackServer server(Serving(reply));
        std::vector<std::string> args{"--legacy", "--status", Url(server)};
        if (c.utf8) args.push_back("--utf8");
        const ProgramResult r = Get(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, StatusLine(Torvane::fsDone, reply.size(), "0", 200, c.charset));
    }
}

TEST(TorvaneGet, HeaderLinesGoIntoTheRequestAndAUserAgentReplacesTheBuiltInOne) {
    struct Case {
        std::string first, second;
        bool builtInAgent;
    };
    const Case cases[] = {
        {"X-One: 1", "X-Two: 2", true},
        {"X-One: 1", "user-agent: x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        LoopbackServer server(Serving(Head(kSjisBody.size()) + kSjisBody));
        const ProgramResult r = Get({"-H", c.first, "--header", c.second, Url(server)});
        EXPECT_EQ(r.status, 0);
        const std::string request = server.Received();
        EXPECT_NE(request.find("\r\n" + c.first + "\r\n" + c.second + "\r\n"), std::string::npos)
            << request;
        EXPECT_EQ(request.find("User-Agent: Mozilla/4.73") != std::string::npos, c.builtInAgent)
            << request;
    }
}

TEST(TorvaneGet, ProxyGetsTheWholeUrlAndTheOriginsHost) {
    for (const std::string option : {"-x", "--proxy"}) {
        SCOPED_TRACE(option);
        // A numeric proxy: the origin's name is never looked up.
        LoopbackServer proxy(Serving(Head(kSjisBody.size()) + kSjisBody));
        const ProgramResult r = Get(
            {option, "127.0.0.1:" + std::to_string(proxy.Port()), "http://example.invalid/page"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kPage);
        EXPECT_EQ(r.err, "");
        const std::string request = proxy.Received();
        EXPECT_TRUE(request.starts_with("GET http://example.invalid/page HTTP/1.0\r\n")) << request;
        EXPECT_NE(request.find("\r\nHost: example.invalid\r\n"), std::string::npos) << request;
    }
}

TEST(TorvaneGet, RefusedConnectionIsReportedAndFails) {
    const ProgramResult r =
        Get({"--status", "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("サーバーに接続できませんでした。\n"), std::string::npos) << r.err;
    // Appended rather than "\n" + ...: GCC 12 in Release reports a false -Wrestrict
    // inside that operator+.
    EXPECT_TRUE(r.err.ends_with(
        std::string("\n").append(StatusLine(Torvane::fsFailed, 0, "0", 0, "none none"))))
        << r.err;
}

TEST(TorvaneGet, TimeoutLimitsTheSilenceWhileConnectingAndReceiving) {
    const std::string head = Head(100);
    struct Case {
        const char* name;
        std::vector<ServerStep> script; // empty: a listener that never accepts
        std::string message;
        std::string page; // as UTF-8
    };
    const Case cases[] = {
        {"connect never completes", {}, "時間内にサーバーに接続できませんでした。", ""},
        {"silent after accepting",
         {Hold()},
         "時間内にサーバーからのデータ転送が開始されませんでした。",
         ""},
        {"silent midway",
         {ReadRequest(), Send(head + "partial\n"), Hold()},
         "時間内にサーバーからデータ転送が行われなくなりました。",
         "partial\r\n<HR><H3>転送が中断されました!</H3>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string url;
        std::unique_ptr<LoopbackServer> server;
        std::unique_ptr<StalledListener> stalled;
        if (c.script.empty()) {
            stalled = std::make_unique<StalledListener>();
            url = "http://127.0.0.1:" + std::to_string(stalled->Port()) + "/";
        } else {
            server = std::make_unique<LoopbackServer>(c.script);
            url = Url(*server);
        }
        const ProgramResult r = Get({"--legacy", "--timeout", "1", "--utf8", url});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.page);
        EXPECT_EQ(r.err, c.message + "\n");
    }
}

TEST(TorvaneGet, StatusLineGivesTheContentLengthAsTheUnitReadsIt) {
    struct Case {
        std::string lengthLine, shown;
    };
    const Case cases[] = {
        {"Content-Length: 12\r\n", "12"},
        {"Content-Length: twelve\r\n", "invalid"},
        {"", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lengthLine);
        const std::string reply = Head(c.lengthLine) + kSjisBody;
        LoopbackServer server(Serving(reply));
        const ProgramResult r = Get({"--legacy", "--status", Url(server)});
        EXPECT_EQ(r.status, 0); // a length that is no number is no error of the fetch
        EXPECT_EQ(r.out, kSjisPage);
        EXPECT_EQ(r.err, StatusLine(Torvane::fsDone, reply.size(), c.shown));
    }
}

TEST(TorvaneGet, UrlsRejectedBeforeAnyConnectAreReportedAndFail) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Without a host, the message names the URL; --legacy writes the unit's message alone.
    const Case cases[] = {
        {{"http:///page"}, "torvane-get: http:///page: Socket error: no address specified"},
        {{"http://127.0.0.1/\r\nX: y"},
         "torvane-get: 127.0.0.1: "
         "URLに改行またはNUL文字が含まれているため、要求を送信できません。"},
        {{"--legacy", "http:///page"}, "Socket error: no address specified"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProgramResult r = Get(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.message + "\n");
    }
}

TEST(TorvaneGet, ProgressShowsOnATerminalUnlessQuiet) {
    const std::string firstHalf = std::string(99, 'a') + "\r\n";
    const std::string body = firstHalf + std::string(99, 'b') + "\r\n";
    const std::string head = Head(body.size());
    const std::string reply = head + body;
    // What the line reads while the server pauses: all of the head and half the body in;
    // the per cent is of the body alone.
    const std::size_t received = head.size() + firstHalf.size();
    const std::string paused = "\rデータを受信しています  " + std::to_string(received) +
                               " バイト  " + std::to_string(firstHalf.size() * 100 / body.size()) +
                               "%\033[K";
    const std::string status = StatusLine(Torvane::fsDone, reply.size(),
                                          std::to_string(body.size()), 200, "US-ASCII guess");
    for (const std::string quietly : {"", "-q", "-s", "--quiet"}) {
        SCOPED_TRACE(quietly);
        const bool quiet = !quietly.empty();
        LoopbackServer server({ReadRequest(), Send(head + firstHalf), Pause(600),
                               Send(body.substr(firstHalf.size())), Close()});
        std::vector<std::string> args{"--status", Url(server)};
        if (quiet) args.push_back(quietly);
        RunOptions onTerminal;
        onTerminal.stderrTerminal = true;
        const ProgramResult r = Get(args, onTerminal);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, body);
        if (quiet) {
            EXPECT_EQ(r.err, status);
        } else {
            EXPECT_NE(r.err.find(paused), std::string::npos) << r.err;
            EXPECT_TRUE(r.err.ends_with("\r\033[K" + status)) << r.err; // cleared first
        }
    }
}

// A server that misbehaves, or a program started with its output closed: never a hang,
// never a failure reported as success, and what arrived is still written.
TEST(TorvaneGet, HostileServersAndClosedOutputs) {
    const std::string head = "HTTP/1.0 200 OK\r\n\r\n";
    struct Case {
        const char* what;
        std::vector<ServerStep> script;
        std::vector<std::string> args; // before the URL
        const char* shell;             // run through sh -c with this, or nullptr
        std::string out;
        std::string err; // a part of standard error
    };
    const Case cases[] = {
        {"endless body, small limit",
         {ReadRequest(), Send(head), Flood(std::string(4096, 'x'))},
         {"--utf8", "--max-size", "100K"},
         nullptr,
         std::string(102400, 'x'), // the limit holds the body alone
         "ページが上限の102400バイトを超えたため、受信を打ち切りました。\n"},
        {"endless header",
         {ReadRequest(), Flood("X-Filler: " + std::string(1000, 'y') + "\r\n")},
         {"--utf8", "--legacy"},
         nullptr,
         "",
         "応答ヘッダが上限の1048576バイトを超えたため、受信を打ち切りました。\n"},
        {"short body",
         Serving("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\nfourteen bytes"),
         {},
         nullptr,
         "fourteen bytes",
         "torvane-get: 127.0.0.1: the reply ended after 14 of the 100000 body bytes announced\n"},
        {"empty reply",
         {ReadRequest(), Close()},
         {},
         nullptr,
         "",
         "torvane-get: 127.0.0.1: empty reply: the server closed the connection without sending "
         "anything\n"},
        {"reset mid-body",
         {ReadRequest(), Send(head + std::string(25000, 'z')), Pause(200), Reset()},
         {},
         nullptr,
         std::string(25000, 'z'),
         "サーバーからのデータ転送中にエラーが発生しました。\n"},
        {"standard output closed",
         Serving(head + "page"),
         {},
         "exec \"$0\" \"$@\" >&-",
         "",
         "torvane-get: 127.0.0.1: write error: Bad file descriptor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server(c.script);
        std::vector<std::string> args = c.args;
        args.push_back(Url(server));
        ProgramResult r;
        if (c.shell != nullptr) {
            args.insert(args.begin(), {"-c", c.shell, TORVANE_GET});
            r = RunProgram("/bin/sh", args);
        } else {
            r = Get(args);
        }
        EXPECT_EQ(r.status, 1);
        if (c.out.empty() && std::string(c.what) == "endless header")
            EXPECT_TRUE(r.out.starts_with("X-Filler: ")) << "what arrived";
        else
            EXPECT_EQ(r.out, c.out);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

// https: the test CA through --cacert, -k with its warning, and the system's store
// alone, which knows nothing of the test CA.
TEST(TorvaneGet, HttpsTrustOptions) {
    const TlsCertificates certs;
    ASSERT_TRUE(certs.Error().empty()) << certs.Error();
    const std::string reply = certs.File("reply");
    std::ofstream(reply, std::ios::binary) << "HTTP/1.0 200 OK\r\n\r\n" << kSjisBody;
    const std::string warning = "torvane-get: warning: --insecure: the server's certificate is "
                                "not checked; anyone on the way can read and change the page\n";
    struct Case {
        const char* what;
        const char* cert;
        std::vector<std::string> args;
        int status;
        std::string out, err; // err: a part of standard error
    };
    const Case cases[] = {
        {"trusted", "good", {"--cacert", certs.File("ca.pem")}, 0, kPage, ""},
        {"insecure", "wrongname", {"-k"}, 0, kPage, warning},
        {"system store only",
         "good",
         {},
         1,
         "",
         "サーバーの証明書の発行者を確認できません。 (the certificate of 127.0.0.1 failed "
         "verification: unable to get local issuer certificate)\n"},
        {"system store only, --legacy",
         "good",
         {"--legacy"},
         1,
         "",
         "サーバーの証明書の発行者を確認できません。\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string cert = c.cert;
        TlsServer server({"--mode", "reply", "--cert", certs.File(cert + ".pem"), "--key",
                          certs.File(cert + ".key"), "--reply", reply});
        std::vector<std::string> args = c.args;
        args.push_back("https://127.0.0.1:" + std::to_string(server.Port()) + "/page");
        const ProgramResult r = Get(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        }
    }
}

std::string Redirect(int status, const std::string& location) {
    return "HTTP/1.0 " + std::to_string(status) + " Moved\r\nLocation: " + location +
           "\r\nContent-Length: 5\r\n\r\nmoved";
}

std::string HeaderOf(const std::string& reply) {
    return reply.substr(0, reply.find("\r\n\r\n") + 4);
}

std::string Origin(const LoopbackServer& server) {
    return "http://127.0.0.1:" + std::to_string(server.Port());
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// -L: a chain through every redirecting status, a relative Location on the same server,
// the user's credentials kept from other hosts, -i showing each hop's header block.
TEST(TorvaneGet, LocationFollowsRedirections) {
    const std::string page = Head(kSjisBody.size()) + kSjisBody;
    LoopbackServer last(Serving(page));
    const std::string to308 = Redirect(308, Url(last));
    LoopbackServer fourth(Serving(to308));
    const std::string to307 = Redirect(307, Url(fourth));
    LoopbackServer third(Serving(to307));
    const std::string to303 = Redirect(303, Url(third) + "#frag");
    LoopbackServer second(Serving(to303));
    const std::string to302 = Redirect(302, "../b/./next?x=1");
    const std::string to301 = Redirect(301, Url(second));
    // The first server is asked twice: its relative Location leads back to it.
    LoopbackServer first(std::vector<std::vector<ServerStep>>{Serving(to302), Serving(to301)});
    const ProgramResult r = Get({"-L", "-i", "-H", "Authorization: Basic dTpw", "-H", "X-Kept: 1",
                                 "--status", Origin(first) + "/a/page"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, HeaderOf(to302) + HeaderOf(to301) + HeaderOf(to303) + HeaderOf(to307) +
                         HeaderOf(to308) + HeaderOf(page) + kPage);
    EXPECT_NE(r.err.find(" status=200 "), std::string::npos) << r.err;
    const std::string firstAsked = first.Received();
    EXPECT_TRUE(firstAsked.starts_with("GET /a/page HTTP/1.0\r\n")) << firstAsked;
    EXPECT_NE(firstAsked.find("\r\n\r\nGET /b/next?x=1 HTTP/1.0\r\n"), std::string::npos)
        << firstAsked;
    // The same origin: both requests to it carry the credentials.
    EXPECT_EQ(Count(firstAsked, "\r\nAuthorization: Basic dTpw\r\n"), 2u) << firstAsked;
    for (const LoopbackServer* other : {&second, &third, &fourth, &last}) {
        const std::string asked = other->Received();
        EXPECT_TRUE(asked.starts_with("GET /page HTTP/1.0\r\n")) << asked;
        EXPECT_EQ(asked.find("Authorization"), std::string::npos) << asked;
        EXPECT_NE(asked.find("\r\nX-Kept: 1\r\n"), std::string::npos) << asked;
    }
}

// A redirection that cannot be followed ends the fetch with exit 1 and the body of the
// last reply; without -L a redirection is a page like any other.
TEST(TorvaneGet, RedirectionsThatEndTheFetch) {
    {
        // Back where it began, a fragment apart.
        LoopbackServer server(std::vector<std::vector<ServerStep>>{
            Serving(Redirect(302, "/b")), Serving(Redirect(302, "/a#elsewhere"))});
        const ProgramResult r = Get({"-L", Origin(server) + "/a"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "torvane-get: 127.0.0.1: redirection loop: '" + Origin(server) +
                             "/a#elsewhere' was fetched already\n");
        EXPECT_EQ(r.out, "moved");
    }
    {
        // Eleven redirections on one server, one connection each.
        std::vector<std::vector<ServerStep>> scripts;
        for (int k = 1; k <= 11; ++k)
            scripts.push_back(Serving(Redirect(302, "/hop" + std::to_string(k))));
        LoopbackServer server(scripts);
        const ProgramResult r = Get({"--location", Url(server)});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "torvane-get: 127.0.0.1: more than 10 redirections\n");
        EXPECT_EQ(Count(server.Received(), "GET /"), 11u);
    }
    {
        LoopbackServer server(Serving(Redirect(302, "ftp://127.0.0.1/x")));
        const ProgramResult r = Get({"-L", Url(server)});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "torvane-get: 127.0.0.1: redirected to 'ftp://127.0.0.1/x', which is no http "
                  "or https URL\n");
    }
    {
        LoopbackServer server(Serving(Redirect(302, "/elsewhere")));
        const ProgramResult r = Get({"--status", Url(server)});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "moved");
        EXPECT_NE(r.err.find(" status=302 "), std::string::npos) << r.err;
    }
}

// -o writes the file only once the page is whole, through a temporary file beside it;
// --fail turns a status of 400 or more into exit 3; -i puts the header block first.
TEST(TorvaneGet, OutputFileFailAndInclude) {
    const TempDir dir;
    const std::string file = dir.Write("page.html", "old");
    const std::string ok = Head(kSjisBody.size()) + kSjisBody;
    const std::string missing = "HTTP/1.0 404 Not Found\r\nContent-Length: 11\r\n\r\nnot found\r\n";
    const std::string cut = Head(100) + "short";
    struct Case {
        const char* what;
        std::string reply;
        std::vector<std::string> args; // before the URL
        int status;
        std::string out, inFile, err;
    };
    const Case cases[] = {
        {"whole page", ok, {"-o", file}, 0, "", kSjisBody, ""},
        {"header first", ok, {"-i", "--output", file}, 0, "", HeaderOf(ok) + kSjisBody, ""},
        {"cut short",
         cut,
         {"-o", file},
         1,
         "",
         "old",
         "torvane-get: 127.0.0.1: the reply ended after 5 of the 100 body bytes announced\n"
         "torvane-get: 127.0.0.1: '" +
             file + "' was not written\n"},
        {"404 is a page", missing, {"-o", file}, 0, "", "not found\r\n", ""},
        {"--to converts", ok, {"--to", "utf8", "-o", file}, 0, "", kPage, ""},
        {"404 with --fail",
         missing,
         {"--fail"},
         3,
         "not found\r\n",
         "old",
         "torvane-get: 127.0.0.1: the server answered with status 404\n"},
        {"404 with --fail and -o",
         missing,
         {"--fail", "-o", file},
         3,
         "",
         "old",
         "torvane-get: 127.0.0.1: the server answered with status 404\n"
         "torvane-get: 127.0.0.1: '" +
             file + "' was not written\n"},
        {"-i to standard output", missing, {"-i"}, 0, missing, "old", ""},
        {"-o - is standard output", ok, {"-o", "-"}, 0, kPage, "old", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.Write("page.html", "old");
        LoopbackServer server(Serving(c.reply));
        std::vector<std::string> args = c.args;
        args.push_back(Url(server));
        const ProgramResult r = Get(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(ReadFile(file), c.inFile);
        // Nothing is left beside it, and it is readable as a plain create makes it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(std::filesystem::status(file).permissions(),
              static_cast<std::filesystem::perms>(0666 & ~mask));

    LoopbackServer server(Serving(ok));
    const ProgramResult r =
        Get({"-o", (dir.Path() / "absent" / "page.html").string(), Url(server)});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("torvane-get: 127.0.0.1: cannot write '")) << r.err;
}

// -A goes through the header lines, so that it replaces the built-in User-Agent.
TEST(TorvaneGet, UserAgent) {
    LoopbackServer server(Serving(Head(kSjisBody.size()) + kSjisBody));
    const ProgramResult r = Get({"-A", "torvane-test/1", Url(server)});
    EXPECT_EQ(r.status, 0);
    const std::string request = server.Received();
    EXPECT_NE(request.find("\r\nUser-Agent: torvane-test/1\r\n"), std::string::npos) << request;
    EXPECT_EQ(request.find("Mozilla"), std::string::npos) << request;
}

// --max-time bounds the whole transfer in every state: a server that keeps the
// connection alive with a byte now and then, and a connect that never completes.
TEST(TorvaneGet, MaxTimeEndsTheWholeTransfer) {
    const std::string note = "<HR><H3>転送が中断されました!</H3>\r\n";
    const std::string message =
        "torvane-get: 127.0.0.1: --max-time: the transfer did not end within 0.4 seconds\n";
    {
        std::vector<ServerStep> script{ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n")};
        for (int k = 0; k < 40; ++k) {
            script.push_back(Send("x"));
            script.push_back(Pause(100));
        }
        LoopbackServer server(script);
        const ProgramResult r = Get({"--legacy", "--max-time", "0.4", "--utf8", Url(server)});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.starts_with("x") && r.out.ends_with("\r\n" + note)) << r.out;
        EXPECT_LT(r.out.size(), 20 + note.size()) << "ended long before the server did";
        EXPECT_EQ(r.err, "torvane-get: --max-time: the transfer did not end within 0.4 seconds\n");
    }
    {
        const StalledListener stalled;
        const ProgramResult r =
            Get({"--max-time", ".4", "http://127.0.0.1:" + std::to_string(stalled.Port()) + "/"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, message);
    }
}

// Refused before anything is looked up or connected.
TEST(TorvaneGet, RefusedUrls) {
    const std::string cases[][2] = {
        {"http://127.0.0.1:83616/", "invalid port '83616' in the URL"},
        {"http://127.0.0.1:-1/", "invalid port '-1' in the URL"},
        {"http://user:pw@127.0.0.1:1/",
         "URLのユーザー情報（ユーザー名やパスワード）には対応していません。"},
    };
    for (const auto& [url, message] : cases) {
        const ProgramResult r = Get({url});
        EXPECT_EQ(r.status, 1) << url;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
    // The window's reading: the socket refuses what the integer conversion gave.
    for (const char* port : {"83616", "-1"}) {
        const ProgramResult r = Get({"--legacy", "http://127.0.0.1:" + std::string(port) + "/"});
        EXPECT_EQ(r.status, 1) << port;
        EXPECT_NE(r.err.find("port " + std::string(port) + " is outside 1-65535"),
                  std::string::npos)
            << r.err;
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// Memory runs out while an endless body arrives and --legacy holds it: the transfer ends
// with the message and exit 1, rather than waiting for ever on a read that was never
// re-armed.
TEST(TorvaneGet, MemoryRunningOutEndsTheFetch) {
    LoopbackServer server(
        {ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n"), Flood(std::string(65536, 'x'))},
        "127.0.0.1", 30000);
    RunOptions options;
    options.deadlineMs = 30000;
    const ProgramResult r = RunProgram(
        "/bin/sh",
        {"-c", "ulimit -v 600000; exec \"$0\" \"$@\"", TORVANE_GET, "--legacy", Url(server)}, {},
        options);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("メモリが足りないため、受信を打ち切りました。"), std::string::npos)
        << r.err;
}
#endif

TEST(TorvaneGet, UsageErrorsNameTheArgument) {
    const std::string url = "http://127.0.0.1:1/"; // never reached
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--bogus", url}, "unknown option '--bogus'"},
        {{url, "-z"}, "unknown option '-z'"},
        {{}, "missing URL"},
        {{"--status", "-q"}, "missing URL"},
        {{"-x", "127.0.0.1:http", url}, "invalid proxy '127.0.0.1:http': the port is not a number"},
        {{"--proxy", "127.0.0.1:", url}, "invalid proxy '127.0.0.1:': the port is not a number"},
        {{"-x", "127.0.0.1", url}, "invalid proxy '127.0.0.1': HOST:PORT expected"},
        {{"-x", ":8080", url}, "invalid proxy ':8080': HOST:PORT expected"},
        {{"--timeout", "0", url}, "invalid timeout '0': a positive number of seconds expected"},
        {{"--timeout", "-3", url}, "invalid timeout '-3': a positive number of seconds expected"},
        {{"--timeout", "soon", url},
         "invalid timeout 'soon': a positive number of seconds expected"},
        {{url, "--timeout"}, "option '--timeout' requires an argument"},
        {{url, "-H", ""}, "invalid header line '': one line of text expected"},
        {{"--cacert", "", url}, "option '--cacert' requires a file"},
        {{"-o", "", url}, "option '-o' requires a file"},
        {{url, "--output"}, "option '--output' requires an argument"},
        {{"-A", "a\r\nX-Evil: 1", url},
         "invalid header line 'User-Agent: a\r\nX-Evil: 1': one line of text expected"},
        {{"--max-time", "0", url}, kBadTime + "'0'" + kBadTimeEnd},
        {{"--max-time", "1.2345", url}, kBadTime + "'1.2345'" + kBadTimeEnd},
        {{"--max-time", "1.", url}, kBadTime + "'1.'" + kBadTimeEnd},
        {{"--max-time", ".", url}, kBadTime + "'.'" + kBadTimeEnd},
        {{"--max-time", "2147484", url}, kBadTime + "'2147484'" + kBadTimeEnd},
        {{"--max-time", "-1", url}, kBadTime + "'-1'" + kBadTimeEnd},
        {{"-x", "127.0.0.1:70000", url},
         "invalid proxy '127.0.0.1:70000': the port must be 1 to 65535"},
        {{"-x", "127.0.0.1:0", url}, "invalid proxy '127.0.0.1:0': the port must be 1 to 65535"},
        {{"--max-size", "2G", url},
         std::string(kBadSize, 0, kBadSize.find('|')) + "2G" +
             kBadSize.substr(kBadSize.find('|') + 1)},
        {{"--max-size", "10T", url},
         std::string(kBadSize, 0, kBadSize.find('|')) + "10T" +
             kBadSize.substr(kBadSize.find('|') + 1)},
        {{"--max-time=", url}, kBadTime + "''" + kBadTimeEnd},
        {{"--bogus=1", url}, "unknown option '--bogus'"},
        {{"-sz", url}, "unknown option '-z'"},
        {{"--utf8=yes", url}, "option '--utf8' takes no argument"},
        {{url, "-m"}, "option '-m' requires an argument"},
        {{"--output=", url}, "option '--output' requires a file"},
        {{"--max-size", "-1", url},
         std::string(kBadSize, 0, kBadSize.find('|')) + "-1" +
             kBadSize.substr(kBadSize.find('|') + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProgramResult r = Get(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "torvane-get: " + c.message + "\n" + std::string(kHint));
    }
}

TEST(TorvaneGet, VersionGoesToStandardOutput) {
    const ProgramResult r = Get({"--version", "http://127.0.0.1:1/"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "torvane-get " TORVANE_VERSION "\n");
    EXPECT_EQ(r.err, "");
}

TEST(TorvaneGet, HelpGoesToStandardOutput) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h", "--bogus"}, {"http://127.0.0.1:1/", "-h"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ProgramResult r = Get(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.starts_with("Usage: torvane-get [OPTION...] URL...\n")) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

} // namespace

namespace {

// One run against one scripted server: what it wrote, said and exited with.
struct RunCase {
    const char* what;
    std::vector<ServerStep> script;
    std::vector<std::string> args; // before the URL
    int status;
    std::string out, err;
};

void RunCases(const std::vector<RunCase>& cases) {
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server(c.script);
        std::vector<std::string> args = c.args;
        args.push_back(Url(server));
        const ProgramResult r = Get(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

} // namespace

// Whether the body came whole is judged by the Content-Length field as HTTP defines it;
// --legacy holds the body against the first line that mentions Content-Length.
TEST(TorvaneGet, CompletenessByTheContentLengthField) {
    const std::string body(1000, 'a');
    const std::string page = body + "\r\n"; // by --legacy, with a line end made at its end
    const std::string cut =
        "torvane-get: 127.0.0.1: the reply ended after 1000 of the 5000 body bytes "
        "announced\n";
    const std::string mention = "Access-Control-Expose-Headers: Content-Length\r\n";
    const std::string original = "X-Original-Content-Length: 99999\r\n";
    RunCases({
        {"lower-case name", Serving(Head("content-length: 5000\r\n") + body), {}, 1, body, cut},
        {"lower-case name, --legacy",
         Serving(Head("content-length: 5000\r\n") + body),
         {"--legacy"},
         0,
         page,
         ""},
        {"an earlier mention",
         Serving(Head(mention + "Content-Length: 5000\r\n") + body),
         {},
         1,
         body,
         cut},
        {"an earlier mention, --legacy",
         Serving(Head(mention + "Content-Length: 5000\r\n") + body),
         {"--legacy"},
         0,
         page,
         ""},
        {"an X- field", Serving(Head(original) + body), {}, 0, body, ""},
        {"an X- field, --legacy",
         Serving(Head(original) + body),
         {"--legacy"},
         1,
         page,
         "torvane-get: the reply ended after 1000 of the 99999 body bytes announced\n"},
        {"no number",
         Serving(Head("Content-Length: 12abc\r\n") + body),
         {},
         1,
         "",
         "torvane-get: 127.0.0.1: invalid Content-Length '12abc'\n"},
        {"conflicting values",
         Serving(Head("Content-Length: 1000\r\nContent-Length: 999\r\n") + body),
         {},
         1,
         "",
         "torvane-get: 127.0.0.1: conflicting Content-Length values ('999')\n"},
        {"the same value twice",
         Serving(Head("Content-Length: 1000\r\ncontent-length: 1000, 1000\r\n") + body),
         {},
         0,
         body,
         ""},
        // The server keeps the connection open: the transfer ends at the length.
        {"bytes past the length",
         {ReadRequest(), Send(Head(5) + "helloEXTRA"), Hold()},
         {},
         0,
         "hello",
         ""},
        {"bytes past the length, in a later read",
         {ReadRequest(), Send(Head(5) + "hel"), Pause(100), Send("loEXTRA"), Hold()},
         {},
         0,
         "hello",
         ""},
        {"bytes past the length, --legacy",
         Serving(Head(5) + "helloEXTRA"),
         {"--legacy"},
         0,
         "helloEXTRA\r\n",
         ""},
    });
}

// A cut page never replaces the file of -o, over TLS closed without close_notify too.
TEST(TorvaneGet, ACutPageLeavesTheOutputFile) {
    const TempDir dir;
    const std::string file = dir.Write("page.html", "old");
    {
        LoopbackServer server(Serving(Head("content-length: 5000\r\n") + "short"));
        const ProgramResult r = Get({"-o", file, Url(server)});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(ReadFile(file), "old");
    }
    const TlsCertificates certs;
    ASSERT_TRUE(certs.Error().empty()) << certs.Error();
    const std::string reply = certs.File("reply");
    std::ofstream(reply, std::ios::binary)
        << "HTTP/1.0 200 OK\r\ncontent-length: 5000\r\n\r\nshort";
    TlsServer server({"--mode", "reply", "--ragged", "--cert", certs.File("good.pem"), "--key",
                      certs.File("good.key"), "--reply", reply});
    const ProgramResult r = Get({"--cacert", certs.File("ca.pem"), "-o", file,
                                 "https://127.0.0.1:" + std::to_string(server.Port()) + "/page"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "torvane-get: 127.0.0.1: the reply ended after 5 of the 5000 body bytes announced\n"
              "torvane-get: 127.0.0.1: '" +
                  file + "' was not written\n");
    EXPECT_EQ(ReadFile(file), "old");
}

// A reply that does not start with a status line is no page, even with --fail; --legacy
// takes it as one.
TEST(TorvaneGet, RepliesWithoutAStatusLine) {
    const std::string refused = "torvane-get: 127.0.0.1: not an HTTP reply\n";
    RunCases({
        {"a mail server's banner, the connection held",
         {ReadRequest(), Send("220 mail.example.test ESMTP ready\r\n"), Hold()},
         {"--fail"},
         1,
         "",
         refused},
        {"HTTP/0.9", Serving("<html>hello</html>\n"), {}, 1, "", refused},
        {"one byte at a time",
         {ReadRequest(), Send("H"), Pause(50), Send("TTX/1.0"), Hold()},
         {},
         1,
         "",
         refused},
        {"no status code", Serving("HTTP/1.0 OK\r\n\r\nbody"), {}, 1, "", refused},
        {"HTTP/0.9, --legacy",
         Serving("<html>hello</html>\n"),
         {"--legacy"},
         0,
         "<html>hello</html>\r\n",
         ""},
    });
}

// Ports are decimal digits from 1 to 65535, in a URL (exit 1) and in -x (exit 2).
TEST(TorvaneGet, PortsThatAreNotPlainDecimal) {
    for (const std::string port :
         {"abc", "80a", "8080:9090", "99999999999", "0x1F90", "$1F90", "+8080", " 8080", "0"}) {
        const ProgramResult r = Get({"http://127.0.0.1:" + port + "/"});
        EXPECT_EQ(r.status, 1) << port;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "torvane-get: 127.0.0.1: invalid port '" + port +
                             "' in the URL: a number from 1 to 65535 expected\n");
    }
    for (const std::string port : {"0x1F90", "+8080", " 8080", "80a"}) {
        const ProgramResult r = Get({"-x", "127.0.0.1:" + port, "http://127.0.0.1/"});
        EXPECT_EQ(r.status, 2) << port;
        EXPECT_EQ(r.err, "torvane-get: invalid proxy '127.0.0.1:" + port +
                             "': the port is not a number\n" + std::string(kHint));
    }
}

// The Host line carries a port other than the scheme's; -H replaces or removes it;
// numeric hosts in curl's forms are addresses; a control byte in a host is refused.
TEST(TorvaneGet, HostLineAndNumericHosts) {
    const std::string page = Head(kSjisBody.size()) + kSjisBody;
    struct Case {
        const char* what;
        std::string host; // in the URL, before ":port"
        std::vector<std::string> args;
        std::vector<std::string> hostLines; // with PORT for the server's port
    };
    const Case cases[] = {
        {"another port", "127.0.0.1", {}, {"Host: 127.0.0.1:PORT"}},
        {"another port, --legacy", "127.0.0.1", {"--legacy"}, {"Host: 127.0.0.1"}},
        {"-H replaces it", "127.0.0.1", {"-H", "Host: example.test"}, {"Host: example.test"}},
        {"-H in lower case", "127.0.0.1", {"-H", "host: example.test"}, {"host: example.test"}},
        {"-H removes it", "127.0.0.1", {"-H", "Host:"}, {}},
        {"-H removes it, blanks", "127.0.0.1", {"-H", "HOST:  "}, {}},
        {"one number", "2130706433", {}, {"Host: 127.0.0.1:PORT"}},
        {"hex and a short form", "0x7f.1", {}, {"Host: 127.0.0.1:PORT"}},
        {"octal", "0177.0.0.1", {}, {"Host: 127.0.0.1:PORT"}},
        {"three parts", "127.0.1", {}, {"Host: 127.0.0.1:PORT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server(Serving(page));
        const std::string port = std::to_string(server.Port());
        std::vector<std::string> args = c.args;
        args.push_back("http://" + c.host + ":" + port + "/page");
        const ProgramResult r = Get(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.args == std::vector<std::string>{"--legacy"} ? kSjisPage : kPage);
        std::vector<std::string> lines;
        const std::string request = server.Received();
        for (std::size_t at = request.find("\r\n"); at != std::string::npos;
             at = request.find("\r\n", at + 2)) {
            const std::string line = request.substr(at + 2, request.find("\r\n", at + 2) - at - 2);
            std::string name = line.substr(0, 5);
            for (char& ch : name)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (name == "host:") lines.push_back(line);
        }
        std::vector<std::string> wanted;
        for (std::string line : c.hostLines) {
            if (const std::size_t at = line.find("PORT"); at != std::string::npos)
                line.replace(at, 4, port);
            wanted.push_back(line);
        }
        EXPECT_EQ(lines, wanted) << request;
    }
    const ProgramResult r = Get({"http://127.0.0.1\x0b:1/"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.err,
        "torvane-get: 127.0.0.1\\x0B: invalid host name '127.0.0.1\\x0B': a control byte or space "
        "in it\n");
}

// A Location that HttpGet would refuse ends the fetch as an ftp: one does: exit 1, the
// message, and the last reply's body written.
TEST(TorvaneGet, RefusedLocationsKeepTheLastBody) {
    struct Case {
        std::string location, shown, reason;
    };
    const std::string lineEnd = "URLに改行またはNUL文字が含まれているため、要求を送信できません。";
    const Case cases[] = {
        {"/a\rb", "/a\\x0Db", lineEnd},
        {std::string("/a\0b", 4), "/a\\x00b", lineEnd},
        {"http://user@127.0.0.1:1/x", "",
         "URLのユーザー情報（ユーザー名やパスワード）には対応していません。"},
        {"http://127.0.0.1\x0b/x", "",
         "invalid host name '127.0.0.1\\x0B': a control byte or space in it"},
        {"http://127.0.0.1:8080\t/x", "",
         "invalid port '8080\\x09' in the URL: a number from 1 to "
         "65535 expected"},
        {"ftp://127.0.0.1/x", "", ""},
    };
    for (const bool legacy : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.shown.empty() ? c.location : c.shown);
            // The window's reading takes these to another port or a name to look up.
            if (legacy && c.reason.starts_with("invalid")) continue;
            LoopbackServer server(Serving(Redirect(302, c.location)));
            std::vector<std::string> args{"-L", Url(server)};
            if (legacy) args.insert(args.begin(), "--legacy");
            const ProgramResult r = Get(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, legacy ? "moved\r\n" : "moved");
            std::string shown = c.shown.empty() ? c.location : Origin(server) + c.shown;
            for (std::size_t at = shown.find('\x0b'); at != std::string::npos;
                 at = shown.find('\x0b'))
                shown.replace(at, 1, "\\x0B");
            for (std::size_t at = shown.find('\t'); at != std::string::npos; at = shown.find('\t'))
                shown.replace(at, 1, "\\x09");
            // The host that sent the redirection; none with --legacy.
            const std::string said = legacy ? "torvane-get: " : "torvane-get: 127.0.0.1: ";
            if (c.reason.empty()) {
                EXPECT_EQ(r.err,
                          said + "redirected to '" + shown + "', which is no http or https URL\n");
            } else {
                EXPECT_EQ(r.err, said + "redirected to '" + shown +
                                     "', which is refused: " + c.reason + "\n");
            }
        }
    }
}

// Each TLS failure is named by OpenSSL's reason beside the Japanese text; --legacy keeps
// the text alone.
TEST(TorvaneGet, TlsFailuresNameTheirReason) {
    const TlsCertificates certs;
    ASSERT_TRUE(certs.Error().empty()) << certs.Error();
    const std::string reply = certs.File("reply");
    std::ofstream(reply, std::ios::binary) << "HTTP/1.0 200 OK\r\n\r\n" << kSjisBody;
    const std::string garbage = certs.File("garbage.pem");
    std::ofstream(garbage, std::ios::binary) << "-----BEGIN CERTIFICATE-----\nnot base64\n";
    struct Case {
        const char* what;
        std::vector<std::string> server;
        std::vector<std::string> args;
        std::string err; // a part of standard error
    };
    const std::string ca = certs.File("ca.pem");
    const auto serving = [&](const std::string& cert) {
        return std::vector<std::string>{"--mode",  "reply",
                                        "--cert",  certs.File(cert + ".pem"),
                                        "--key",   certs.File(cert + ".key"),
                                        "--reply", reply};
    };
    const Case cases[] = {
        {"a bad --cacert file",
         serving("good"),
         {"--cacert", garbage},
         "TLSの検証または通信に失敗しました。 (cannot load the certificates of '" + garbage +
             "': "},
        {"another CA",
         serving("unknownca"),
         {"--cacert", ca},
         "サーバーの証明書の発行者を確認できません。 (the certificate of 127.0.0.1 failed "
         "verification: "},
        {"expired",
         serving("expired"),
         {"--cacert", ca},
         "サーバーの証明書の有効期限が切れています。 (the certificate of 127.0.0.1 failed "
         "verification: certificate has expired)\n"},
        {"not yet valid",
         serving("future"),
         {"--cacert", ca},
         "サーバーの証明書はまだ有効になっていません。 (the certificate of 127.0.0.1 failed "
         "verification: certificate is not yet valid)\n"},
        {"self-signed",
         serving("selfsigned"),
         {"--cacert", ca},
         "サーバーの証明書は自己署名です。 (the certificate of 127.0.0.1 failed verification: "
         "self-signed certificate)\n"},
        {"another name",
         serving("wrongname"),
         {"--cacert", ca},
         "サーバーの証明書の名前が接続先と一致しません。 (the certificate of 127.0.0.1 failed "
         "verification: "},
        {"the handshake cut",
         {"--mode", "cut"},
         {"--cacert", ca},
         "サーバーとのTLSハンドシェイクに失敗しました。 (the TLS handshake with 127.0.0.1 "
         "failed: "},
        {"an old protocol version only",
         [&] {
             std::vector<std::string> args = serving("good");
             args.insert(args.end(), {"--max-version", "TLSv1_1"});
             return args;
         }(),
         {"--cacert", ca},
         "サーバーとのTLSハンドシェイクに失敗しました。 (the TLS handshake with 127.0.0.1 "
         "failed: tlsv1 alert protocol version)\n"},
        {"expired, --legacy",
         serving("expired"),
         {"--legacy", "--cacert", ca},
         "サーバーの証明書の有効期限が切れています。\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TlsServer server(c.server);
        std::vector<std::string> args = c.args;
        args.push_back("https://127.0.0.1:" + std::to_string(server.Port()) + "/page");
        const ProgramResult r = Get(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

// GNU option syntax: "--name=value", bundled short options, values attached, unique
// abbreviations, options after the URL; -f and -m are --fail and --max-time.
TEST(TorvaneGet, GnuOptionSyntax) {
    LoopbackServer last(Serving(Head(kSjisBody.size()) + kSjisBody));
    LoopbackServer first(Serving(Redirect(302, Url(last))));
    const ProgramResult r = Get({"-sL", "-HX-One: 1", "--header=X-Two: 2", "--max-time=5", "-m5",
                                 "--legacy", Url(first), "--stat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kSjisPage);
    EXPECT_NE(r.err.find("state=5 "), std::string::npos) << r.err;
    EXPECT_NE(last.Received().find("\r\nX-One: 1\r\nX-Two: 2\r\n"), std::string::npos)
        << last.Received();
    LoopbackServer missing(Serving("HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"));
    const ProgramResult failed = Get({"-fs", Url(missing)});
    EXPECT_EQ(failed.status, 3);
    EXPECT_EQ(failed.err, "torvane-get: 127.0.0.1: the server answered with status 404\n");
}

// An environment variable set for the programs a test runs, and restored after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (saved_)
            ::setenv(name_, saved_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// --raw writes the body as received; --to writes a text reply in the code it names with
// its line ends as they came, and any other reply as received; --from names the page's
// code over its label; without --to the locale names the output code.
TEST(TorvaneGet, RawToAndFrom) {
    const std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01\n\n\r\0\xFF", 26);
    const std::string zip("PK\x03\x04\x14\0\0\0\x08\0\n\r\n\0\0\x01\x02", 18);
    const std::string utf8Body = "<P>漢字</P>\n<P>end</P>\n";
    const std::string eucBody = "<P>\xB4\xC1\xBB\xFA</P>\n<P>end</P>\n";
    const std::string jisBody = "<P>\x1B$B4A;z\x1B(B</P>\n<P>end</P>\n";
    const auto reply = [](const std::string& type, const std::string& body) {
        return "HTTP/1.0 200 OK\r\nContent-Type: " + type +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    const std::string emoji =
        "torvane-get: 127.0.0.1: 1 character the output code cannot hold written as 〓\n";
    RunCases({
        {"a PNG, --raw", Serving(reply("image/png", png)), {"--raw"}, 0, png, ""},
        {"a PNG, --to utf8", Serving(reply("image/png", png)), {"--to", "utf8"}, 0, png, ""},
        {"a ZIP, --to=sjis", Serving(reply("application/zip", zip)), {"--to=sjis"}, 0, zip, ""},
        {"Shift_JIS to UTF-8",
         Serving(reply("text/html", kSjisBody)),
         {"--to", "utf8"},
         0,
         utf8Body,
         ""},
        {"Shift_JIS to EUC-JP",
         Serving(reply("text/html", kSjisBody)),
         {"--to", "euc"},
         0,
         eucBody,
         ""},
        {"Shift_JIS to JIS",
         Serving(reply("text/html", kSjisBody)),
         {"--to", "jis"},
         0,
         jisBody,
         ""},
        {"a page as received", Serving(reply("text/html", kSjisBody)), {"--raw"}, 0, kSjisBody, ""},
        {"--from over the label",
         Serving(reply("text/html; charset=Shift_JIS", eucBody)),
         {"--from", "euc", "--to", "utf8"},
         0,
         utf8Body,
         ""},
        {"what Shift_JIS lacks",
         Serving(reply("text/plain; charset=utf-8", "a😀b\n")),
         {"--to", "sjis"},
         0,
         "a\x81\xAC"
         "b\n",
         emoji},
    });
    {
        const ScopedEnv locale("LC_ALL", "ja_JP.eucJP");
        LoopbackServer server(Serving(reply("text/html", kSjisBody)));
        const ProgramResult r = Get({"--from", "sjis", Url(server)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, eucBody) << "in the locale's code";
    }
    const TempDir dir;
    const std::string file = dir.Path() / "page.png";
    LoopbackServer server(Serving(reply("image/png", png)));
    const ProgramResult r = Get({"--raw", "-o", file, Url(server)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(file), png);
    for (const auto& [args, message] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--to", "latin1"},
              "invalid code 'latin1' for --to: utf8, sjis, euc or jis expected"},
             {{"--from=x"}, "invalid code 'x' for --from: utf8, sjis, euc or jis expected"},
             {{"--legacy", "--raw"},
              "--legacy writes what the window shows: --raw, --from and a --to other than utf8 "
              "do not go with it"},
             {{"--legacy", "--to", "sjis"},
              "--legacy writes what the window shows: --raw, --from and a --to other than utf8 "
              "do not go with it"},
         }) {
        std::vector<std::string> all = args;
        all.push_back("http://127.0.0.1:1/");
        const ProgramResult bad = Get(all);
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.err, "torvane-get: " + message + "\n" + std::string(kHint));
    }
}

// Proxies from the environment: http_proxy with its credentials, no_proxy and --noproxy
// going direct, -x winning, --legacy reading none; https_proxy through CONNECT.
TEST(TorvaneGet, ProxiesFromTheEnvironment) {
    const std::string page = Head(kSjisBody.size()) + kSjisBody;
    const std::string origin = "http://127.0.0.1:1/page"; // never reached through a proxy
    {
        LoopbackServer proxy(Serving(page));
        const ScopedEnv env("http_proxy",
                            ("http://u:p%40@127.0.0.1:" + std::to_string(proxy.Port())).c_str());
        const ProgramResult r = Get({origin});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, kPage);
        const std::string asked = proxy.Received();
        EXPECT_TRUE(asked.starts_with("GET http://127.0.0.1:1/page HTTP/1.0\r\n")) << asked;
        EXPECT_NE(asked.find("\r\nProxy-Authorization: Basic dTpwQA==\r\n"), std::string::npos)
            << asked;
    }
    for (const auto& [variable, option] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"no_proxy", {}}, {"", {"--noproxy", "localhost,127.0.0.1"}}, {"", {"--legacy"}}}) {
        SCOPED_TRACE(variable + (option.empty() ? "" : option[0]));
        LoopbackServer server(Serving(page));
        const ScopedEnv env("http_proxy", "http://127.0.0.1:1");
        const ScopedEnv skip("no_proxy", variable.empty() ? "" : "127.0.0.1");
        std::vector<std::string> args = option;
        args.push_back(Url(server));
        const ProgramResult r = Get(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(server.Received().starts_with("GET /page HTTP/1.0\r\n")) << server.Received();
    }
    {
        LoopbackServer proxy(Serving(page));
        const ScopedEnv env("http_proxy", "http://127.0.0.1:1");
        const ProgramResult r = Get({"-x", "127.0.0.1:" + std::to_string(proxy.Port()), origin});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(proxy.Received().starts_with("GET http://127.0.0.1:1/page HTTP/1.0\r\n"));
    }
    {
        LoopbackServer proxy(Serving("HTTP/1.0 403 Forbidden\r\n\r\n"));
        const ScopedEnv env("HTTPS_PROXY",
                            ("u:p@127.0.0.1:" + std::to_string(proxy.Port())).c_str());
        const ProgramResult r = Get({"https://127.0.0.1:1/page"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("HTTP/1.0 403 Forbidden"), std::string::npos) << r.err;
        EXPECT_EQ(proxy.Received(), "CONNECT 127.0.0.1:1 HTTP/1.0\r\nHost: 127.0.0.1:1\r\n"
                                    "Proxy-Authorization: Basic dTpw\r\n\r\n");
    }
    {
        const ScopedEnv env("http_proxy", "socks5://127.0.0.1:1");
        const ProgramResult r = Get({origin});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(
            r.err,
            "torvane-get: 127.0.0.1: invalid proxy 'socks5://127.0.0.1:1' in http_proxy: only "
            "http:// proxies are supported\n");
    }
}

// -I asks with HEAD and writes the header block alone, its Content-Length no promise of
// a body; -v shows the request and the reply's header with the credentials hidden.
TEST(TorvaneGet, HeadAndVerbose) {
    const std::string header = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                               "5000\r\n\r\n";
    {
        LoopbackServer server({ReadRequest(), Send(header), Hold()});
        const ProgramResult r = Get({"-I", Url(server)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, header);
        EXPECT_TRUE(server.Received().starts_with("HEAD /page HTTP/1.0\r\n")) << server.Received();
    }
    LoopbackServer server(Serving(Head(kSjisBody.size()) + kSjisBody));
    const ProgramResult r = Get(
        {"-v", "--legacy", "-H", "Authorization: Basic dTpw", "-H", "cookie: a=b", Url(server)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kSjisPage);
    EXPECT_TRUE(r.err.starts_with("> GET /page HTTP/1.0\n> Accept: ")) << r.err;
    EXPECT_NE(r.err.find("\n> Authorization: <hidden>\n> cookie: <hidden>\n< HTTP/1.0 200 OK\n"
                         "< Content-Type: text/html\n< Content-Length: 23\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("dTpw"), std::string::npos) << r.err;
}

// -O writes to the file the URL's last segment names, in the current directory.
TEST(TorvaneGet, RemoteName) {
    const TempDir dir;
    const std::string page = Head(kSjisBody.size()) + kSjisBody;
    for (const auto& [path, name] : std::vector<std::pair<std::string, std::string>>{
             {"/a/page.html?x=1", "page.html"}, {"/", "index.html"}, {"/dir/", "index.html"}}) {
        LoopbackServer server(Serving(page));
        const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + path;
        const ProgramResult r =
            RunProgram("/bin/sh", {"-c", "cd \"$1\" && exec \"$2\" -O --legacy \"$3\"", "sh",
                                   dir.Path().string(), TORVANE_GET, url});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(dir.Path() / name), kSjisPage) << path;
    }
    for (const auto& [args, message] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"-O", "http://127.0.0.1:1/.profile"},
              "-O: the URL's name '.profile' is no file name to write to; -o FILE names one"},
             {{"-O", "-o", "x", "http://127.0.0.1:1/a"},
              "-o and -O name 2 outputs for 1 URL: one for each URL at most"},
         }) {
        const ProgramResult r = Get(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "torvane-get: " + message + "\n" + std::string(kHint));
    }
}

// --compressed asks for the codings and decodes the reply; a coding sent unasked is
// decoded too, and a corrupt body ends the fetch with its reason.
TEST(TorvaneGet, Compressed) {
    // kSjisBody and 64 KiB of zeros as zlib writes them in gzip at level 9.
    const std::string body(
        "\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\x03\xB3\x09\xB0\xEB\xDA\xDF\x37\xCB\x46\x3F\xC0\x8E"
        "\xCB\x26\xC0\x2E\x35\x2F\x05\xCC\x04\x00\xFE\x8B\x1B\xA3\x17\x00\x00\x00",
        40);
    const std::string zeros(
        "\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\x03\xED\xC1\x01\x01\x00\x00\x00\x80\x90\xFE\xAF\xEE"
        "\x08\x0A\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x6A"
        "\xEB\x8E\x97\xD7\x00\x00\x01\x00",
        96);
    const auto reply = [](const std::string& coded) {
        return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\n"
               "Content-Length: " +
               std::to_string(coded.size()) + "\r\n\r\n" + coded;
    };
    const std::string utf8Body = "<P>漢字</P>\n<P>end</P>\n";
    {
        LoopbackServer server(Serving(reply(body)));
        const ProgramResult r = Get({"--compressed", "--to", "utf8", Url(server)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, utf8Body);
        EXPECT_NE(server.Received().find("\r\nAccept-Encoding: gzip, deflate, br, zstd\r\n"),
                  std::string::npos);
    }
    {
        LoopbackServer server(Serving(reply(body)));
        const ProgramResult r = Get({"--to=utf8", Url(server)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, utf8Body) << "sent unasked";
    }
    {
        LoopbackServer server(Serving(reply(body.substr(0, body.size() - 4))));
        const ProgramResult r = Get({"--compressed", Url(server)});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, utf8Body) << "what the stream held before its end";
        EXPECT_EQ(r.err,
                  "torvane-get: 127.0.0.1: the compressed body (gzip or deflate) is cut short\n");
    }
    {
        LoopbackServer server(Serving(reply(zeros)));
        const ProgramResult r = Get({"--compressed", "--max-size", "1K", Url(server)});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "torvane-get: 127.0.0.1: the decoded body passed the limit of 1024 bytes\n");
    }
}

namespace {

// Several URLs: each page written in turn, each -o with its URL, the rest on standard
// output; each message names its host; the exit status is the worst.
TEST(TorvaneGet, SeveralUrls) {
    const std::string missing = "HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\ngone";
    const std::string refusedUrl = "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/";
    {
        LoopbackServer first(Serving(Head(kSjisBody.size()) + kSjisBody));
        LoopbackServer second(Serving(missing));
        LoopbackServer third(Serving(Head(3) + "end"));
        const ProgramResult r = Get({"--fail", Url(first), Url(second), Url(third)});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, kPage + "gone" + "end");
        EXPECT_EQ(r.err, "torvane-get: 127.0.0.1: the server answered with status 404\n");
    }
    {
        LoopbackServer second(Serving(missing));
        const ProgramResult r = Get({"-f", refusedUrl, Url(second)});
        EXPECT_EQ(r.status, 1) << "a failure outweighs a --fail status";
        EXPECT_EQ(r.out, "gone");
        EXPECT_TRUE(r.err.starts_with("torvane-get: 127.0.0.1: エラーコード : 111")) << r.err;
        EXPECT_TRUE(r.err.ends_with("\ntorvane-get: 127.0.0.1: the server answered with "
                                    "status 404\n"))
            << r.err;
    }
    {
        // -o pairs with the first URL, -O with the second; the third goes to standard output.
        const TempDir dir;
        LoopbackServer first(Serving(Head(3) + "one"));
        LoopbackServer second(Serving(Head(3) + "two"));
        LoopbackServer third(Serving(Head(5) + "three"));
        const std::string file = (dir.Path() / "first.html").string();
        const ProgramResult r =
            RunProgram("/bin/sh", {"-c", "cd \"$1\" && shift && exec \"$@\"", "sh",
                                   dir.Path().string(), TORVANE_GET, "-o", file, "-O", Url(first),
                                   Origin(second) + "/second.html", Url(third)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "three");
        EXPECT_EQ(ReadFile(file), "one");
        EXPECT_EQ(ReadFile(dir.Path() / "second.html"), "two");
    }
    {
        // A usage error in one URL's output outweighs everything; the others are fetched.
        LoopbackServer first(Serving(Head(3) + "one"));
        const ProgramResult r = Get({"-o", "-", "-O", Url(first), refusedUrl + ".hidden"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "one");
        EXPECT_EQ(r.err, "torvane-get: -O: the URL's name '.hidden' is no file name to write to; "
                         "-o FILE names one\n" +
                             std::string(kHint));
    }
}

// A failure part-way leaves what came before it, as received, with the host's message.
TEST(TorvaneGet, AFailurePartWayKeepsWhatCame) {
    LoopbackServer server({ReadRequest(), Send(Head(100) + "partial\n"), Hold()});
    const ProgramResult r = Get({"--timeout", "1", Url(server)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "partial\n");
    EXPECT_EQ(r.err, "torvane-get: 127.0.0.1: "
                     "時間内にサーバーからデータ転送が行われなくなりました。\n");
}

} // namespace

namespace {

// --text reads a page whose charset was guessed again in the one a <meta> past the first
// 1024 bytes names, as the window does; --status then names it.
TEST(TorvaneGet, TextReadsAPageAgainInItsLateMetaCharset) {
    const std::string euc = "<p>\xC6\xFC\xCB\xDC\xB8\xEC</p>"; // 日本語 in EUC-JP
    const std::string filler = "<!--" + std::string(1100, 'x') + "-->";
    struct Case {
        std::string page, text, charset;
    };
    const Case cases[] = {
        {filler + "<meta charset=shift_jis>" + euc, "ﾆ", "charset=Shift_JIS charset-from=meta"},
        {filler + "<meta charset=euc-jp>" + euc, "日本語", "charset=EUC-JP charset-from=guess"},
        // The prescan had its say: the guess overruled its legacy label, and stays.
        {"<meta charset=shift_jis>" + filler + euc, "日本語", "charset=EUC-JP charset-from=guess"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page.substr(0, 30));
        LoopbackServer server(
            Serving("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + c.page));
        const ProgramResult r = Get({"--text", "--status", Url(server)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.charset), std::string::npos) << r.err;
    }
}

// The page is written as it arrives: its first bytes reach the reader of a FIFO while
// the server still holds the rest back, long before the silence limit ends the fetch.
TEST(TorvaneGet, ThePageIsWrittenAsItArrives) {
    const std::string first(70000, 'a');
    LoopbackServer server({ReadRequest(), Send(Head(first.size() + 4) + first), Hold()});
    const TempDir dir;
    const std::string fifo = (dir.Path() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto started = std::chrono::steady_clock::now();
    std::string read;
    std::chrono::steady_clock::duration readAfter{};
    std::thread reader([&] {
        // Blocking reads: the fetch's --timeout ends them, closing the FIFO.
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        char buffer[4096];
        for (ssize_t n;
             fd >= 0 && read.size() < first.size() && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            read.append(buffer, static_cast<std::size_t>(n));
        readAfter = std::chrono::steady_clock::now() - started;
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            read.append(buffer, static_cast<std::size_t>(n));
        if (fd >= 0) ::close(fd);
    });
    const ProgramResult r = Get({"--timeout", "3", "-o", fifo, Url(server)});
    const auto ended = std::chrono::steady_clock::now() - started;
    if (const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
    reader.join();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read, first);
    EXPECT_LT(readAfter + std::chrono::seconds(2), ended)
        << "the first bytes came only as the fetch ended";
}

} // namespace
