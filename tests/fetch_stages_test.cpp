// The reply pipeline's stages on their own, each against a table of inputs fed whole and
// cut at every split point: the header parser, the chunked decoder, the charset stage,
// and the pipeline that joins them with the content decoders.
#include "encoding/kanjicode.h"
#include "encoding/unicode.h"
#include "fetch/charset_stage.h"
#include "fetch/chunked_decoder.h"
#include "fetch/page_text.h"
#include "fetch/reply_header_parser.h"
#include "fetch/reply_pipeline.h"
#include "fetch/reply_sinks.h"
#include "tests/fetch_codings.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::Hex;
using Torvane::HeaderEnd;

// Every way to cut text in two, and in three at every third place.
std::vector<std::vector<std::string_view>> Splits(std::string_view text) {
    std::vector<std::vector<std::string_view>> out{{text}};
    for (std::size_t a = 0; a <= text.size(); ++a) {
        out.push_back({text.substr(0, a), text.substr(a)});
        for (std::size_t b = a; b <= text.size(); b += 3)
            out.push_back({text.substr(0, a), text.substr(a, b - a), text.substr(b)});
    }
    return out;
}

std::string Shown(const std::vector<std::string_view>& pieces) {
    std::string out;
    for (const std::string_view piece : pieces)
        out += "[" + std::to_string(piece.size()) + "]";
    return out;
}

// header parser

struct Parsed {
    std::optional<std::string> block; // nothing: no end found
    std::string body;
    bool operator==(const Parsed&) const = default;
};

Parsed Parse(const std::vector<std::string_view>& pieces, HeaderEnd mode, std::size_t most) {
    Torvane::ReplyHeaderParser parser(mode, most);
    Parsed out;
    for (std::string_view piece : pieces) {
        if (!parser.Done()) piece.remove_prefix(parser.Put(piece));
        if (parser.Done()) out.body += piece;
    }
    if (parser.Done()) out.block = parser.Block();
    return out;
}

TEST(ReplyHeaderParser, BlankLineEndsTheBlockByEachMode) {
    struct Case {
        std::string reply;
        HeaderEnd mode;
        std::optional<std::string> block;
    };
    const std::string crlf = "HTTP/1.1 200 OK\r\nA: b\r\n\r\n";
    const std::string lf = "HTTP/1.0 200 OK\nA: b\n\n";
    const Case cases[] = {
        // CR LF: both modes
        {crlf + "body\r\n\r\nmore", HeaderEnd::BlankLine, crlf},
        {crlf + "body\r\n\r\nmore", HeaderEnd::CrLfOnly, crlf},
        // bare LF, and the two mixed, as curl reads them
        {lf + "body", HeaderEnd::BlankLine, lf},
        {lf + "body", HeaderEnd::CrLfOnly, std::nullopt},
        {"HTTP/1.0 200 OK\r\nA: b\n\r\nbody", HeaderEnd::BlankLine,
         "HTTP/1.0 200 OK\r\nA: b\n\r\n"},
        {"HTTP/1.0 200 OK\r\nA: b\r\n\nx\r\n\r\n", HeaderEnd::BlankLine,
         "HTTP/1.0 200 OK\r\nA: b\r\n\n"},
        {"HTTP/1.0 200 OK\r\nA: b\r\n\nx\r\n\r\n", HeaderEnd::CrLfOnly,
         "HTTP/1.0 200 OK\r\nA: b\r\n\nx\r\n\r\n"},
        // a CR alone ends no line
        {"HTTP/1.0 200 OK\r\rA: b\r\r", HeaderEnd::BlankLine, std::nullopt},
        // no end yet
        {"HTTP/1.0 200 OK\r\nA: b\r\n", HeaderEnd::BlankLine, std::nullopt},
        {"", HeaderEnd::BlankLine, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.reply));
        Parsed want{c.block, c.block ? c.reply.substr(c.block->size()) : ""};
        for (const auto& pieces : Splits(c.reply))
            ASSERT_EQ(Parse(pieces, c.mode, 1 << 20), want) << Shown(pieces);
    }
}

TEST(ReplyHeaderParser, BlockPastTheLimitIsTooLarge) {
    const std::string reply = "HTTP/1.0 200 OK\r\nA: b\r\n\r\n"; // 25 bytes
    for (const auto& pieces : Splits(reply)) {
        Torvane::ReplyHeaderParser fits(HeaderEnd::BlankLine, reply.size());
        Torvane::ReplyHeaderParser short_(HeaderEnd::BlankLine, reply.size() - 1);
        for (const std::string_view piece : pieces) {
            fits.Put(piece);
            short_.Put(piece);
        }
        ASSERT_TRUE(fits.Done() && !fits.TooLarge()) << Shown(pieces);
        ASSERT_TRUE(!short_.Done() && short_.TooLarge()) << Shown(pieces);
        ASSERT_EQ(short_.Block().size(), reply.size() - 1);
    }
}

TEST(ReplyHeaderParser, StatusAndFields) {
    const std::string block = "HTTP/1.1 404 Not Found\nContent-Type:  text/html \r\n"
                              "X-Empty:\r\ncontent-type: second\r\n\r\n";
    EXPECT_EQ(Torvane::StatusCodeOf(block), 404);
    EXPECT_EQ(Torvane::StatusCodeOf("HTTP/1.0 200\r\n\r\n"), 200);
    EXPECT_EQ(Torvane::StatusCodeOf("<html>\n\n"), -1);
    EXPECT_EQ(Torvane::FieldOf(block, "CONTENT-TYPE"), "text/html");
    EXPECT_EQ(Torvane::FieldOf(block, "x-empty"), "");
    EXPECT_EQ(Torvane::FieldOf(block, "Content"), std::nullopt);
    // The status line is no field, whatever it holds.
    EXPECT_EQ(Torvane::FieldOf("HTTP/1.0 200 A: b\r\n\r\n", "HTTP/1.0 200 A"), std::nullopt);
}

// chunked

// The data of a chunked body, or nothing where it raises (in a piece or at its end).
std::optional<std::string> Dechunked(const std::vector<std::string_view>& pieces) {
    Torvane::ChunkedDecoder decoder;
    std::string out;
    try {
        for (std::string_view piece : pieces)
            while (!piece.empty()) {
                std::size_t used = 0;
                out += decoder.Next(piece, used);
                piece.remove_prefix(used);
            }
        decoder.Finish();
    } catch (const Torvane::EChunkedBody&) {
        return std::nullopt;
    }
    return out;
}

TEST(ChunkedDecoder, ChunksExtensionsTrailersAndFaults) {
    struct Case {
        std::string coded;
        std::optional<std::string> data; // nothing: raises
    };
    const Case cases[] = {
        {"5\r\nhello\r\n0\r\n\r\n", "hello"},
        {"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world"},
        // extensions, dropped
        {"5;name=value\r\nhello\r\n6 ; x=\"a;b\"\r\n world\r\n0;last\r\n\r\n", "hello world"},
        // trailers, dropped
        {"3\r\nabc\r\n0\r\nX-Checksum: 1\r\nY: 2\r\n\r\n", "abc"},
        // bare LF, hex in either case, leading zeros
        {"3\nabc\n0\n\n", "abc"},
        {"A\r\n0123456789\r\na\r\n0123456789\r\n0\r\n\r\n", "01234567890123456789"},
        {"0003\r\nabc\r\n000\r\n\r\n", "abc"},
        // after the last chunk, nothing more is body
        {"3\r\nabc\r\n0\r\n\r\nHTTP/1.1 200 OK\r\n", "abc"},
        {"0\r\n\r\n", ""},
        // bad sizes
        {"x\r\nabc\r\n0\r\n\r\n", std::nullopt},
        {"\r\nabc\r\n0\r\n\r\n", std::nullopt},
        {"-3\r\nabc\r\n0\r\n\r\n", std::nullopt},
        {"3x\r\nabc\r\n0\r\n\r\n", std::nullopt},
        {"1000000000000000\r\n", std::nullopt},
        {"3\rabc\r\n0\r\n\r\n", std::nullopt},
        // data longer than its size
        {"3\r\nabcd\r\n0\r\n\r\n", std::nullopt},
        // cut short: in a size, in the data, before the last chunk, in the trailer
        {"", std::nullopt},
        {"3", std::nullopt},
        {"3\r\nab", std::nullopt},
        {"3\r\nabc\r\n", std::nullopt},
        {"3\r\nabc\r\n0\r\n", std::nullopt},
        {"3\r\nabc\r\n0\r\nX: y\r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.coded));
        for (const auto& pieces : Splits(c.coded))
            ASSERT_EQ(Dechunked(pieces), c.data) << Shown(pieces);
    }
}

TEST(ChunkedDecoder, FloodsOfSizeOrTrailerFail) {
    EXPECT_EQ(Dechunked({"5;" + std::string(1 << 20, 'x')}), std::nullopt);
    EXPECT_EQ(Dechunked({std::string(1 << 20, '0')}), std::nullopt);
    EXPECT_EQ(Dechunked({"0\r\n" + std::string(2 << 20, 'x')}), std::nullopt);
}

// charset stage

struct Staged {
    std::string text;
    std::optional<kanjicode::PageCharset> charset;
    std::uint64_t replaced = 0;
};

Staged Stage(const std::vector<std::string_view>& pieces, const std::string& type,
             std::optional<int> from, int target) {
    Staged out;
    Torvane::CharsetStage stage(type, from, target,
                                [&out](std::string_view bytes) { out.text += bytes; });
    for (const std::string_view piece : pieces)
        stage.Put(piece);
    stage.Finish();
    out.charset = stage.Charset();
    out.replaced = stage.Replaced();
    return out;
}

// In pieces of size bytes.
std::vector<std::string_view> Pieces(std::string_view text, std::size_t size) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0; at < text.size(); at += size)
        out.push_back(text.substr(at, size));
    return out;
}

std::string Sjis(std::string_view utf8) {
    return kanjicode::Utf8ToSjis(utf8, kanjicode::Unmappable::Fail).text;
}
std::string Euc(std::string_view utf8) {
    return kanjicode::Utf8ToEuc(utf8, kanjicode::Unmappable::Fail).text;
}

// What torvane-get writes for the whole page, as it arrives in pieces of any size.
TEST(CharsetStage, SameAsThePageWholeInEveryCode) {
    using namespace kanjicode;
    const std::string japanese = "<p>日本語のページです。ようこそ！</p>\n";
    const std::string emoji = "絵文字 \xF0\x9F\x98\x80 と髙\n";
    struct Case {
        std::string what;
        std::string type;
        std::string body;
        std::optional<int> from = std::nullopt;
    };
    const std::string eucLarge = testsupport::EucPage(300 * 1024, 7);
    const std::vector<Case> cases = {
        {"utf-8 labelled", "text/html; charset=utf-8", japanese + emoji},
        {"utf-8 bom", "text/plain", "\xEF\xBB\xBF" + japanese},
        {"utf-8 detected", "", japanese},
        {"utf-8 with a bad byte", "text/plain", japanese + "\xFF" + japanese},
        {"utf-8 meta", "text/html", "<meta charset=\"utf-8\">" + japanese},
        {"shift_jis labelled", "text/html; charset=Shift_JIS", Sjis(japanese)},
        {"shift_jis guessed", "text/html", Sjis(japanese + "ｶﾀｶﾅ")},
        {"euc-jp guessed", "text/html", Euc(japanese)},
        {"euc-jp large", "text/html", eucLarge},
        {"iso-2022-jp", "text/plain", Utf8ToJis(japanese, Unmappable::Fail).text},
        {"utf-16le bom", "text/plain",
         "\xFF\xFE" + Utf8ToUtf16Le(japanese + emoji, Unmappable::Fail).text},
        {"utf-16be bom", "text/plain",
         "\xFE\xFF" + Utf8ToUtf16Be(japanese + emoji, Unmappable::Fail).text},
        {"utf-16le label", "text/plain; charset=utf-16le",
         Utf8ToUtf16Le(japanese, Unmappable::Fail).text},
        {"from over the label", "text/html; charset=utf-8", Euc(japanese), jcEuc},
        {"ascii", "text/plain", "plain text\r\nline two\n"},
        {"empty", "text/plain", ""},
    };
    for (const Case& c : cases) {
        for (const int target : {int{jcUtf8}, int{jcSjis}, int{jcEuc}, int{jcJis}}) {
            SCOPED_TRACE(c.what + " to " + std::to_string(target));
            const Torvane::PageText whole = Torvane::PageInCode(c.body, c.type, c.from, target);
            for (const std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{4096},
                                           std::size_t{65536}, c.body.size() + 1}) {
                if (size == 1 && c.body.size() > 4096) continue;
                const Staged staged = Stage(Pieces(c.body, size), c.type, c.from, target);
                ASSERT_EQ(Hex(staged.text), Hex(whole.text)) << "pieces of " << size;
                ASSERT_EQ(staged.charset->code, whole.charset.code);
                ASSERT_EQ(staged.charset->invalid, whole.charset.invalid);
                ASSERT_EQ(staged.replaced, whole.replaced);
            }
        }
    }
}

// How much of the body must have come before the first text is written.
std::size_t FirstOutputAfter(const std::string& body, const std::string& type) {
    std::string out;
    Torvane::CharsetStage stage(type, std::nullopt, kanjicode::jcUtf8,
                                [&out](std::string_view bytes) { out += bytes; });
    for (std::size_t at = 0; at < body.size(); at += 512) {
        stage.Put(std::string_view(body).substr(at, 512));
        if (!out.empty()) return std::min(at + 512, body.size());
    }
    return body.size() + 1;
}

TEST(CharsetStage, FirstTextAsSoonAsTheCharsetIsKnown) {
    using namespace kanjicode;
    const std::string line = "<p>日本語のページです。ようこそ！</p>\n";
    std::string utf8;
    while (utf8.size() < (3 << 20))
        utf8 += line;
    const std::string euc = testsupport::EucPage(3 << 20, 11);
    // ESC-free text valid as EUC-JP and Shift_JIS alike, which no prefix settles.
    std::string open;
    while (open.size() < (3 << 20))
        open += "\xB0\xA1\xB0\xA2 ";
    ASSERT_EQ(GuessKanjiCode(open), jcEucOrSjis);
    // a byte order mark, a UTF-8 label: at once
    EXPECT_EQ(FirstOutputAfter("\xEF\xBB\xBF" + utf8, "text/plain"), 512u);
    EXPECT_EQ(FirstOutputAfter("\xFF\xFE" + Utf8ToUtf16Le(utf8, Unmappable::Fail).text, ""), 512u);
    EXPECT_EQ(FirstOutputAfter(utf8, "text/html; charset=UTF-8"), 512u);
    // a meta: once its first 1024 bytes have come
    EXPECT_EQ(FirstOutputAfter("<meta charset=utf-8>" + utf8, "text/html"), 1024u);
    // no label: the first 64 KiB
    EXPECT_EQ(FirstOutputAfter(utf8, "text/html"), Torvane::kDecideBytes);
    EXPECT_EQ(FirstOutputAfter(euc, "text/html; charset=EUC-JP"), Torvane::kDecideBytes);
    // open text: 1 MiB, then read as the tie-breaker or Shift_JIS reads it
    EXPECT_EQ(FirstOutputAfter(open, "text/plain"), Torvane::kMostHeld);
}

// pipeline

struct Outcome {
    std::string body;
    std::string error; // empty: none
    bool ended = false;
};

class RecordingSink : public Torvane::ReplySink {
public:
    bool Header(std::string_view block) override {
        header = block;
        return keep;
    }
    void BodyKind(bool isText) override { text = isText; }
    void Body(std::string_view bytes) override {
        EXPECT_TRUE(text.has_value()) << "body before its kind";
        body += bytes;
    }
    std::string header, body;
    std::optional<bool> text;
    bool keep = true;
};

Outcome Piped(const std::vector<std::string_view>& pieces, const Torvane::ReplyOptions& options) {
    RecordingSink sink;
    Torvane::ReplyPipeline pipeline(options, sink);
    Outcome out;
    try {
        for (const std::string_view piece : pieces)
            out.ended = pipeline.Put(piece);
        pipeline.Finish();
    } catch (const std::exception& e) {
        out.error = e.what();
        try {
            pipeline.Finish(); // as the fetch does after a failure
        } catch (const std::exception&) {
        }
    }
    out.body = sink.body;
    return out;
}

std::string Chunked(std::string_view data, std::size_t size) {
    std::string out;
    for (std::size_t at = 0; at < data.size(); at += size) {
        const std::string_view part = data.substr(at, size);
        char hex[32];
        std::snprintf(hex, sizeof hex, "%zx", part.size());
        out += std::string(hex) + ";ext=1\r\n" + std::string(part) + "\r\n";
    }
    return out + "0\r\nTrailer: x\r\n\r\n";
}

TEST(ReplyPipeline, StagesTogether) {
    using namespace kanjicode;
    const std::string text = "<p>日本語のページ</p>\n" + std::string(300, 'x') + "\n";
    const std::string gzip = fetchtest::Deflated(text, 31);
    Torvane::ReplyOptions utf8;
    Torvane::ReplyOptions raw;
    raw.convert = false;
    Torvane::ReplyOptions legacy;
    legacy.headerEnd = HeaderEnd::CrLfOnly;
    Torvane::ReplyOptions head;
    head.head = true;
    Torvane::ReplyOptions sjis;
    sjis.target = jcSjis;
    const std::string png = testsupport::Bytes(
        {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0xFF, 0xFE});
    struct Case {
        std::string what;
        std::string reply;
        Torvane::ReplyOptions options;
        std::string body;
        std::string error = "";
        bool ended = true;
    };
    const std::vector<Case> cases = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", utf8, "hello"},
        {"close", "HTTP/1.0 200 OK\r\n\r\nhello", utf8, "hello", "", false},
        {"bare LF", "HTTP/1.0 200 OK\nContent-Type: text/plain\n\n日本\n", utf8, "日本\n", "",
         false},
        {"chunked gzip",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n"
         "Content-Length: 3\r\n\r\n" +
             Chunked(gzip, 7) + "after",
         utf8, text},
        {"chunked to HTTP/1.0",
         "HTTP/1.0 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" + Chunked("abc", 2), raw,
         "abc"},
        {"shift_jis out",
         "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=euc-jp\r\n\r\n" + Euc("日本語"), sjis,
         Sjis("日本語"), "", false},
        {"binary as it came", "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\n\r\n" + png, utf8, png,
         "", false},
        {"binary without a type", "HTTP/1.0 200 OK\r\n\r\n" + png, utf8, png, "", false},
        {"raw", "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=euc-jp\r\n\r\n" + Euc("日本"),
         raw, Euc("日本"), "", false},
        {"head", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", head, ""},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\nhello", utf8, ""},
        // the window's reading: CR LF CR LF only, the rest as it came
        {"legacy", "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunked("abc", 2),
         legacy, Chunked("abc", 2), "", false},
        {"legacy without a header", "HTTP/1.0 200 OK\nX: y\n\nbody", legacy,
         "HTTP/1.0 200 OK\nX: y\n\nbody", "", false},
        // faults
        {"not http", "<html>\n\n", utf8, "", "not an HTTP reply", false},
        {"no blank line to wait for", "220 mail.example.test ESMTP ready\r\n", utf8, "",
         "not an HTTP reply", false},
        {"nearly http", "HTTX/1.0 200 OK\r\n\r\nbody", utf8, "", "not an HTTP reply", false},
        {"bad length", "HTTP/1.0 200 OK\r\nContent-Length: 5x\r\n\r\nhello", utf8, "",
         "invalid Content-Length '5x'", false},
        {"header cut short", "HTTP/1.0 200 OK\r\n", utf8, "",
         "the reply ended inside its header block", false},
        {"chunked cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n",
         raw, "abc", "the chunked body is cut short", false},
        {"chunked broken",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\n", raw, "abc",
         "a chunk of the chunked body has no size", false},
        {"chunked bad size",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2z\r\n", raw, "abc",
         "a chunk size of the chunked body is not a hex number", false},
        {"gzip cut short",
         "HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + gzip.substr(0, gzip.size() - 4), raw,
         text, "the compressed body (gzip or deflate) is cut short", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& pieces : Splits(c.reply)) {
            const Outcome out = Piped(pieces, c.options);
            ASSERT_EQ(out.error, c.error) << Shown(pieces);
            ASSERT_EQ(Hex(out.body), Hex(c.body)) << Shown(pieces);
            if (c.error.empty()) {
                ASSERT_EQ(out.ended, c.ended) << Shown(pieces);
            }
        }
    }
}

// --max-size holds the body after its content decoding: a bomb stops at the limit, and
// what came within it is written.
TEST(ReplyPipeline, LimitOnTheDecodedBody) {
    const std::string zeros(16 << 20, '\0');
    Torvane::ReplyOptions options;
    options.convert = false;
    options.maxSize = 1 << 20;
    for (const fetchtest::Coded& c : fetchtest::Codings(zeros)) {
        SCOPED_TRACE(c.coding);
        const std::string reply =
            "HTTP/1.0 200 OK\r\nContent-Encoding: " + std::string(c.coding) + "\r\n\r\n" + c.body;
        const Outcome out = Piped({reply}, options);
        EXPECT_EQ(out.error, "the decoded body passed the limit of 1048576 bytes");
        EXPECT_EQ(out.body.size(), std::size_t{1} << 20);
    }
    const Outcome plain = Piped({"HTTP/1.0 200 OK\r\n\r\n" + std::string(3000, 'x')}, [] {
        Torvane::ReplyOptions small;
        small.maxSize = 1000;
        return small;
    }());
    EXPECT_EQ(plain.error, "the body passed the limit of 1000 bytes");
    EXPECT_EQ(plain.body, std::string(1000, 'x'));
}

TEST(ReplyPipeline, SinkToldTextFromBinary) {
    struct Case {
        std::string reply;
        bool text;
    };
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<p>x", true},
        {"HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n{}", true},
        {"HTTP/1.0 200 OK\r\nContent-Type: image/png\r\n\r\nplain bytes", false},
        {"HTTP/1.0 200 OK\r\n\r\n" + std::string("\x89PNG\0\0\xFF", 7), false},
        {"HTTP/1.0 200 OK\r\n\r\nplain text", true},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        Torvane::ReplyPipeline pipeline({}, sink);
        pipeline.Put(c.reply);
        pipeline.Finish();
        EXPECT_EQ(sink.text, c.text) << c.reply;
        EXPECT_EQ(pipeline.IsText(), c.text) << c.reply;
    }
}

TEST(ReplyPipeline, SinkMayDropTheBody) {
    RecordingSink sink;
    sink.keep = false;
    Torvane::ReplyPipeline pipeline({}, sink);
    pipeline.Put("HTTP/1.0 302 Found\r\nLocation: /x\r\nContent-Length: 4\r\n\r\nmove");
    pipeline.Finish();
    EXPECT_EQ(sink.header, "HTTP/1.0 302 Found\r\nLocation: /x\r\nContent-Length: 4\r\n\r\n");
    EXPECT_EQ(sink.body, "");
}

} // namespace

namespace {

// sinks

TEST(ReplySinks, DescriptorAndFile) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        Torvane::DescriptorSink sink(fds[1]);
        sink.Body("page ");
        sink.Body("text");
        EXPECT_EQ(sink.Written(), 9u);
    }
    ::close(fds[1]);
    char read[16] = {};
    EXPECT_EQ(::read(fds[0], read, sizeof read), 9);
    EXPECT_EQ(std::string(read), "page text");
    ::close(fds[0]);
    Torvane::DescriptorSink closed(-1);
    EXPECT_THROW(closed.Body("x"), Torvane::EOutputFailed);
    const testsupport::TempDir folder;
    const std::string path = (folder.Path() / "page.html").string();
    {
        base::OutputFile file(path);
        Torvane::OutputFileSink sink(file);
        sink.Body("saved");
        file.Commit(false);
    }
    EXPECT_EQ(testsupport::ReadFile(path), "saved");
}

} // namespace
