// Runs torvane-get as a user would, against scripted loopback servers: the page on
// standard output, the messages and the status line on standard error, the exit status.
#include "fetch/torvane.h"
#include "tests/support/loopback_server.h"
#include "tests/support/run_program.h"
#include "tests/support/tls_server.h"

#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace testsupport;

// "漢字" in Shift_JIS; its first byte rules out EUC-JP, so the page stays as it is.
const std::string kSjisBody = "<P>\x8A\xBF\x8E\x9A</P>\n<P>end</P>\n";
const std::string kSjisPage = "<P>\x8A\xBF\x8E\x9A</P>\r\n<P>end</P>\r\n";
const std::string kUtf8Page = "<P>漢字</P>\r\n<P>end</P>\r\n";
constexpr std::string_view kHint = "Try 'torvane-get --help'.\n";
// A refused --max-size, its value where the bar stands.
const std::string kBadSize = "invalid size '|': a number of bytes expected, with K, M or G "
                             "after it if wanted, at most 2147483647";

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

std::string StatusLine(int state, std::size_t received, const std::string& length) {
    return "state=" + std::to_string(state) + " received=" + std::to_string(received) +
           " content-length=" + length + "\n";
}

std::vector<ServerStep> Serving(const std::string& reply) {
    return {ReadRequest(), Send(reply), Close()};
}

TEST(TorvaneGet, WritesThePageWithCrLfLineEndsAndTheStatusLine) {
    const std::string reply = Head(kSjisBody.size()) + kSjisBody;
    {
        LoopbackServer server(Serving(reply));
        const ProgramResult r = Get({Url(server), "--status"}); // an option after the URL
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kSjisPage);
        EXPECT_EQ(r.err,
                  StatusLine(Torvane::fsDone, reply.size(), std::to_string(kSjisBody.size())));
        EXPECT_TRUE(server.Received().starts_with("GET /page HTTP/1.0\r\n")) << server.Received();
    }
    {
        LoopbackServer server(Serving(reply));
        const ProgramResult r = Get({Url(server)});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kSjisPage);
        EXPECT_EQ(r.err, "");
    }
}

TEST(TorvaneGet, Utf8WritesThePageAsUtf8) {
    LoopbackServer server(Serving(Head(kSjisBody.size()) + kSjisBody));
    const ProgramResult r = Get({"--utf8", Url(server)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kUtf8Page);
    EXPECT_EQ(r.err, "");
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
        EXPECT_EQ(r.out, kSjisPage);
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
    EXPECT_TRUE(r.err.ends_with(std::string("\n").append(StatusLine(Torvane::fsFailed, 0, "0"))))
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
        const ProgramResult r = Get({"--timeout", "1", "--utf8", url});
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
        const ProgramResult r = Get({"--status", Url(server)});
        EXPECT_EQ(r.status, 0); // a length that is no number is no error of the fetch
        EXPECT_EQ(r.out, kSjisPage);
        EXPECT_EQ(r.err, StatusLine(Torvane::fsDone, reply.size(), c.shown));
    }
}

TEST(TorvaneGet, UrlsRejectedBeforeAnyConnectAreReportedAndFail) {
    struct Case {
        std::string url, message;
    };
    const Case cases[] = {
        {"http:///page", "Socket error: no address specified"},
        {"http://127.0.0.1/\r\nX: y",
         "URLに改行またはNUL文字が含まれているため、要求を送信できません。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const ProgramResult r = Get({c.url});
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
    const std::string status =
        StatusLine(Torvane::fsDone, reply.size(), std::to_string(body.size()));
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "shown");
        LoopbackServer server({ReadRequest(), Send(head + firstHalf), Pause(600),
                               Send(body.substr(firstHalf.size())), Close()});
        std::vector<std::string> args{"--status", Url(server)};
        if (quiet) args.push_back("-q");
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
    const std::string note = "<HR><H3>転送が中断されました!</H3>\r\n";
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
         std::string(102400 - head.size(), 'x') + "\r\n" + note,
         "ページが上限の102400バイトを超えたため、受信を打ち切りました。\n"},
        {"endless header",
         {ReadRequest(), Flood("X-Filler: " + std::string(1000, 'y') + "\r\n")},
         {"--utf8"},
         nullptr,
         "",
         "応答ヘッダが上限の1048576バイトを超えたため、受信を打ち切りました。\n"},
        {"short body",
         Serving("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\nfourteen bytes"),
         {},
         nullptr,
         "fourteen bytes\r\n",
         "torvane-get: the reply ended after 14 of the 100000 body bytes announced\n"},
        {"empty reply",
         {ReadRequest(), Close()},
         {},
         nullptr,
         "",
         "torvane-get: empty reply: the server closed the connection without sending anything\n"},
        {"reset mid-body",
         {ReadRequest(), Send(head + std::string(25000, 'z')), Pause(200), Reset()},
         {},
         nullptr,
         std::string(25000, 'z') + "\r\n",
         "サーバーからのデータ転送中にエラーが発生しました。\n"},
        {"standard output closed",
         Serving(head + "page"),
         {},
         "exec \"$0\" \"$@\" >&-",
         "",
         "torvane-get: write error: Bad file descriptor\n"},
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
        {"trusted", "good", {"--cacert", certs.File("ca.pem")}, 0, kSjisPage, ""},
        {"insecure", "wrongname", {"-k"}, 0, kSjisPage, warning},
        {"system store only", "good", {}, 1, "", "サーバーの証明書の発行者を確認できません。\n"},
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

// Refused before anything is looked up or connected.
TEST(TorvaneGet, RefusedUrls) {
    const std::string cases[][2] = {
        {"http://127.0.0.1:83616/", "port 83616 is outside 1-65535"},
        {"http://127.0.0.1:-1/", "port -1 is outside 1-65535"},
        {"http://user:pw@127.0.0.1:1/",
         "URLのユーザー情報（ユーザー名やパスワード）には対応していません。"},
    };
    for (const auto& [url, message] : cases) {
        const ProgramResult r = Get({url});
        EXPECT_EQ(r.status, 1) << url;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// Memory runs out while an endless body arrives: the transfer ends with the message and
// exit 1, rather than waiting for ever on a read that was never re-armed.
TEST(TorvaneGet, MemoryRunningOutEndsTheFetch) {
    LoopbackServer server(
        {ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n"), Flood(std::string(65536, 'x'))},
        "127.0.0.1", 30000);
    RunOptions options;
    options.deadlineMs = 30000;
    const ProgramResult r = RunProgram(
        "/bin/sh", {"-c", "ulimit -v 600000; exec \"$0\" \"$@\"", TORVANE_GET, Url(server)}, {},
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
        {{url, url + "b"}, "extra operand '" + url + "b': one URL expected"},
        {{"--", url, "--status"}, "extra operand '--status': one URL expected"},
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
        {{"-x", "127.0.0.1:70000", url},
         "invalid proxy '127.0.0.1:70000': the port must be 1 to 65535"},
        {{"-x", "127.0.0.1:0", url}, "invalid proxy '127.0.0.1:0': the port must be 1 to 65535"},
        {{"--max-size", "2G", url},
         std::string(kBadSize, 0, kBadSize.find('|')) + "2G" +
             kBadSize.substr(kBadSize.find('|') + 1)},
        {{"--max-size", "10T", url},
         std::string(kBadSize, 0, kBadSize.find('|')) + "10T" +
             kBadSize.substr(kBadSize.find('|') + 1)},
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

TEST(TorvaneGet, HelpGoesToStandardOutput) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h", "--bogus"}, {"http://127.0.0.1:1/", "-h"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ProgramResult r = Get(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.starts_with("Usage: torvane-get [OPTION...] URL\n")) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

} // namespace
