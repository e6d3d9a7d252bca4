// The content decoders against bodies made by the codings' own encoders: the same text
// wherever the pieces are cut, and a clear failure for a corrupt, cut or too large body.
#include "fetch/content_decoder.h"
#include "tests/fetch_codings.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace fetchtest;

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

// A body whose end fills the decoder's output exactly, as a page of a whole number of
// 64 KiB does.
TEST(ContentDecoder, BodyEndingAtAStepOfOutput) {
    std::string text;
    for (std::size_t i = 0; text.size() < (256 << 10); ++i)
        text += std::to_string(i * 7919 % 10007) + (i % 13 == 0 ? "\n" : " ");
    text.resize(256 << 10);
    for (const Coded& c : Codings(text)) {
        SCOPED_TRACE(c.coding);
        ASSERT_EQ(Decoded(c.coding, {c.body}, 1 << 20), text);
        const std::string_view all = c.body;
        ASSERT_EQ(
            Decoded(c.coding, {all.substr(0, all.size() / 2), all.substr(all.size() / 2)}, 1 << 20),
            text);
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
