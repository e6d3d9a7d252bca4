// The options scripts use with torvane-get, each once with its errors: -w, -d, -u,
// --retry, and -b and -c with a cookie file written and read back.
#include "tests/support/loopback_server.h"
#include "tests/support/run_program.h"
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace testsupport;

const bool kQuietEnvironment = [] {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"})
        ::unsetenv(name);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    return true;
}();

constexpr std::string_view kHint = "Try 'torvane-get --help'.\n";

ProgramResult Get(const std::vector<std::string>& args) {
    return RunProgram(TORVANE_GET, args);
}

std::string Origin(const LoopbackServer& server) {
    return "http://127.0.0.1:" + std::to_string(server.Port());
}

std::vector<ServerStep> Serving(const std::string& reply) {
    return {ReadRequest(), Send(reply), Close()};
}

std::string Page(const std::string& body, const std::string& lines = {}) {
    return "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=EUC-JP\r\n" + lines +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Redirect(int status, const std::string& location) {
    return "HTTP/1.0 " + std::to_string(status) + " Moved\r\nLocation: " + location +
           "\r\nContent-Length: 0\r\n\r\n";
}

// -w after each URL's page, the last one given winning; "000" for no reply.
TEST(TorvaneGetScripts, WriteOutAfterEachPage) {
    LoopbackServer server(Serving(Page("\xB4\xC1\n")));
    const ProgramResult r =
        Get({"-w", "%{charset}", Origin(server) + "/a", "--write-out=%{http_code}|\\n",
             "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "漢\n200|\n000|\n") << r.out;
}

TEST(TorvaneGetScripts, WriteOutVariables) {
    LoopbackServer last(Serving(Page("\xB4\xC1\n")));
    LoopbackServer first(Serving(Redirect(302, Origin(last) + "/b")));
    const ProgramResult r =
        Get({"-L", "-w",
             "%{http_code} %{url_effective} %{content_type} %{charset} %{size_download} "
             "%{num_redirects}\\n",
             Origin(first) + "/a"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "漢\n200 " + Origin(last) + "/b text/plain; charset=EUC-JP EUC-JP 3 1\n");
    for (const auto& [format, message] : std::vector<std::pair<std::string, std::string>>{
             {"%{speed}", "invalid -w format: unknown variable '%{speed}': http_code, "
                          "url_effective, content_type, charset, size_download, time_total or "
                          "num_redirects expected"},
             {"%{http_code", "invalid -w format: '%{http_code' is left open: %{NAME} expected"},
         }) {
        const ProgramResult bad = Get({"-w", format, "http://127.0.0.1:1/"});
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.err, "torvane-get: " + message + "\n" + std::string(kHint));
    }
}

TEST(TorvaneGetScripts, DataPostsAForm) {
    const TempDir dir;
    const std::string file = dir.Write("form", "c=3&d=%E6");
    {
        LoopbackServer server(Serving(Page("ok")));
        const ProgramResult r = Get({"-d", "a=1", "--data", "@" + file, Origin(server) + "/f"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "ok");
        const std::string asked = server.Received();
        EXPECT_TRUE(asked.starts_with("POST /f HTTP/1.0\r\n")) << asked;
        EXPECT_NE(asked.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                             "Content-Length: 13\r\n"),
                  std::string::npos)
            << asked;
        EXPECT_TRUE(asked.ends_with("\r\n\r\na=1&c=3&d=%E6")) << asked;
    }
    {
        // 303 asks again with GET; 307 keeps the POST and its body.
        LoopbackServer last(Serving(Page("done")));
        LoopbackServer second(Serving(Redirect(303, Origin(last) + "/got")));
        LoopbackServer first(Serving(Redirect(307, Origin(second) + "/again")));
        const ProgramResult r =
            Get({"-L", "-H", "Content-Type: text/plain", "-d", "x", Origin(first) + "/"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "done");
        EXPECT_NE(first.Received().find("\r\nContent-Type: text/plain\r\n"), std::string::npos)
            << first.Received();
        EXPECT_TRUE(first.Received().ends_with("\r\n\r\nx")) << first.Received();
        EXPECT_EQ(first.Received().find("x-www-form-urlencoded"), std::string::npos);
        EXPECT_TRUE(second.Received().starts_with("POST /again HTTP/1.0\r\n"));
        EXPECT_TRUE(second.Received().ends_with("\r\n\r\nx")) << second.Received();
        EXPECT_TRUE(last.Received().starts_with("GET /got HTTP/1.0\r\n")) << last.Received();
        EXPECT_TRUE(last.Received().ends_with("\r\n\r\n")) << last.Received();
    }
    for (const auto& [args, message] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"-d", "@" + (dir.Path() / "absent").string()},
              "cannot read '" + (dir.Path() / "absent").string() +
                  "' for -d: No such file or directory"},
             {{"-I", "--data=x"}, "-d sends its data with POST, -I asks with HEAD: one expected"},
         }) {
        std::vector<std::string> all = args;
        all.push_back("http://127.0.0.1:1/");
        const ProgramResult bad = Get(all);
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.err, "torvane-get: " + message + "\n" + std::string(kHint));
    }
}

TEST(TorvaneGetScripts, UserSendsBasicCredentialsToItsHostOnly) {
    LoopbackServer other(Serving(Page("there")));
    LoopbackServer first(Serving(Redirect(302, Origin(other) + "/")));
    const ProgramResult r =
        Get({"-v", "-L", "-u", "user:pa:ss", "--insecure-auth", Origin(first) + "/"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "there");
    EXPECT_NE(first.Received().find("\r\nAuthorization: Basic dXNlcjpwYTpzcw==\r\n"),
              std::string::npos)
        << first.Received();
    EXPECT_EQ(other.Received().find("Authorization"), std::string::npos) << other.Received();
    EXPECT_NE(r.err.find("\n> Authorization: <hidden>\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("dXNlcjpwYTpzcw"), std::string::npos) << r.err;
    const std::string url = "http://127.0.0.1:1/";
    for (const auto& [args, message] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"-u", "user:pw", url},
              "-u: the password would cross the network readable to anyone on the way to '" + url +
                  "'; an https:// URL keeps it safe, --insecure-auth sends it all the same"},
             {{"--user", "nocolon", url}, "invalid --user 'nocolon': NAME:PASSWORD expected"},
             {{"-u", ":pw", url}, "invalid -u ':pw': NAME:PASSWORD expected"},
         }) {
        const ProgramResult bad = Get(args);
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.err, "torvane-get: " + message + "\n" + std::string(kHint));
    }
}

TEST(TorvaneGetScripts, RetryTriesAgain) {
    {
        // Two statuses that ask to come back, Retry-After 0, then the page.
        LoopbackServer server(std::vector<std::vector<ServerStep>>{
            Serving("HTTP/1.0 503 Busy\r\nRetry-After: 0\r\nContent-Length: 0\r\n\r\n"),
            Serving("HTTP/1.0 429 Slow down\r\nRetry-After: 0\r\nContent-Length: 0\r\n\r\n"),
            Serving(Page("here"))});
        const ProgramResult r = Get({"--retry", "3", Origin(server) + "/"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "here");
        EXPECT_EQ(r.err, "torvane-get: 127.0.0.1: trying again in 0 s (1 of 3 retries)\n"
                         "torvane-get: 127.0.0.1: trying again in 0 s (2 of 3 retries)\n");
    }
    {
        // Silence past --timeout, a wait of 1 s, then the page.
        LoopbackServer server(std::vector<std::vector<ServerStep>>{{ReadRequest(), ReadAll()},
                                                                   Serving(Page("late"))});
        const ProgramResult r = Get({"--retry=1", "--timeout", "1", Origin(server) + "/"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "late");
        EXPECT_NE(r.err.find("trying again in 1 s (1 of 1 retry)\n"), std::string::npos) << r.err;
    }
    {
        // A 404 is final; the retries run out on a 500.
        LoopbackServer missing(Serving("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
        EXPECT_EQ(Get({"--retry", "2", "-f", Origin(missing) + "/"}).err,
                  "torvane-get: 127.0.0.1: the server answered with status 404\n");
        const std::string broken =
            "HTTP/1.0 500 Oops\r\nRetry-After: 0\r\nContent-Length: 3\r\n\r\nbad";
        LoopbackServer server(
            std::vector<std::vector<ServerStep>>{Serving(broken), Serving(broken)});
        const ProgramResult r = Get({"--retry", "1", "-f", Origin(server) + "/"});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, "bad");
    }
    for (const std::string count : {"-1", "x", "10000", ""}) {
        const ProgramResult bad = Get({"--retry", count, "http://127.0.0.1:1/"});
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.err, "torvane-get: invalid retry count '" + count +
                               "': a number from 0 to 9999 expected\n" + std::string(kHint));
    }
}

// -c writes the cookies the replies set; -b sends them back, from the same file.
TEST(TorvaneGetScripts, CookiesWrittenAndReadBack) {
    const TempDir dir;
    const std::string jar = (dir.Path() / "cookies.txt").string();
    {
        LoopbackServer server(Serving(Page("set", "Set-Cookie: id=42; Path=/\r\n"
                                                  "Set-Cookie: theme=dark; Max-Age=3600\r\n")));
        const ProgramResult r = Get({"-b", jar, "-c", jar, Origin(server) + "/login"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(server.Received().find("Cookie"), std::string::npos) << "none yet";
    }
    const std::string text = ReadFile(jar);
    EXPECT_TRUE(text.starts_with("# Netscape HTTP Cookie File\n")) << text;
    EXPECT_NE(text.find("\n127.0.0.1\tFALSE\t/\tFALSE\t0\tid\t42\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tFALSE\t/\tFALSE\t"), std::string::npos) << text;
    {
        LoopbackServer server(Serving(Page("again")));
        const ProgramResult r = Get({"-v", "--cookie", jar, Origin(server) + "/page"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(server.Received().find("\r\nCookie: id=42; theme=dark\r\n"), std::string::npos)
            << server.Received();
        EXPECT_NE(r.err.find("\n> Cookie: <hidden>\n"), std::string::npos) << r.err;
    }
    const ProgramResult bad = Get({"-b", dir.Path().string(), "http://127.0.0.1:1/"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(bad.err.starts_with("torvane-get: cannot read the cookie file '")) << bad.err;
}

} // namespace
