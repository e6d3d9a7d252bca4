// torvane-get's stricter reading of URLs and replies, beside the window's: the
// Content-Length field, ports, hosts on the wire, and where a fetch goes by them.
#include "encoding/kanjicode.h"
#include "fetch/content_length.h"
#include "fetch/host_rules.h"
#include "fetch/page_text.h"
#include "fetch/proxy_env.h"
#include "fetch/torvane.h"
#include "tests/support/fake_resolver.h"
#include "tests/support/recording_error_box.h"
#include "tests/support/testsupport.h"
#include "tests/support/tls_server.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

using Torvane::ContentLength;

TEST(ContentLengthOf, HeaderFields) {
    const std::string start = "HTTP/1.0 200 OK\r\n";
    struct Case {
        std::string fields;
        ContentLength::Kind kind;
        std::int64_t value;
    };
    const Case cases[] = {
        {"Content-Length: 5000\r\n", ContentLength::Valid, 5000},
        {"content-length: 5000\r\n", ContentLength::Valid, 5000},
        {"CONTENT-LENGTH:\t42 \r\n", ContentLength::Valid, 42},
        {"Content-Length: 0\r\n", ContentLength::Valid, 0},
        {"", ContentLength::None, 0},
        {"Access-Control-Expose-Headers: Content-Length\r\nContent-Length: 7\r\n",
         ContentLength::Valid, 7},
        {"X-Original-Content-Length: 99999\r\n", ContentLength::None, 0},
        {"Content-Length-X: 9\r\n", ContentLength::None, 0},
        {"Content-Length: 5\r\ncontent-length: 5\r\n", ContentLength::Valid, 5},
        {"Content-Length: 5, 5\r\n", ContentLength::Valid, 5},
        {"Content-Length: 5\r\nContent-Length: 6\r\n", ContentLength::Conflicting, 0},
        {"Content-Length: 5, 6\r\n", ContentLength::Conflicting, 0},
        {"Content-Length: twelve\r\n", ContentLength::Invalid, 0},
        {"Content-Length: 12abc\r\n", ContentLength::Invalid, 0},
        {"Content-Length: +12\r\n", ContentLength::Invalid, 0},
        {"Content-Length: -1\r\n", ContentLength::Invalid, 0},
        {"Content-Length: 0x10\r\n", ContentLength::Invalid, 0},
        {"Content-Length: \r\n", ContentLength::Invalid, 0},
        {"Content-Length: 99999999999999999999\r\n", ContentLength::Invalid, 0},
        {"Content-Length: 9223372036854775807\r\n", ContentLength::Valid, 9223372036854775807},
        {"Content-Length: 1 2\r\n", ContentLength::Invalid, 0},
        // Bare LF, as some servers end their lines.
        {"Content-Length: 3\n", ContentLength::Valid, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        const ContentLength got = Torvane::ContentLengthOf(start + c.fields + "\r\n" +
                                                           "Content-Length: 1\r\n"); // the body
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.value, c.value);
    }
    // The status line is no field, whatever it says.
    EXPECT_EQ(Torvane::ContentLengthOf("Content-Length: 3\r\n\r\n").kind, ContentLength::None);
}

TEST(StrictPort, DecimalDigitsFrom1To65535) {
    for (const char* good : {"1", "80", "8080", "65535", "00080"})
        EXPECT_TRUE(Torvane::StrictPort(good).has_value()) << good;
    EXPECT_EQ(Torvane::StrictPort("08080"), 8080);
    for (const char* bad : {"", "0", "65536", "99999999999", "abc", "80a", "8080:9090", "0x1F90",
                            "$1F90", "+8080", " 8080", "8080 ", "8080\t", "-1"})
        EXPECT_FALSE(Torvane::StrictPort(bad).has_value()) << bad;
}

TEST(WireHost, NumericFormsNamesAndRefusals) {
    const std::string cases[][2] = {
        {"127.0.0.1", "127.0.0.1"},
        {"2130706433", "127.0.0.1"},
        {"0x7f000001", "127.0.0.1"},
        {"0x7f.1", "127.0.0.1"},
        {"0177.0.0.1", "127.0.0.1"},
        {"127.1", "127.0.0.1"},
        {"127.0.1", "127.0.0.1"},
        {"127.0.0.1.", "127.0.0.1"},
        {"0", "0.0.0.0"},
        {"4294967295", "255.255.255.255"},
        // Not numbers, so names: as curl takes them.
        {"4294967296", "4294967296"},
        {"256.0.0.1", "256.0.0.1"},
        {"1.2.3.4.5", "1.2.3.4.5"},
        {"08.1.1.1", "08.1.1.1"},
        {"example.com", "example.com"},
        {"localhost", "localhost"},
        {"Example.COM", "Example.COM"},
        // IDNA 2008, with TR46's mapping: case folded, then Punycode.
        {"日本語.example", "xn--wgv71a119e.example"},
        {"bücher.example", "xn--bcher-kva.example"},
        {"BÜCHER.example", "xn--bcher-kva.example"},
        {"faß.de", "xn--fa-hia.de"},
        {"", ""},
    };
    for (const auto& [host, wire] : cases)
        EXPECT_EQ(Torvane::WireHost(host), wire) << host;
    for (const char* bad : {"127.0.0.1\x0b", "exa\tmple.com", "a b", "host\x7f", "a\rb",
                            "\xFF\xFE.example", "\xE2\x98\x83\x01.example"})
        EXPECT_THROW(Torvane::WireHost(bad), Torvane::EUrlRefused) << bad;
}

// Where a fetch goes by the strict rules: the Host line carries a port other than the
// scheme's, the host is its wire form everywhere, a port is refused unless it is one.
TEST(TargetFor, StrictRules) {
    const testsupport::ScopedValue strict(Torvane::StrictHttp, true);
    struct Case {
        std::string url;
        std::string host, hostHeader;
        std::int32_t port;
        std::string requestTarget, serverName;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/a", "127.0.0.1", "127.0.0.1:8080", 8080, "/a", "127.0.0.1"},
        {"http://127.0.0.1:80/a", "127.0.0.1", "127.0.0.1", 80, "/a", "127.0.0.1"},
        {"https://127.0.0.1:443/", "127.0.0.1", "127.0.0.1", 443, "/", "127.0.0.1"},
        {"https://127.0.0.1:80/", "127.0.0.1", "127.0.0.1:80", 80, "/", "127.0.0.1"},
        {"http://127.0.0.1:/", "127.0.0.1", "127.0.0.1", 80, "/", "127.0.0.1"},
        {"http://[::1]:8080/x", "::1", "[::1]:8080", 8080, "/x", "::1"},
        {"http://2130706433:8080/", "127.0.0.1", "127.0.0.1:8080", 8080, "/", "127.0.0.1"},
        {"https://bücher.example:8443/", "xn--bcher-kva.example", "xn--bcher-kva.example:8443",
         8443, "/", "xn--bcher-kva.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const Torvane::Target t = Torvane::TargetFor(c.url);
        EXPECT_EQ(t.host, c.host);
        EXPECT_EQ(t.hostHeader, c.hostHeader);
        EXPECT_EQ(t.port, c.port);
        EXPECT_EQ(t.requestTarget, c.requestTarget);
        EXPECT_EQ(t.serverName, c.serverName);
    }
    for (const char* bad :
         {"http://127.0.0.1:abc/", "http://127.0.0.1:80a/", "http://127.0.0.1:8080:9090/",
          "http://127.0.0.1:99999999999/", "http://127.0.0.1:0x1F90/", "http://127.0.0.1:$1F90/",
          "http://127.0.0.1:+8080/", "http://127.0.0.1: 8080/", "http://127.0.0.1:8080\t/x",
          "http://127.0.0.1:0/", "http://127.0.0.1:65536/", "http://127.0.0.1\x0b/",
          "http://[::1]:x/"})
        EXPECT_THROW(Torvane::TargetFor(bad), Torvane::EUrlRefused) << bad;
}

TEST(TargetFor, StrictRulesThroughAProxy) {
    const testsupport::ScopedValue strict(Torvane::StrictHttp, true);
    const testsupport::ScopedValue proxy(Torvane::ProxyHost, std::string("0x7f.1"));
    const testsupport::ScopedValue proxyPort(Torvane::ProxyPort, 3128);
    const Torvane::Target plain = Torvane::TargetFor("HTTP://bücher.example:8080/a b#f");
    EXPECT_EQ(plain.host, "127.0.0.1");
    EXPECT_EQ(plain.port, 3128);
    EXPECT_EQ(plain.hostHeader, "xn--bcher-kva.example:8080");
    EXPECT_EQ(plain.requestTarget, "http://xn--bcher-kva.example:8080/a%20b");
    const Torvane::Target tls = Torvane::TargetFor("https://bücher.example/");
    EXPECT_EQ(tls.tunnel, "xn--bcher-kva.example:443");
    EXPECT_EQ(tls.serverName, "xn--bcher-kva.example");
    EXPECT_EQ(tls.hostHeader, "xn--bcher-kva.example");
    EXPECT_EQ(tls.host, "127.0.0.1");
}

// An internationalised name over https: the lookup, SNI and the certificate check all
// get its ASCII form. SNI is seen on a fetch that does not check; the test certificate is
// for other names, so the check fails, naming the ASCII form.
TEST(HttpGet, StrictRulesGiveTheAsciiNameToTheLookupSniAndTheCheck) {
    const testsupport::TlsCertificates certs;
    ASSERT_TRUE(certs.Error().empty()) << certs.Error();
    const std::string reply = certs.File("reply");
    std::ofstream(reply, std::ios::binary) << "HTTP/1.0 200 OK\r\n\r\nx";
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify);
        testsupport::TlsServer server({"--mode", "reply", "--cert", certs.File("good.pem"), "--key",
                                       certs.File("good.key"), "--reply", reply});
        testsupport::FakeResolver resolver;
        testsupport::ScopedRecordingBox box;
        Torvane::SetTlsOptions(certs.File("ca.pem"), verify);
        Torvane::SetStrictHttp(true);
        Torvane::HttpGet("https://bücher.example:" + std::to_string(server.Port()) + "/");
        EXPECT_EQ(resolver.asked, std::vector<std::string>{"xn--bcher-kva.example"});
        EXPECT_FALSE(Torvane::StrictHttp) << "reset after the fetch";
        if (!verify) {
            ASSERT_TRUE(testsupport::RunUntil([&] { return !server.Line("sni").empty(); }))
                << server.Output();
            EXPECT_EQ(server.Line("sni"), "sni xn--bcher-kva.example");
        } else {
            EXPECT_EQ(Torvane::TlsFailureDetail,
                      "the certificate of xn--bcher-kva.example failed verification: hostname "
                      "mismatch (it is not for xn--bcher-kva.example)");
        }
    }
}

} // namespace

namespace {

TEST(IsTextReply, TypesAndBytes) {
    const struct {
        const char* type;
        std::string body;
        bool text;
    } cases[] = {
        {"text/html; charset=utf-8", "x", true},
        {"TEXT/Plain", std::string("\0\1", 2), true},
        {"application/xhtml+xml", "", true},
        {"application/xml", "", true},
        {"application/json", "", true},
        {"application/ld+json", "", true},
        {"image/svg+xml", "", true},
        {"image/png", "<html>", false},
        {"application/zip", "", false},
        {"application/octet-stream", "plain", false},
        {"", "plain words\n", true},
        {"", std::string("\x89PNG\r\n\x1A\n\0\0", 10), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Torvane::IsTextReply(c.type, c.body), c.text) << c.type;
}

TEST(LocaleCode, TheFirstVariableSetNamesIt) {
    const struct {
        const char *all, *ctype, *lang;
        int code;
    } cases[] = {
        {nullptr, nullptr, nullptr, kanjicode::jcUtf8},
        {"", "", "C", kanjicode::jcUtf8},
        {nullptr, nullptr, "ja_JP.UTF-8", kanjicode::jcUtf8},
        {nullptr, nullptr, "ja_JP.eucJP", kanjicode::jcEuc},
        {nullptr, "ja_JP.EUC-JP", "ja_JP.UTF-8", kanjicode::jcEuc},
        {"ja_JP.SJIS", "ja_JP.eucJP", nullptr, kanjicode::jcSjis},
        {"", "ja_JP.Shift_JIS", nullptr, kanjicode::jcSjis},
        {nullptr, nullptr, "ja_JP.sjis@cjknarrow", kanjicode::jcSjis},
        {"C.UTF-8", "ja_JP.eucJP", nullptr, kanjicode::jcUtf8},
        {nullptr, nullptr, "POSIX", kanjicode::jcUtf8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Torvane::LocaleCode(c.all, c.ctype, c.lang), c.code)
            << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " "
            << (c.lang ? c.lang : "-");
}

// A page in each code, written in each code: line ends kept, nothing lost that the
// target holds, 〓 for what it lacks.
TEST(PageInCode, EveryCodeToEveryCode) {
    const std::string utf8 = "<p>漢字①\nｶﾅ</p>\r\n";
    const std::string sjis = "<p>\x8A\xBF\x8E\x9A\x87\x40\n\xB6\xC5</p>\r\n";
    const std::string euc = "<p>\xB4\xC1\xBB\xFA\xAD\xA1\n\x8E\xB6\x8E\xC5</p>\r\n";
    const struct {
        const char* what;
        std::string body;
        std::optional<int> from;
        int target;
        std::string text;
        std::size_t replaced;
    } cases[] = {
        {"sjis to utf8", sjis, kanjicode::jcSjis, kanjicode::jcUtf8, utf8, 0},
        {"euc to utf8", euc, kanjicode::jcEuc, kanjicode::jcUtf8, utf8, 0},
        {"utf8 to sjis", utf8, std::nullopt, kanjicode::jcSjis, sjis, 0},
        {"utf8 to euc", utf8, std::nullopt, kanjicode::jcEuc, euc, 0},
        {"sjis to euc", sjis, kanjicode::jcSjis, kanjicode::jcEuc, euc, 0},
        {"sjis stays", sjis, kanjicode::jcSjis, kanjicode::jcSjis, sjis, 0},
        {"utf8 stays, mark and all", "\xEF\xBB\xBFok\n", std::nullopt, kanjicode::jcUtf8,
         "\xEF\xBB\xBFok\n", 0},
        {"emoji to sjis", "a😀b\n", kanjicode::jcUtf8, kanjicode::jcSjis,
         "a\x81\xAC"
         "b\n",
         1},
        {"emoji to jis", "漢😀b", kanjicode::jcUtf8, kanjicode::jcJis,
         "\x1B$B4A\x1B(B\x1B$B\"\x2E\x1B(Bb", 1},
        {"invalid utf8",
         "a\xC0\xAF"
         "b",
         kanjicode::jcUtf8, kanjicode::jcUtf8,
         "a\xEF\xBF\xBD\xEF\xBF\xBD"
         "b",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Torvane::PageText page = Torvane::PageInCode(c.body, "", c.from, c.target);
        EXPECT_EQ(testsupport::Hex(page.text), testsupport::Hex(c.text));
        EXPECT_EQ(page.replaced, c.replaced);
    }
    // The label decides where no option does; --from wins over it.
    EXPECT_EQ(
        Torvane::PageInCode(euc, "text/html; charset=EUC-JP", std::nullopt, kanjicode::jcUtf8).text,
        utf8);
    EXPECT_EQ(Torvane::PageInCode("\x8A\xBF", "text/html; charset=utf-8", kanjicode::jcSjis,
                                  kanjicode::jcUtf8)
                  .text,
              "漢");
}

} // namespace

namespace {

TEST(NoProxyMatches, NamesSuffixesAddressesAndStar) {
    const struct {
        const char* host;
        const char* list;
        bool matches;
    } cases[] = {
        {"example.com", "example.com", true},
        {"www.Example.COM", "example.com", true},
        {"www.example.com", ".example.com", true},
        {"badexample.com", "example.com", false},
        {"example.com", "www.example.com", false},
        {"127.0.0.1", "localhost, 127.0.0.1", true},
        {"127.0.0.10", "127.0.0.1", false},
        {"::1", "[::1]", true},
        {"anything", " * ", true},
        {"host", "", false},
        {"host", ",,", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Torvane::NoProxyMatches(c.host, c.list), c.matches) << c.host << " / " << c.list;
}

TEST(ProxyFromEnvironment, VariablesAsCurlReadsThem) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        const char* what;
        std::string url;
        Env env;
        std::string noProxy;
        std::optional<std::string> host; // none: no proxy
        std::int32_t port = 0;
        std::string authorization{};
        std::string variable{};
    };
    const Case cases[] = {
        {"http",
         "http://a.test/",
         {{"http_proxy", "http://p.test:3128"}},
         "",
         "p.test",
         3128,
         "",
         "http_proxy"},
        {"HTTP_PROXY is not read",
         "http://a.test/",
         {{"HTTP_PROXY", "p.test:1"}},
         "",
         std::nullopt},
        {"https, upper case",
         "https://a.test/",
         {{"HTTPS_PROXY", "p.test"}},
         "",
         "p.test",
         1080,
         "",
         "HTTPS_PROXY"},
        {"https, lower case first",
         "https://a.test/",
         {{"https_proxy", "l.test:1"}, {"HTTPS_PROXY", "u.test:2"}},
         "",
         "l.test",
         1,
         "",
         "https_proxy"},
        {"all_proxy",
         "http://a.test/",
         {{"ALL_PROXY", "[::1]:8080/"}},
         "",
         "::1",
         8080,
         "",
         "ALL_PROXY"},
        {"credentials",
         "http://a.test/",
         {{"http_proxy", "http://u:p%40ss@p.test:1"}},
         "",
         "p.test",
         1,
         "Basic dTpwQHNz",
         "http_proxy"},
        {"no_proxy",
         "http://www.a.test/",
         {{"http_proxy", "p.test:1"}, {"no_proxy", "a.test"}},
         "",
         std::nullopt},
        {"NO_PROXY",
         "http://a.test:8080/",
         {{"http_proxy", "p.test:1"}, {"NO_PROXY", "*"}},
         "",
         std::nullopt},
        {"--noproxy",
         "http://a.test/",
         {{"http_proxy", "p.test:1"}},
         "b.test, a.test",
         std::nullopt},
        {"nothing set", "http://a.test/", {}, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Torvane::Environment env = [&c](const char* name) -> const char* {
            const auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        const std::optional<Torvane::ProxyChoice> got =
            Torvane::ProxyFromEnvironment(c.url, env, c.noProxy);
        ASSERT_EQ(got.has_value(), c.host.has_value());
        if (!got) continue;
        EXPECT_EQ(got->host, *c.host);
        EXPECT_EQ(got->port, c.port);
        EXPECT_EQ(got->authorization, c.authorization);
        EXPECT_EQ(got->variable, c.variable);
    }
    for (const char* bad : {"socks5://p.test:1", "p.test:0x50", "http://:80", "[::1"}) {
        const Torvane::Environment env = [bad](const char*) { return bad; };
        EXPECT_THROW(Torvane::ProxyFromEnvironment("http://a.test/", env), Torvane::EUrlRefused)
            << bad;
    }
}

} // namespace
