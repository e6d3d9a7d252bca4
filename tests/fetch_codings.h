// Bodies in each content coding, made by the codings' own encoders, for the tests of the
// content decoders and of the reply pipeline.
#pragma once

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zlib.h>
#include <zstd.h>

namespace fetchtest {

// zlib's deflate with the given window bits: 31 a gzip member, 15 a zlib stream, -15 raw.
inline std::string Deflated(const std::string& text, int bits) {
    // The zero-initialised stream leaves zalloc, zfree and opaque null, so zlib uses its own
    // allocator; level 9 and memLevel 8 are fixed, and only the window bits pick the wrapper.
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case size for these settings, plus slack, so the single
    // Z_FINISH call below has room to end the stream; with too little room it would not return
    // Z_STREAM_END and the expectation would fail.
    std::string out(deflateBound(&stream, text.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // total_out trims the buffer to the bytes deflate actually wrote.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline std::string Brotli(const std::string& text) {
    // size goes in as the buffer's capacity and comes back as the length of the compressed body.
    std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 64, '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                      BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

inline std::string Zstd(const std::string& text) {
    std::string out(ZSTD_compressBound(text.size()), '\0');
    const std::size_t size = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3);
    // ZSTD_compress returns either the compressed length or an error code in the same size_t, so
    // it is checked before it is used to resize.
    EXPECT_EQ(ZSTD_isError(size), 0u);
    out.resize(size);
    return out;
}

struct Coded {
    const char* coding;
    std::string body;
};

// Each entry pairs a Content-Encoding label with the text encoded for it; the two deflate labels
// carry a zlib stream and a raw stream, so a decoder meets both forms and both cases of the label.
inline std::vector<Coded> Codings(const std::string& text) {
    return {{"gzip", Deflated(text, 31)},
            {"x-gzip", Deflated(text, 31)},
            {"deflate", Deflated(text, 15)},
            {"Deflate", Deflated(text, -15)},
            {"br", Brotli(text)},
            {"zstd", Zstd(text)}};
}

} // namespace fetchtest
