// The fetch unit: the header split on its own, then whole fetches against scripted
// loopback servers: the request bytes, the states, the replies, every fault.
#include "encoding/kanjicode.h"
#include "fetch/torvane.h"
#include "tests/support/fake_resolver.h"
#include "tests/support/loopback_server.h"
#include "tests/support/recording_error_box.h"
#include "tests/support/testsupport.h"
#include "tests/support/tls_server.h"

#include <QTimer>
#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <new>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <string>
#include <vector>

namespace {

using namespace testsupport;
using Torvane::HttpGet;

// The reply used by the split tests: a blank line in the body too, which a split at
// the wrong place would take for the end of the header block.
const std::string kHeader = "HTTP/1.0 200 OK\r\nContent-Length: 15\r\n\r\n";
const std::string kBody = "hello\r\n\r\nworld";

struct Split {
    std::string header;
    std::string buffer;
    std::int32_t received;
    bool operator==(const Split&) const = default;
};

Split Feed(const std::vector<std::string_view>& chunks) {
    Torvane::TInternalLodrix transfer;
    transfer.FInHeader = true; // as after the request is sent
    Torvane::ResponseHeader.clear();
    for (std::string_view chunk : chunks)
        transfer.ReceiveData(chunk);
    return {Torvane::ResponseHeader, std::string(transfer.FBuffer->Bytes()),
            Torvane::ReceivedBytes};
}

TEST(HeaderSplit, SameWhereverTheChunksSplitTheReply) {
    const std::string reply = kHeader + kBody;
    const Split whole = Feed({reply});
    EXPECT_EQ(whole, (Split{kHeader, kBody, static_cast<std::int32_t>(reply.size())}));
    const std::string_view all = reply;
    for (std::size_t a = 0; a <= reply.size(); ++a) {
        ASSERT_EQ(Feed({all.substr(0, a), all.substr(a)}), whole) << "split at " << a;
        for (std::size_t b = a; b <= reply.size(); b += 3)
            ASSERT_EQ(Feed({all.substr(0, a), all.substr(a, b - a), all.substr(b)}), whole)
                << "split at " << a << " and " << b;
    }
}

// A chunk that brings more than the limit lets in keeps what fits and stops there.
TEST(HeaderSplit, ChunkPastTheLimitKeepsWhatFits) {
    const testsupport::ScopedValue<std::int64_t> limit{Torvane::MaxPageSize, 20};
    Torvane::TInternalLodrix transfer;
    transfer.FInHeader = true;
    const std::string reply = kHeader + kBody + std::string(4096, 'x');
    EXPECT_THROW(transfer.ReceiveData(reply), Torvane::ETvLodrix);
    EXPECT_EQ(transfer.FBuffer->Bytes(), reply.substr(0, 20));
    EXPECT_TRUE(transfer.FInterrupted);
}

TEST(HeaderSplit, NoBlankLineKeepsEverythingInTheBuffer) {
    const std::string reply = "HTTP/1.0 200 OK\nX: y\n\nbody\n";
    EXPECT_EQ(Feed({reply}), (Split{"", reply, static_cast<std::int32_t>(reply.size())}));
}

// A header block of exactly size bytes, its blank line included.
std::string HeaderBlockOf(std::size_t size) {
    const std::string start = "HTTP/1.0 200 OK\r\nX-Filler: ";
    return start + std::string(size - start.size() - 4, 'y') + "\r\n\r\n";
}

// The limit on the header block is its whole length with the blank line, wherever the
// chunks cut it: a block one byte longer is refused even when it comes in one read.
TEST(HeaderSplit, TheHeaderLimitHoldsExactlyWhereverTheChunksSplit) {
    constexpr std::size_t kMost = 64;
    for (const std::size_t size : {kMost - 1, kMost, kMost + 1, kMost + 4}) {
        const std::string reply = HeaderBlockOf(size) + "body\r\n\r\n";
        for (std::size_t a = 0; a <= reply.size(); ++a) {
            platform::TMemoryStream buffer;
            std::optional<std::string> taken;
            std::size_t from = 0;
            for (const std::string_view chunk :
                 {std::string_view(reply).substr(0, a), std::string_view(reply).substr(a)}) {
                buffer.Write(chunk);
                if (!taken) taken = Torvane::TakeHeaderBlock(buffer, from, kMost);
                from = static_cast<std::size_t>(buffer.Size());
            }
            ASSERT_EQ(taken.has_value(), size <= kMost) << size << " split at " << a;
            if (taken) {
                ASSERT_EQ(*taken, HeaderBlockOf(size)) << size << " split at " << a;
            }
        }
    }
    // The transfer's own limit, in one read and cut near its end.
    const auto limit = static_cast<std::size_t>(Torvane::kMaxHeaderBlock);
    for (const std::size_t size : {limit, limit + 1, limit + 3, limit + 200000}) {
        const std::string reply = HeaderBlockOf(size) + "body";
        std::vector<std::size_t> splits{0, 1, size / 2};
        for (std::size_t a = size - 6; a <= size + 1; ++a)
            splits.push_back(a);
        for (const std::size_t a : splits) {
            const std::string_view all = reply;
            if (size <= limit) {
                const Split got = Feed({all.substr(0, a), all.substr(a)});
                ASSERT_EQ(got.header, HeaderBlockOf(size)) << size << " split at " << a;
                ASSERT_EQ(got.buffer, "body");
            } else {
                ASSERT_THROW(Feed({all.substr(0, a), all.substr(a)}), Torvane::ETvLodrix)
                    << size << " split at " << a;
            }
        }
    }
}

// Where HttpGet connects and what it asks for.
TEST(TargetFor, Urls) {
    struct Case {
        const char* url;
        const char* proxy;
        std::int32_t proxyPort;
        Torvane::Target want;
    };
    const Case cases[] = {
        {"http://host.example", "", 0, {"host.example", "host.example", 80, "/"}},
        {"host.example:8080/a/b?c=1", "", 0, {"host.example", "host.example", 8080, "/a/b?c=1"}},
        {"http://host.example?q=1", "", 0, {"host.example?q=1", "host.example?q=1", 80, "/"}},
        // A blank before the scheme makes it no scheme.
        {" http://host.example/", "", 0, {" http", " http", 80, "//host.example/"}},
        // The scheme in any case.
        {"HTTP://host.example/", "", 0, {"host.example", "host.example", 80, "/"}},
        {"http://host.example:x/", "", 0, {"host.example", "host.example", 80, "/"}},
        {"http://host.example:/", "", 0, {"host.example", "host.example", 80, "/"}},
        {"http://host.example:$1F90/", "", 0, {"host.example", "host.example", 8080, "/"}},
        {"", "", 0, {"", "", 80, "/"}},
        {"/a", "", 0, {"", "", 80, "/a"}},
        {"http://host.example:8080/x",
         "proxy.example",
         0,
         {"proxy.example", "host.example:8080", 80, "http://host.example:8080/x"}},
        {"host.example/x",
         "proxy.example",
         3128,
         {"proxy.example", "host.example", 3128, "host.example/x"}},
        // https: its own default port; the request as for http.
        {"https://host.example", "", 0, {"host.example", "host.example", 443, "/", true}},
        {"Https://host.example/a?b", "", 0, {"host.example", "host.example", 443, "/a?b", true}},
        {"https://host.example:8443/", "", 0, {"host.example", "host.example", 8443, "/", true}},
        {"https://host.example:x/", "", 0, {"host.example", "host.example", 443, "/", true}},
        // IPv6 literals: connected to without the brackets, named with them.
        {"http://[::1]:8080/x", "", 0, {"::1", "[::1]", 8080, "/x"}},
        {"https://[2001:db8::1]/", "", 0, {"2001:db8::1", "[2001:db8::1]", 443, "/", true}},
        {"[::1]/x", "", 0, {"::1", "[::1]", 80, "/x"}},
        {"http://[::1]:/", "", 0, {"::1", "[::1]", 80, "/"}},
        {"http://[::1]:8080/x",
         "proxy.example",
         0,
         {"proxy.example", "[::1]:8080", 80, "http://[::1]:8080/x"}},
        {"http://host.example/",
         "[::1]",
         3128,
         {"::1", "host.example", 3128, "http://host.example/"}},
        // Brackets around no IPv6 literal, or followed by more than a port, split as a name.
        {"http://[host.example]:81/", "", 0, {"[host.example]", "[host.example]", 81, "/"}},
        {"http://[::1]x/", "", 0, {"[", "[", 80, "/"}},
        // The fragment is never sent.
        {"http://host.example/a?b#frag", "", 0, {"host.example", "host.example", 80, "/a?b"}},
        {"http://host.example#top", "", 0, {"host.example", "host.example", 80, "/"}},
        {"https://host.example/#a#b/c", "", 0, {"host.example", "host.example", 443, "/", true}},
        {"http://host.example:8080/x#y",
         "proxy.example",
         0,
         {"proxy.example", "host.example:8080", 80, "http://host.example:8080/x"}},
        // Bytes the request line cannot carry, as %XX; escapes already there stay.
        {"http://host.example/a b?q=x y",
         "",
         0,
         {"host.example", "host.example", 80, "/a%20b?q=x%20y"}},
        {"http://host.example/\xE6\x97\xA5\xE6\x9C\xAC?\x8A\xBF",
         "",
         0,
         {"host.example", "host.example", 80, "/%E6%97%A5%E6%9C%AC?%8A%BF"}},
        {"http://host.example/\t\x01\x1F\x7F\xFF",
         "",
         0,
         {"host.example", "host.example", 80, "/%09%01%1F%7F%FF"}},
        {"http://host.example/%41%zz%", "", 0, {"host.example", "host.example", 80, "/%41%zz%"}},
        {"http://host.example/a b",
         "proxy.example",
         0,
         {"proxy.example", "host.example", 80, "http://host.example/a%20b"}},
    };
    for (const Case& c : cases) {
        const ScopedValue proxyHost(Torvane::ProxyHost, std::string(c.proxy));
        const ScopedValue proxyPort(Torvane::ProxyPort, c.proxyPort);
        const Torvane::Target got = Torvane::TargetFor(c.url);
        EXPECT_EQ(got.host, c.want.host) << c.url;
        EXPECT_EQ(got.hostHeader, c.want.hostHeader) << c.url;
        EXPECT_EQ(got.port, c.want.port) << c.url;
        EXPECT_EQ(got.requestTarget, c.want.requestTarget) << c.url;
        EXPECT_EQ(got.secure, c.want.secure) << c.url;
    }
}

// Where a Location or a link leads, as browsers resolve it.
TEST(ResolveUrl, References) {
    const std::string base = "http://host.example:8080/a/b/c?q#f";
    const std::string cases[][2] = {
        // absolute, another scheme's case or host, dot segments in them resolved
        {"https://other.example/x", "https://other.example/x"},
        {"HTTP://Other.example/./y/../z", "http://Other.example/z"},
        {"mailto:someone", "mailto:someone"},
        // on base's scheme
        {"//other.example/p?r", "http://other.example/p?r"},
        // on base's authority
        {"/x/y", "http://host.example:8080/x/y"},
        {"/x/../../y", "http://host.example:8080/y"},
        {"?r=1", "http://host.example:8080/a/b/c?r=1"},
        {"#g", "http://host.example:8080/a/b/c?q#g"},
        {"", "http://host.example:8080/a/b/c?q"},
        // beside base's last segment
        {"d", "http://host.example:8080/a/b/d"},
        {"d?r#s", "http://host.example:8080/a/b/d?r#s"},
        {"./d/", "http://host.example:8080/a/b/d/"},
        {"../d", "http://host.example:8080/a/d"},
        {"../../../../d", "http://host.example:8080/d"},
        {".", "http://host.example:8080/a/b/"},
        {"..", "http://host.example:8080/a/"},
        {"d/./e/../f", "http://host.example:8080/a/b/d/f"},
        {"g;x=1/../h", "http://host.example:8080/a/b/h"},
    };
    for (const auto& [reference, want] : cases)
        EXPECT_EQ(Torvane::ResolveUrl(base, reference), want) << reference;
    // A base without a path or a scheme, as typed.
    EXPECT_EQ(Torvane::ResolveUrl("http://host.example", "d"), "http://host.example/d");
    EXPECT_EQ(Torvane::ResolveUrl("host.example:81/a/b", "c"), "http://host.example:81/a/c");
    EXPECT_EQ(Torvane::ResolveUrl("https://[::1]:8443/a", "/b"), "https://[::1]:8443/b");
}

// The status code and the header fields, from the header block as it arrived.
TEST(ReceivedHeader, StatusCodeAndFields) {
    const std::string header = "HTTP/1.1 301 Moved Permanently\r\nLOCATION:  /next \t\r\n"
                               "X-A: 1\r\nX-Folded\r\nx-a: 2\r\nEmpty:\r\n\r\n";
    const ScopedValue received(Torvane::ReceivedHeader, header);
    EXPECT_EQ(Torvane::GetStatusCode(), 301);
    EXPECT_EQ(Torvane::GetHeaderField("Location"), "/next");
    EXPECT_EQ(Torvane::GetHeaderField("x-a"), "1");
    EXPECT_EQ(Torvane::GetHeaderField("Empty"), "");
    EXPECT_EQ(Torvane::GetHeaderField("X-Folded"), std::nullopt);
    EXPECT_EQ(Torvane::GetHeaderField("HTTP/1.1 301 Moved Permanently"), std::nullopt);
    EXPECT_EQ(Torvane::GetHeaderField("Absent"), std::nullopt);
    const std::pair<const char*, std::int32_t> statuses[] = {
        {"HTTP/1.0 404 Not Found\r\n\r\n", 404},
        {"HTTP/1.0 200\r\n\r\n", 200},
        {"HTTP/1.0 2000 OK\r\n\r\n", 0},
        {"HTTP/1.0 20 OK\r\n\r\n", 0},
        {"ICY 200 OK\r\n\r\n", 0},
        {"", 0},
    };
    for (const auto& [block, code] : statuses) {
        const ScopedValue other(Torvane::ReceivedHeader, std::string(block));
        EXPECT_EQ(Torvane::GetStatusCode(), code) << block;
    }
}

TEST(GetContentLength, HeaderBlocks) {
    struct Case {
        const char* header;
        std::int32_t length; // -1: raises
    };
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 1234\r\n\r\n", 1234},
        {"HTTP/1.0 200 OK\r\nServer: x\r\n\r\n", 0},
        {"", 0},
        {"HTTP/1.0 200 OK\r\nContent-Length:\t 77 \r\n\r\n", 77},
        {"HTTP/1.0 200 OK\r\nX-Content-Length: 5\r\nContent-Length: 9\r\n\r\n", 5},
        {"HTTP/1.0 200 OK\r\nX-Content-Length-Raw: 12\r\nContent-Length: 9\r\n\r\n", -1},
        {"HTTP/1.0 200 OK\r\nContent-Length: many\r\n\r\n", -1},
        {"HTTP/1.0 200 OK\r\ncontent-length: 9\r\n\r\n", 0},
    };
    for (const Case& c : cases) {
        const ScopedValue header(Torvane::ResponseHeader, std::string(c.header));
        if (c.length < 0)
            EXPECT_THROW(Torvane::GetContentLength(), platform::EConvertError) << c.header;
        else
            EXPECT_EQ(Torvane::GetContentLength(), c.length) << c.header;
    }
}

std::string Url(const LoopbackServer& server, const std::string& path = "/") {
    return "http://127.0.0.1:" + std::to_string(server.Port()) + path;
}

const std::string kRequestStart =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
    "Accept-Language: ja\r\n";
const std::string kUserAgent = "User-Agent: Mozilla/4.73 [ja] (Windows NT 5.0; U)\r\n";

TEST(HttpGet, RequestBytes) {
    ScopedRecordingBox box;
    {
        LoopbackServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\nok"), Close()});
        EXPECT_EQ(HttpGet(Url(server, "/a/b?c=1")), "ok\r\n");
        EXPECT_EQ(server.Received(), "GET /a/b?c=1 HTTP/1.0\r\n" + kRequestStart + kUserAgent +
                                         "Host: 127.0.0.1\r\n\r\n");
    }
    {
        // Extra lines follow the Host line; a User-Agent among them, in any case, stands
        // in for the built-in one; lines that end in CR LF leave one more empty line.
        LoopbackServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n"), Close()});
        Torvane::SetExtraHeaders("X-A: 1\r\nuser-agent: me\r\n");
        HttpGet(Url(server));
        EXPECT_EQ(server.Received(), "GET / HTTP/1.0\r\n" + kRequestStart +
                                         "Host: 127.0.0.1\r\nX-A: 1\r\nuser-agent: me\r\n\r\n\r\n");
        EXPECT_TRUE(Torvane::ExtraHeaders.empty());
    }
    {
        // Through a proxy (numeric, so nothing is looked up): the URL as it stands.
        LoopbackServer proxy({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n"), Close()});
        Torvane::SetProxy("127.0.0.1", proxy.Port());
        HttpGet("http://example.invalid:8080/x");
        EXPECT_EQ(proxy.Received(), "GET http://example.invalid:8080/x HTTP/1.0\r\n" +
                                        kRequestStart + kUserAgent +
                                        "Host: example.invalid:8080\r\n\r\n");
        EXPECT_TRUE(Torvane::ProxyHost.empty());
        EXPECT_EQ(Torvane::ProxyPort, 0);
    }
    EXPECT_TRUE(box.messages.empty());
}

TEST(HttpGet, Replies) {
    struct Case {
        const char* what;
        std::vector<ServerStep> script;
        std::string body;
        std::string header;
    };
    // Each server reads the request first: closing on unread bytes would reset.
    const std::string ok = "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n";
    const Case cases[] = {
        {"one chunk", {ReadRequest(), Send(ok + "body"), Close()}, "body\r\n", ok},
        // The end of the header block within the first four bytes of a later chunk.
        {"split header end",
         {ReadRequest(), Send("HTTP/1.0 200 OK\r\nX: y\r\n\r"), Pause(30), Send("\n\r\nbody\n"),
          Close()},
         "\r\nbody\r\n",
         "HTTP/1.0 200 OK\r\nX: y\r\n\r\n"},
        {"no blank line",
         {ReadRequest(), Send("HTTP/1.0 200 OK\nX: y\n\nbody"), Close()},
         "HTTP/1.0 200 OK\r\nX: y\r\n\r\nbody\r\n",
         ""},
        {"closes at once", {ReadRequest(), Close()}, "", ""},
        {"0x00 in the body",
         {ReadRequest(), Send(ok + std::string("ab\0cd", 5)), Close()},
         "ab\r\n",
         ok},
        {"LF CR is two line ends",
         {ReadRequest(), Send(ok + "a\n\rb"), Close()},
         "a\r\n\r\nb\r\n",
         ok},
        {"EUC-JP body",
         {ReadRequest(), Send(ok + Bytes({0xB4, 0xC1, 0xBB, 0xFA})), Close()},
         Bytes({0x8A, 0xBF, 0x8E, 0x9A, 0x0D, 0x0A}),
         ok},
    };
    for (const Case& c : cases) {
        ScopedRecordingBox box;
        LoopbackServer server(c.script);
        EXPECT_EQ(Hex(HttpGet(Url(server))), Hex(c.body)) << c.what;
        EXPECT_EQ(Torvane::ResponseHeader, c.header) << c.what;
        EXPECT_EQ(Torvane::GetFetchState(), Torvane::fsDone) << c.what;
        EXPECT_TRUE(box.messages.empty()) << c.what;
    }
}

// Records the states a fetch goes through, from its handlers' point of view: a fast
// timer samples FetchState while HttpGet waits.
struct StateSampler {
    platform::TTimer timer;
    std::vector<std::int32_t> seen;
    StateSampler() {
        timer.OnTimer = [this] {
            if (seen.empty() || seen.back() != Torvane::FetchState)
                seen.push_back(Torvane::FetchState);
        };
        timer.SetInterval(5);
        timer.SetEnabled(true);
    }
};

// An error's message as the box shows it, from the unit's own table.
std::string ErrorMessage(int code, Torvane::TFetchText kind) {
    return Torvane::FetchText(Torvane::ftErrorCode) + std::to_string(code) + "\r\n" +
           Torvane::FetchText(kind);
}

// A one-line text with its LF made CR LF, as the result has it.
std::string CrLf(const std::string& line) {
    return line.substr(0, line.size() - 1) + "\r\n";
}

// The page's charset: the reply's Content-Type, a byte order mark, a meta declaration or
// the text itself, and what the result holds for each, in Shift_JIS and in UTF-8.
TEST(HttpGet, CharsetOfThePage) {
    using kanjicode::CharsetSource;
    const std::string utf8 = "<P>日本語①～😀</P>\n";
    // The same in Windows-31J, the emoji as a reference.
    const std::string sjis = "<P>" +
                             Bytes({0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA, 0x87, 0x40, 0x81, 0x60}) +
                             "&#x1F600;</P>\r\n";
    const std::string undecided = Bytes({0xA4, 0xA2, 0xA4, 0xA4}) + "\n"; // あい in EUC-JP
    const std::string sjisPage = Bytes({0x93, 0xFA, 0x96, 0x7B}) + "\n";  // 日本
    // ん, which settles the guess, 丂 (JIS X 0212 behind SS3) and ① (NEC row 13) in eucJP-ms.
    const std::string eucExtended = Bytes({0xA4, 0xF3, 0x8F, 0xB0, 0xA1, 0xAD, 0xA1}) + "\n";
    struct Case {
        const char* what;
        std::string contentType; // the header's value; none when empty
        std::string body;
        bool utf8;        // the result in UTF-8
        std::string want; // the result
        int code;         // and the charset found
        CharsetSource source;
    };
    const Case cases[] = {
        {"UTF-8 by its text", "", utf8, false, sjis, kanjicode::jcUtf8, CharsetSource::Detected},
        {"UTF-8 by the header", "text/html; charset=UTF-8", "<P>ok</P>\n", false, "<P>ok</P>\r\n",
         kanjicode::jcUtf8, CharsetSource::Header},
        {"UTF-8 by its mark, which is dropped", "", "\xEF\xBB\xBF" + utf8, false, sjis,
         kanjicode::jcUtf8, CharsetSource::Bom},
        {"UTF-8 by a meta declaration", "text/html", "<meta charset=\"utf-8\"><P>&#x41;</P>\n",
         false, "<meta charset=\"utf-8\"><P>&#x41;</P>\r\n", kanjicode::jcUtf8,
         CharsetSource::Meta},
        {"UTF-8 whole", "", "\xEF\xBB\xBF" + utf8, true, "<P>日本語①～😀</P>\r\n", kanjicode::jcUtf8,
         CharsetSource::Bom},
        // A label decides only what the guess leaves open, and never against it.
        {"open guess, EUC-JP label", "text/html; charset=\"euc-jp\"", undecided, false,
         Bytes({0x82, 0xA0, 0x82, 0xA2}) + "\r\n", kanjicode::jcEuc, CharsetSource::Header},
        {"open guess, no label: EUC-JP kana by their score", "text/html", undecided, false,
         Bytes({0x82, 0xA0, 0x82, 0xA2}) + "\r\n", kanjicode::jcEuc, CharsetSource::Scored},
        {"open guess, no label, no clear score", "text/html", "\xB4\xC1\n", false, "\xB4\xC1\r\n",
         kanjicode::jcEucOrSjis, CharsetSource::Guess},
        {"Shift_JIS text, EUC-JP label", "text/html; charset=EUC-JP", sjisPage, false,
         CrLf(sjisPage), kanjicode::jcSjis, CharsetSource::Guess},
        {"unknown label", "text/html; charset=klingon", sjisPage, false, CrLf(sjisPage),
         kanjicode::jcSjis, CharsetSource::Guess},
        // In UTF-8, from the page's own code without loss.
        {"Shift_JIS in UTF-8", "", sjisPage, true, "日本\r\n", kanjicode::jcSjis,
         CharsetSource::Guess},
        {"eucJP-ms in UTF-8", "", eucExtended, true, "ん丂①\r\n", kanjicode::jcEuc,
         CharsetSource::Guess},
        {"ISO-2022-JP-2 in UTF-8", "", "\x1B$B$\"\x1B$(D0!\x1B(B.\n", true, "あ丂.\r\n",
         kanjicode::jcJis, CharsetSource::Guess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedRecordingBox box;
        const std::string header =
            "HTTP/1.0 200 OK\r\n" +
            (c.contentType.empty() ? std::string() : "Content-Type: " + c.contentType + "\r\n") +
            "\r\n";
        LoopbackServer server({ReadRequest(), Send(header + c.body), Close()});
        Torvane::SetResultInUtf8(c.utf8);
        EXPECT_EQ(Hex(HttpGet(Url(server))), Hex(c.want));
        EXPECT_FALSE(Torvane::ResultInUtf8) << "for the next fetch only";
        ASSERT_TRUE(Torvane::BodyCharset.has_value());
        EXPECT_EQ(Torvane::BodyCharset->code, c.code);
        EXPECT_EQ(Torvane::BodyCharset->source, c.source);
        EXPECT_TRUE(box.messages.empty());
    }
}

// The note after a page cut off by silence comes in the result's form.
TEST(HttpGet, InterruptedUtf8Page) {
    ScopedRecordingBox box;
    LoopbackServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n日本\n"), Hold()});
    const ScopedValue responseTimeout(Torvane::ResponseTimeout, 1);
    Torvane::SetResultInUtf8(true);
    EXPECT_EQ(HttpGet(Url(server)),
              "日本\r\n" + std::string(Torvane::FetchTextsUtf8[Torvane::ftInterrupted]) + "\r\n");
    EXPECT_EQ(box.messages.size(), 1u);
}

TEST(HttpGet, RefusedConnection) {
    ScopedRecordingBox box;
    const int port = RefusedPort();
    EXPECT_EQ(HttpGet("http://127.0.0.1:" + std::to_string(port) + "/"), "");
    EXPECT_EQ(Torvane::GetFetchState(), Torvane::fsFailed);
    EXPECT_EQ(box.messages,
              std::vector<std::string>{ErrorMessage(ECONNREFUSED, Torvane::ftErrorConnect)});
}

TEST(HttpGet, EmptyHostAndFailedLookup) {
    ScopedRecordingBox box;
    FakeResolver resolver;
    EXPECT_THROW(HttpGet("http://"), platform::ESocketError);
    EXPECT_EQ(Torvane::GetFetchState(), Torvane::fsDone);
    EXPECT_TRUE(resolver.asked.empty());

    resolver.error = "no such host";
    EXPECT_EQ(HttpGet("http://nowhere.invalid/"), "");
    EXPECT_EQ(Torvane::GetFetchState(), Torvane::fsDone);
    ASSERT_EQ(box.messages.size(), 1u);
    EXPECT_NE(box.messages[0].find("nowhere.invalid"), std::string::npos);
}

TEST(HttpGet, UrlWithLineEndsIsRejectedBeforeAnyConnection) {
    const std::string urls[] = {"http://127.0.0.1/\r\nX-Injected: 1", "http://a\nb/",
                                std::string("http://a/\0b", 11)};
    for (const std::string& url : urls) {
        FakeResolver resolver;
        EXPECT_THROW(HttpGet(url), Torvane::ETvLodrix) << Hex(url);
        EXPECT_TRUE(resolver.asked.empty());
        EXPECT_EQ(Torvane::CurrentTransfer, nullptr);
    }
}

// Refused before anything is looked up or connected.
TEST(HttpGet, PortsOutOfRangeAndUserInformation) {
    struct Case {
        std::string url;
        std::string proxy;
        int proxyPort;
        bool userInfo; // refused by the unit; otherwise the socket refuses the port
    };
    const Case cases[] = {
        {"http://host.invalid:83616/", "", 0, false},
        {"http://host.invalid:-1/", "", 0, false},
        {"http://host.invalid:65536/", "", 0, false},
        {"http://host.invalid:0/", "", 0, false},
        {"http://host.invalid/", "proxy.invalid", 70000, false},
        {"http://host.invalid/", "proxy.invalid", -8080, false},
        {"http://user:pw@host.invalid/", "", 0, true},
        {"http://user@host.invalid:8080/x", "", 0, true},
        {"user:pw@host.invalid/", "", 0, true},
        {"http://user:pw@host.invalid/", "proxy.invalid", 3128, true},
        {"https://host.invalid:65536/", "", 0, false},
        {"https://[::1]:0/", "", 0, false},
        {"http://[::1]:70000/x", "", 0, false},
        {"https://user:pw@host.invalid/", "", 0, true},
        {"https://user@[::1]:8443/", "", 0, true},
    };
    for (const Case& c : cases) {
        FakeResolver resolver;
        if (!c.proxy.empty()) Torvane::SetProxy(c.proxy, c.proxyPort);
        try {
            HttpGet(c.url);
            ADD_FAILURE() << c.url << " was fetched";
        } catch (const Torvane::ETvLodrix& e) {
            EXPECT_TRUE(c.userInfo) << c.url;
            EXPECT_EQ(e.Message(), Torvane::FetchText(Torvane::ftUserInfo));
        } catch (const platform::ESocketError& e) {
            EXPECT_FALSE(c.userInfo) << c.url;
            EXPECT_NE(e.Message().find("outside 1-65535"), std::string::npos) << e.Message();
        }
        EXPECT_TRUE(resolver.asked.empty()) << c.url;
        EXPECT_EQ(Torvane::ProxyHost, "") << "reset after the fetch";
    }
    // '@' after the authority is no user information.
    LoopbackServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\nok"), Close()});
    EXPECT_EQ(HttpGet(Url(server, "/a@b?c=d@e")), "ok\r\n");
}

// Refused before anything is looked up, each with a message of its own.
TEST(HttpGet, OtherSchemesAreRefused) {
    struct Case {
        const char* url;
        const char* proxy;
    };
    const Case cases[] = {
        {"ftp://host.invalid/", ""},
        {"FILE:///etc/passwd", ""},
        {"gopher://[::1]:70/", ""},
        {"ftp://host.invalid/", "proxy.invalid"},
    };
    for (const Case& c : cases) {
        FakeResolver resolver;
        if (*c.proxy != '\0') Torvane::SetProxy(c.proxy, 3128);
        try {
            HttpGet(c.url);
            ADD_FAILURE() << c.url << " was fetched";
        } catch (const Torvane::ETvLodrix& e) {
            EXPECT_EQ(e.Message(), Torvane::FetchText(Torvane::ftUnknownScheme)) << c.url;
        }
        EXPECT_TRUE(resolver.asked.empty()) << c.url;
        EXPECT_EQ(Torvane::CurrentTransfer, nullptr);
        EXPECT_EQ(Torvane::ProxyHost, "") << "reset after the fetch";
    }
}

// https through a proxy: the proxy is looked up and asked for a tunnel to the origin,
// which is never looked up here; its refusal ends the fetch with its status line.
TEST(HttpGet, HttpsThroughAProxyAsksForATunnelToTheOrigin) {
    const struct {
        const char* url;
        const char* proxy;
        const char* authority;
    } cases[] = {
        {"https://host.invalid/a", "proxy.invalid", "host.invalid:443"},
        {"HTTPS://[::1]:8443/#x", "127.0.0.1", "[::1]:8443"},
    };
    const std::string refusal = "HTTP/1.0 403 Forbidden";
    for (const auto& c : cases) {
        ScopedRecordingBox box;
        FakeResolver resolver;
        LoopbackServer proxy({ReadRequest(), Send(refusal + "\r\n\r\n"), Hold()});
        Torvane::SetProxy(c.proxy, proxy.Port());
        EXPECT_EQ(HttpGet(c.url), "");
        EXPECT_EQ(Torvane::GetFetchState(), Torvane::fsFailed);
        EXPECT_EQ(box.messages,
                  std::vector<std::string>{ErrorMessage(403, Torvane::ftTunnelRefused) + refusal})
            << c.url;
        EXPECT_EQ(proxy.Received(), "CONNECT " + std::string(c.authority) +
                                        " HTTP/1.0\r\nHost: " + c.authority + "\r\n\r\n")
            << c.url;
        EXPECT_EQ(resolver.asked, std::vector<std::string>{c.proxy}) << c.url;
    }
}

// What reaches the server for the URLs of today's web, over IPv6 loopback too: the
// fragment cut, the bytes the request line cannot carry escaped, the Host header as named.
TEST(HttpGet, RequestLineAndHostOfUrls) {
    struct Case {
        const char* address; // the server's
        const char* proxy;   // "": direct, {server} in url standing for its host and port
        std::string url;
        std::string line;
        std::string host;
    };
    const Case cases[] = {
        {"::1", "", "HTTP://{server}/x?a b#frag", "GET /x?a%20b HTTP/1.0", "[::1]"},
        {"127.0.0.1", "", "{server}/%7E\xE6\x97\xA5\t#top", "GET /%7E%E6%97%A5%09 HTTP/1.0",
         "127.0.0.1"},
        {"::1", "[::1]", "http://example.invalid:8080/a b#f",
         "GET http://example.invalid:8080/a%20b HTTP/1.0", "example.invalid:8080"},
    };
    for (const Case& c : cases) {
        ScopedRecordingBox box;
        LoopbackServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\nok"), Close()},
                              c.address);
        const std::string address = c.address;
        const std::string port = std::to_string(server.Port());
        std::string url = c.url;
        if (const std::size_t at = url.find("{server}"); at != std::string::npos)
            url.replace(at, 8, (address == "::1" ? "[::1]" : address) + ":" + port);
        if (*c.proxy != '\0') Torvane::SetProxy(c.proxy, server.Port());
        EXPECT_EQ(HttpGet(url), "ok\r\n") << url;
        EXPECT_EQ(server.Received(),
                  c.line + "\r\n" + kRequestStart + kUserAgent + "Host: " + c.host + "\r\n\r\n")
            << url;
        EXPECT_TRUE(box.messages.empty()) << url;
    }
}

// A server that will not stop: the page is cut at the limit, kept with the interruption
// note as after a timeout, and the fetch fails with a message naming the limit.
TEST(HttpGet, LimitsOnThePageAndTheHeaderBlock) {
    const std::string head = "HTTP/1.0 200 OK\r\n\r\n";
    struct Case {
        const char* what;
        std::vector<ServerStep> script;
        std::int64_t limit; // 0: the default
        Torvane::TFetchText text;
        std::int64_t cut; // the bytes kept, header block included
    };
    const Case cases[] = {
        {"endless body",
         {ReadRequest(), Send(head), Flood(std::string(4096, 'x'))},
         100000,
         Torvane::ftTooLarge,
         100000},
        {"endless header",
         {ReadRequest(), Flood("X-Filler: " + std::string(500, 'y') + "\r\n")},
         0,
         Torvane::ftHeaderTooLarge,
         Torvane::kMaxHeaderBlock},
    };
    for (const Case& c : cases) {
        ScopedRecordingBox box;
        LoopbackServer server(c.script);
        Torvane::SetMaxPageSize(c.limit);
        const std::string page = HttpGet(Url(server));
        EXPECT_EQ(Torvane::GetFetchState(), Torvane::fsFailed) << c.what;
        EXPECT_EQ(Torvane::MaxPageSize, Torvane::kDefaultMaxPageSize) << "reset after the fetch";
        ASSERT_EQ(box.messages.size(), 1u) << c.what;
        std::string message = Torvane::FetchText(c.text);
        const std::int64_t limit = c.limit != 0 ? c.limit : Torvane::kMaxHeaderBlock;
        message.replace(message.find("%1"), 2, std::to_string(limit));
        EXPECT_EQ(box.messages[0], message) << c.what;
        // The header block may overshoot its limit by what one read brought.
        EXPECT_GE(Torvane::GetReceivedBytes(), c.cut) << c.what;
        if (c.text == Torvane::ftTooLarge) {
            EXPECT_EQ(Torvane::GetReceivedBytes(), c.cut) << c.what;
            EXPECT_EQ(Torvane::GetBodyBytes(), c.cut - std::int64_t(head.size()));
            const std::string note = Torvane::FetchText(Torvane::ftInterrupted) + "\r\n";
            EXPECT_EQ(page, std::string(static_cast<std::size_t>(c.cut) - head.size(), 'x') +
                                "\r\n" + note);
        } else {
            EXPECT_TRUE(page.starts_with("X-Filler: ")) << c.what;
            EXPECT_EQ(Torvane::ResponseHeader, "") << c.what;
        }
    }
}

// An allocation that fails inside a handler ends the transfer like an error.
TEST(Transfer, AFailureInsideAHandlerEndsTheTransfer) {
    Torvane::TInternalLodrix transfer;
    try {
        transfer.Guarded([] { throw std::bad_alloc(); });
        ADD_FAILURE() << "nothing raised";
    } catch (const Torvane::ETvLodrix& e) {
        EXPECT_EQ(e.Message(), Torvane::FetchText(Torvane::ftOutOfMemory));
    }
    EXPECT_TRUE(transfer.FAborted) << "the wait in Fetch ends";
    EXPECT_EQ(Torvane::GetFetchState(), Torvane::fsFailed);
    EXPECT_FALSE(transfer.FTimer->Enabled());
}

// The silence limits, one second each here, in every state that can time out.
TEST(HttpGet, Timeouts) {
    struct Case {
        const char* what;
        int state; // the state the limit ran out in
        std::string body;
    };
    const std::string partial = "HTTP/1.0 200 OK\r\n\r\npartial\nbody";
    const std::string note = Torvane::FetchText(Torvane::ftInterrupted) + "\r\n";
    const Case cases[] = {
        {"lookup", Torvane::fsLookup, ""},
        {"connect", Torvane::fsConnecting, ""},
        {"no reply", Torvane::fsRequestSent, ""},
        {"reply stops", Torvane::fsReceiving, "partial\r\nbody\r\n" + note},
    };
    for (const Case& c : cases) {
        ScopedRecordingBox box;
        FakeResolver resolver;
        resolver.stalls = {"stalls.invalid"};
        StalledListener stalled;
        LoopbackServer server(c.state == Torvane::fsReceiving
                                  ? std::vector<ServerStep>{ReadRequest(), Send(partial), Hold()}
                                  : std::vector<ServerStep>{Hold()});
        std::string url = Url(server);
        if (c.state == Torvane::fsLookup) url = "http://stalls.invalid/";
        if (c.state == Torvane::fsConnecting)
            url = "http://127.0.0.1:" + std::to_string(stalled.Port()) + "/";
        const ScopedValue connectTimeout(Torvane::ConnectTimeout, 1);
        const ScopedValue responseTimeout(Torvane::ResponseTimeout, 1);
        StateSampler sampler;
        EXPECT_EQ(HttpGet(url), c.body) << c.what;
        EXPECT_EQ(Torvane::GetFetchState(), Torvane::fsFailed) << c.what;
        EXPECT_EQ(Torvane::ConnectTimeout, 120);
        ASSERT_EQ(box.messages.size(), 1u) << c.what;
        const auto timeout = Torvane::ftTimeoutLookup + (c.state - Torvane::fsLookup);
        EXPECT_EQ(box.messages[0], Torvane::FetchText(static_cast<Torvane::TFetchText>(timeout)))
            << c.what;
        // The last state before the failure (a tick may also have caught the -1 itself).
        std::vector<std::int32_t>& seen = sampler.seen;
        while (!seen.empty() && seen.back() == Torvane::fsFailed)
            seen.pop_back();
        ASSERT_FALSE(seen.empty()) << c.what;
        EXPECT_EQ(seen.back(), c.state) << c.what << ": the state the limit ran out in";
    }
}

// The limit on the whole transfer ends a lookup that never answers at once: the lookup
// is cancelled rather than waited for.
TEST(HttpGet, StopFetchDuringALookupCancelsIt) {
    ScopedRecordingBox box;
    FakeResolver resolver;
    resolver.stalls = {"stalls.invalid"};
    platform::TTimer deadline; // as torvane-get's --max-time
    deadline.SetInterval(50);
    deadline.OnTimer = [&deadline] {
        deadline.SetEnabled(false);
        Torvane::StopFetch("stopped");
    };
    deadline.SetEnabled(true);
    EXPECT_EQ(HttpGet("http://stalls.invalid/"), "");
    EXPECT_EQ(Torvane::GetFetchState(), Torvane::fsFailed);
    EXPECT_EQ(box.messages, std::vector<std::string>{"stopped"});
    EXPECT_EQ(resolver.asked, std::vector<std::string>{"stalls.invalid"});
    EXPECT_EQ(resolver.cancels, 1);
}

TEST(HttpGet, ResetAfterData) {
    const std::string reply = "HTTP/1.0 200 OK\r\n\r\nabc";
    {
        // The box is closed at once: the wait ends with the error, the result is empty,
        // and the close at the end of the fetch brings the state to 5.
        ScopedRecordingBox box;
        LoopbackServer server({ReadRequest(), Send(reply), Pause(100), Reset()});
        EXPECT_EQ(HttpGet(Url(server)), "");
        EXPECT_EQ(box.messages,
                  std::vector<std::string>{ErrorMessage(ECONNRESET, Torvane::ftErrorReceive)});
        EXPECT_EQ(Torvane::GetFetchState(), Torvane::fsDone);
    }
    {
        // While the box is open, a handler aborts the fetch as the window's timer does:
        // what arrived comes back.
        ScopedRecordingBox box;
        box.onShow = [](const std::string&) { Torvane::AbortFetch(); };
        LoopbackServer server({ReadRequest(), Send(reply), Pause(100), Reset()});
        EXPECT_EQ(HttpGet(Url(server)), "abc\r\n");
        EXPECT_EQ(Torvane::GetFetchState(), Torvane::fsDone);
    }
}

TEST(HttpGet, AbortAfterConnectReturnsWhatArrived) {
    ScopedRecordingBox box;
    LoopbackServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\npart"), Hold()});
    platform::TTimer aborter;
    aborter.OnTimer = [] {
        if (Torvane::FetchState == Torvane::fsReceiving) Torvane::AbortFetch();
    };
    aborter.SetInterval(5);
    aborter.SetEnabled(true);
    EXPECT_EQ(HttpGet(Url(server)), "part\r\n");
    EXPECT_EQ(Torvane::GetFetchState(), Torvane::fsDone);
    EXPECT_TRUE(box.messages.empty());
}

// An inner HttpGet from inside the wait of an outer one whose lookup never ends: both
// return, and each releases its own transfer (the leak checker of the sanitizer build
// sees to the second half).
TEST(HttpGet, ReentrantCall) {
    ScopedRecordingBox box;
    FakeResolver resolver;
    resolver.stalls = {"stalls.invalid"};
    LoopbackServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\ninner"), Close()});
    std::string inner;
    QTimer::singleShot(20, [&] { inner = HttpGet(Url(server)); });
    const std::string outer = HttpGet("http://stalls.invalid/");
    EXPECT_EQ(inner, "inner\r\n");
    EXPECT_EQ(outer, "") << "the outer wait ends on the state 5 the inner fetch set";
    EXPECT_EQ(Torvane::CurrentTransfer, nullptr);
    EXPECT_TRUE(box.messages.empty());
}

// https against the TLS server of tests/support on 127.0.0.1 (numeric: nothing is looked
// up), with the certificates made for the run. The silence limits bound each fetch.
class Https : public ::testing::Test {
protected:
    static void SetUpTestSuite() { certs_ = std::make_unique<TlsCertificates>(); }
    static void TearDownTestSuite() { certs_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(certs_->Error().empty()) << certs_->Error();
        Torvane::ConnectTimeout = 10;
        Torvane::ResponseTimeout = 10;
    }

    static std::string File(const std::string& name) { return certs_->File(name); }
    static std::string Url(const TlsServer& server, const std::string& path = "/") {
        return "https://127.0.0.1:" + std::to_string(server.Port()) + path;
    }

    static inline std::unique_ptr<TlsCertificates> certs_;
};

TEST_F(Https, BodyAndRequestAsOverHttp) {
    const struct {
        const char* what;
        const char* cert;
        bool trustTestCa;
        bool verifyPeer;
    } cases[] = {
        {"trusted through CaFile", "good", true, true},
        {"unverified, wrong name", "wrongname", false, false},
    };
    const std::string header = "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n";
    const std::string replyFile = File("reply");
    std::ofstream(replyFile, std::ios::binary) << header << Bytes({0xB4, 0xC1, 0xBB, 0xFA});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedRecordingBox box;
        const std::string saved = File(std::string("request-") + c.cert);
        TlsServer server({"--mode", "reply", "--cert", File(std::string(c.cert) + ".pem"), "--key",
                          File(std::string(c.cert) + ".key"), "--reply", replyFile, "--save",
                          saved});
        Torvane::SetTlsOptions(c.trustTestCa ? File("ca.pem") : "", c.verifyPeer);
        EXPECT_EQ(Hex(HttpGet(Url(server, "/a/b?c=1#frag"))),
                  Hex(Bytes({0x8A, 0xBF, 0x8E, 0x9A, 0x0D, 0x0A})));
        EXPECT_EQ(Torvane::ResponseHeader, header);
        EXPECT_EQ(Torvane::GetFetchState(), Torvane::fsDone);
        EXPECT_TRUE(box.messages.empty());
        EXPECT_TRUE(Torvane::CaFile.empty() && Torvane::VerifyPeer) << "reset after the fetch";
        ASSERT_TRUE(RunUntil([&] { return !server.Line("request").empty(); })) << server.Output();
        std::ifstream in(saved, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
                  "GET /a/b?c=1 HTTP/1.0\r\n" + kRequestStart + kUserAgent +
                      "Host: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(server.Line("sni"), "sni none") << "no SNI for an IP address";
    }
}

// Each failure ends the fetch in state -1 with the error code and a text for what failed.
// A server that takes the connection and never answers the handshake: the silence limit
// of the connect ends it, as for a connect that never completes.
TEST_F(Https, StalledHandshakeEndsAtTheSilenceLimit) {
    ScopedRecordingBox box;
    LoopbackServer server({ReadAll()});
    const ScopedValue connectTimeout(Torvane::ConnectTimeout, 1);
    EXPECT_EQ(HttpGet("https://127.0.0.1:" + std::to_string(server.Port()) + "/"), "");
    EXPECT_EQ(Torvane::GetFetchState(), Torvane::fsFailed);
    EXPECT_EQ(box.messages,
              std::vector<std::string>{Torvane::FetchText(Torvane::ftTimeoutConnecting)});
    EXPECT_TRUE(server.Received().starts_with("\x16\x03")) << "a TLS handshake record";
}

TEST_F(Https, TlsFailuresSayWhatFailed) {
    const struct {
        const char* what;
        const char* cert;   // the certificate the server shows; "cut": it closes mid-handshake
        const char* caFile; // instead of the test CA
        int code;
        Torvane::TFetchText text;
    } cases[] = {
        {"wrong name", "wrongname", nullptr, X509_V_ERR_IP_ADDRESS_MISMATCH,
         Torvane::ftTlsNameMismatch},
        {"expired", "expired", nullptr, X509_V_ERR_CERT_HAS_EXPIRED, Torvane::ftTlsExpired},
        {"not yet valid", "future", nullptr, X509_V_ERR_CERT_NOT_YET_VALID,
         Torvane::ftTlsNotYetValid},
        {"unknown issuer", "unknownca", nullptr, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
         Torvane::ftTlsUnknownIssuer},
        {"self-signed", "selfsigned", nullptr, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT,
         Torvane::ftTlsSelfSigned},
        {"server closes mid-handshake", "cut", nullptr, SSL_R_UNEXPECTED_EOF_WHILE_READING,
         Torvane::ftTlsHandshake},
        {"CaFile unreadable", "good", "/nonexistent/ca.pem", ENOENT, Torvane::ftTlsOther},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedRecordingBox box;
        const std::string cert = c.cert;
        const TlsServer server(cert == "cut" ? std::vector<std::string>{"--mode", "cut"}
                                             : std::vector<std::string>{
                                                   "--mode", "hold", "--cert", File(cert + ".pem"),
                                                   "--key", File(cert + ".key")});
        Torvane::SetTlsOptions(c.caFile ? c.caFile : File("ca.pem"), true);
        EXPECT_EQ(HttpGet(Url(server)), "");
        EXPECT_EQ(Torvane::GetFetchState(), Torvane::fsFailed);
        EXPECT_EQ(box.messages, std::vector<std::string>{ErrorMessage(c.code, c.text)})
            << server.Output();
    }
}

} // namespace
