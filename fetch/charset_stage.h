// The charset stage of a reply: a text body decoded as it arrives into the output code,
// its charset decided as early as its first bytes allow and once only.
#pragma once

#include "encoding/kanjicode_stream.h"
#include "encoding/unicode.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Torvane {

// When the decision is made. A byte order mark, a UTF-8 or UTF-16 label in the header,
// or a UTF-8 <meta> in the first kMetaBytes decide at once. Otherwise the first
// kDecideBytes (or the whole body, when shorter) decide by DecidePageCharset where that
// gives UTF-8, else the legacy guess once the text so far settles it, and a text still
// open after kMostHeld bytes is decided on them.
inline constexpr std::size_t kMetaBytes = 1024;
inline constexpr std::size_t kDecideBytes = 64 * 1024;
inline constexpr std::size_t kMostHeld = std::size_t{1} << 20;

// UTF-16 to UTF-8 in pieces, as Utf16LeToUtf8 or Utf16BeToUtf8 reads the whole text:
// an odd byte and a high surrogate at a piece's end wait for the next piece.
class Utf16Decoder {
public:
    explicit Utf16Decoder(bool bigEndian) : bigEndian_(bigEndian) {}
    std::string Put(std::string_view piece);
    std::string Finish();

private:
    bool bigEndian_;
    std::string held_;
};

class CharsetStage {
public:
    using Output = std::function<void(std::string_view)>;
    // contentType: the reply's Content-Type value (empty for none); from: the page's code
    // over every label and guess; target: the output code (jcUtf8, jcSjis, jcEuc, jcJis).
    CharsetStage(std::string contentType, std::optional<int> from, int target, Output out);
    ~CharsetStage();
    CharsetStage(const CharsetStage&) = delete;
    CharsetStage& operator=(const CharsetStage&) = delete;

    void Put(std::string_view bytes);
    // The body has ended.
    void Finish();
    // The page's charset, once decided; a UTF-8 page's invalid sequences counted so far.
    std::optional<kanjicode::PageCharset> Charset() const;
    // Characters the target lacks, written as U+3013.
    std::uint64_t Replaced() const;
    // Body bytes waiting for the decision.
    std::size_t Held() const { return held_.size(); }

private:
    std::optional<kanjicode::PageCharset> Decision(bool end) const;
    void Decide(const kanjicode::PageCharset& charset);
    void Convert(std::string_view bytes, bool end);
    void Encode(std::string_view utf8, bool end);

    std::string contentType_;
    std::optional<int> from_;
    int target_;
    Output out_;
    std::string held_;
    std::size_t nextLook_ = 0; // held_'s size at which the next look at it is due
    std::optional<kanjicode::PageCharset> charset_;
    bool passThrough_ = false;
    std::unique_ptr<kanjicode::Utf8Repairer> repairer_;
    std::unique_ptr<Utf16Decoder> utf16_;
    std::unique_ptr<kanjicode::StreamConverter> decoder_;
    std::unique_ptr<kanjicode::StreamConverter> encoder_;
};

} // namespace Torvane
