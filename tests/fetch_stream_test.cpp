// A fetch into a sink against scripted loopback servers: the page written as it arrives,
// what came before a failure kept, the stages on real sockets; and UTF-16 pages through
// HttpGet, whose line ends are made CR LF only once decoded.
#include "encoding/unicode.h"
#include "fetch/torvane.h"
#include "tests/fetch_codings.h"
#include "tests/support/loopback_server.h"
#include "tests/support/recording_error_box.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace testsupport;

std::string Url(const LoopbackServer& server) {
    return "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
}

class RecordingSink : public Torvane::ReplySink {
public:
    void Body(std::string_view bytes) override {
        body += bytes;
        if (onBody) onBody();
    }
    std::string body;
    std::function<void()> onBody;
};

Torvane::ReplyOptions Streaming() {
    Torvane::ReplyOptions options;
    options.target = kanjicode::jcUtf8;
    return options;
}

// The first bytes reach the sink while the server still holds the rest back.
TEST(FetchIntoSink, FirstBytesBeforeTheServerFinishes) {
    ScopedRecordingBox box;
    LoopbackServer server({ReadRequest(),
                           Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                "Content-Length: 100000\r\n\r\n日本語の"),
                           Hold()});
    RecordingSink sink;
    bool finishedAtFirst = true;
    sink.onBody = [&] {
        finishedAtFirst = server.Finished();
        Torvane::AbortFetch(); // seen: the test need not wait for the rest
    };
    Torvane::SetReplySink(Streaming(), &sink);
    EXPECT_EQ(Torvane::HttpGet(Url(server)), "");
    EXPECT_EQ(sink.body, "日本語の");
    EXPECT_FALSE(finishedAtFirst);
    EXPECT_EQ(Torvane::GetStatusCode(), 200);
    EXPECT_EQ(Torvane::GetBodyBytes(), 12);
}

// A body cut short of its framing fails with a message, after what came before it; so
// does one that breaks it.
TEST(FetchIntoSink, FailurePartWayKeepsWhatCame) {
    const std::string page(30000, 'a'); // held by the charset stage until the end
    struct Case {
        std::string reply;
        std::string message;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: "
         "text/html\r\n\r\n7530\r\n" +
             page,
         "the chunked body is cut short"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7530\r\n" + page + "\r\nxyz\r\n",
         "a chunk of the chunked body has no size"},
    };
    for (const Case& c : cases) {
        ScopedRecordingBox box;
        LoopbackServer server({ReadRequest(), Send(c.reply), Close()});
        RecordingSink sink;
        Torvane::SetReplySink(Streaming(), &sink);
        Torvane::HttpGet(Url(server));
        EXPECT_EQ(sink.body, page);
        EXPECT_EQ(box.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(Torvane::GetFetchState(), Torvane::fsFailed);
        EXPECT_EQ(Torvane::ReplyFault, Torvane::rfBadBody);
    }
}

// A reply that cannot start a status line is refused as its first bytes come, though the
// server holds the connection open.
TEST(FetchIntoSink, NoStatusLineRefusedAtOnce) {
    ScopedRecordingBox box;
    LoopbackServer server({ReadRequest(), Send("220 mail.example.test ESMTP ready\r\n"), Hold()});
    RecordingSink sink;
    Torvane::SetReplySink(Streaming(), &sink);
    Torvane::HttpGet(Url(server));
    EXPECT_EQ(box.messages, std::vector<std::string>{"not an HTTP reply"});
    EXPECT_EQ(Torvane::ReplyFault, Torvane::rfNotHttp);
    EXPECT_EQ(sink.body, "");
}

// Bare LF header lines, chunked, gzip and a legacy charset, on a real socket and in
// small pieces: the page in the output code, the header fields as the unit gives them.
TEST(FetchIntoSink, StagesOnTheSocket) {
    ScopedRecordingBox box;
    std::string text;
    while (text.size() < 200000)
        text += "<p>日本語のページです。</p>\n";
    const std::string euc = kanjicode::Utf8ToEuc(text, kanjicode::Unmappable::Fail).text;
    const std::string gzip = fetchtest::Deflated(euc, 31);
    std::vector<ServerStep> script{ReadRequest(),
                                   Send("HTTP/1.1 200 OK\nContent-Type: text/html; charset=EUC-JP\n"
                                        "Content-Encoding: gzip\nTransfer-Encoding: chunked\n\n")};
    for (std::size_t at = 0; at < gzip.size(); at += 1000) {
        const std::string part = gzip.substr(at, 1000);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        script.push_back(Send(size + part + "\r\n"));
    }
    script.push_back(Send("0\r\n\r\n"));
    script.push_back(Hold()); // the last chunk ends the page, not the connection
    LoopbackServer server(script);
    RecordingSink sink;
    Torvane::SetReplySink(Streaming(), &sink);
    Torvane::HttpGet(Url(server));
    EXPECT_EQ(box.messages, std::vector<std::string>{});
    EXPECT_EQ(Torvane::GetFetchState(), Torvane::fsDone);
    EXPECT_TRUE(sink.body == text);
    EXPECT_EQ(Torvane::GetHeaderField("content-encoding"), "gzip");
    EXPECT_EQ(Torvane::ResponseHeader.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    ASSERT_TRUE(Torvane::BodyCharset.has_value());
    EXPECT_EQ(Torvane::BodyCharset->code, kanjicode::jcEuc);
}

// A page in UTF-16 through HttpGet: decoded, then its line ends made CR LF, its byte order
// mark dropped; in Shift_JIS for the window, in UTF-8 with SetResultInUtf8.
TEST(HttpGetUtf16, DecodedBeforeItsLineEnds) {
    const std::string text = "日本語\nline two\r\nthree 😀\n";
    const std::string sjis = "\x93\xfa\x96\x7b\x8c\xea\r\nline two\r\nthree &#x1F600;\r\n";
    const std::string utf8 = "日本語\r\nline two\r\nthree 😀\r\n";
    const std::string le = kanjicode::Utf8ToUtf16Le(text, kanjicode::Unmappable::Fail).text;
    const std::string be = kanjicode::Utf8ToUtf16Be(text, kanjicode::Unmappable::Fail).text;
    struct Case {
        std::string type;
        std::string body;
    };
    const Case cases[] = {
        {"text/plain", "\xFF\xFE" + le},
        {"text/html", "\xFE\xFF" + be},
        {"text/plain; charset=utf-16le", le},
        {"text/plain; charset=UTF-16BE", be},
    };
    for (const Case& c : cases)
        for (const bool inUtf8 : {false, true}) {
            SCOPED_TRACE(c.type + (inUtf8 ? " in UTF-8" : ""));
            ScopedRecordingBox box;
            // A byte at a time, so that no chunk holds the whole mark or a whole pair.
            std::vector<ServerStep> script{
                ReadRequest(), Send("HTTP/1.0 200 OK\r\nContent-Type: " + c.type + "\r\n\r\n")};
            for (const char byte : c.body)
                script.push_back(Send(std::string(1, byte)));
            script.push_back(Close());
            LoopbackServer server(script);
            Torvane::SetResultInUtf8(inUtf8);
            EXPECT_EQ(Hex(Torvane::HttpGet(Url(server))), Hex(inUtf8 ? utf8 : sjis));
            EXPECT_TRUE(box.messages.empty());
        }
}

} // namespace
