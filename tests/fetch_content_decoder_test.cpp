// The content decoders against bodies made by the codings' own encoders: the same text
// wherever the pieces are cut, and a clear failure for a corrupt, cut or too large body.
#include "fetch/content_decoder.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zlib.h>
#include <zstd.h>

namespace {

// zlib's deflate with the given window bits: 31 a gzip member, 15 a zlib stream, -15 raw.
std::string Deflated(const std::string& text, int bits) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, text.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string Brotli(const std::string& text) {
    std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 64, '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                      BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

std::string Zstd(const std::string& text) {
    std::string out(ZSTD_compressBound(text.size()), '\0');
    const std::size_t size = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3);
    EXPECT_EQ(ZSTD_isError(size), 0u);
    out.resize(size);
    return out;
}

struct Coded {
    const char* coding;
    std::string body;
};

std::vector<Coded> Codings(const std::string& text) {
    return {{"gzip", Deflated(text, 31)},
            {"x-gzip", Deflated(text, 31)},
            {"deflate", Deflated(text, 15)},
            {"Deflate", Deflated(text, -15)},
            {"br", Brotli(text)},
            {"zstd", Zstd(text)}};
}

std::string Decoded(const char* coding, const std::vector<std::string_view>& pieces,
                    std::size_t most = 1 << 20) {
    const auto decoder = Torvane::ContentDecoder::For(coding, most);
    std::string out;
    for (const std::string_view piece : pieces)
        decoder->Put(piece, out);
    decoder->Finish();
    return out;
}

TEST(ContentDecoder, SameTextWhereverThePiecesAreCut) {
    const std::string text = "<p>日本語の本文</p>\r\n" + std::string(3000, 'x') + "\nend\n";
    for (const Coded& c : Codings(text)) {
        SCOPED_TRACE(c.coding);
        const std::string_view all = c.body;
        ASSERT_EQ(Decoded(c.coding, {all}), text);
        for (std::size_t a = 0; a <= all.size(); ++a)
            ASSERT_EQ(Decoded(c.coding, {all.substr(0, a), all.substr(a)}), text) << "cut at " << a;
        std::vector<std::string_view> bytes;
        for (std::size_t i = 0; i < all.size(); ++i)
            bytes.push_back(all.substr(i, 1));
        ASSERT_EQ(Decoded(c.coding, bytes), text) << "a byte at a time";
    }
}

TEST(ContentDecoder, CorruptCutAndTooLargeBodiesFail) {
    const std::string text = "a page of text, a page of text, a page of text\n";
    for (const Coded& c : Codings(text)) {
        SCOPED_TRACE(c.coding);
        std::string corrupt = c.body;
        for (std::size_t i = corrupt.size() / 3; i < corrupt.size(); i += 5)
            corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
        // Raw deflate carries no check value: a changed byte may decode to other text.
        if (std::string_view(c.coding) != "Deflate") {
            EXPECT_THROW(Decoded(c.coding, {corrupt}), Torvane::EContentDecoding);
        }
        const std::string cut = c.body.substr(0, c.body.size() - 3);
        EXPECT_THROW(Decoded(c.coding, {cut}), Torvane::EContentDecoding);
    }
    // A bomb: 16 MiB of zeros in a few KiB stops at the limit.
    const std::string zeros(16 << 20, '\0');
    for (const Coded& c : Codings(zeros)) {
        SCOPED_TRACE(c.coding);
        EXPECT_LT(c.body.size(), std::size_t{100000});
        EXPECT_THROW(Decoded(c.coding, {c.body}, 1 << 20), Torvane::EContentDecoding);
    }
    EXPECT_THROW(Torvane::ContentDecoder::For("compress", 1), Torvane::EContentDecoding);
    EXPECT_EQ(Torvane::ContentDecoder::For(" identity ", 1), nullptr);
    EXPECT_EQ(Torvane::DecodeContent("", "as it is", 1), "as it is");
}

} // namespace
