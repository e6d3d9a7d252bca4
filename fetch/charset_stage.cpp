/*
 * Holds a reply body until its charset can be decided, then streams it into the output code. Put
 * buffers bytes in held_ and looks at them only at growing sizes, and Decision picks the charset
 * from the caller, a byte order mark, a label, a meta tag or a guess. Decide builds the converters
 * once and replays held_ through Convert. Convert turns the source into UTF-8 with a repairer, a
 * Utf16Decoder or a StreamConverter, and Encode turns that UTF-8 into the target. A source equal
 * to a non-UTF-8 target passes through unchanged.
 */
#include "fetch/charset_stage.h"

#include "encoding/kanjicode.h"

namespace Torvane {

namespace {

using kanjicode::CharsetSource;
using kanjicode::PageCharset;

// text without a UTF-8 sequence that its end cuts: the rest of it is still to come, and
// would read as invalid if checked now.
std::string_view WithoutCutSequence(std::string_view text) {
    // Walks back over at most three continuation bytes to a lead byte, and cuts that lead when its
    // length exceeds the bytes seen from it. For example, text ending E3 81: back=1 is a
    // continuation, and back=2 finds E3, whose length 3 exceeds 2, so both bytes go.
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (length > back) text.remove_suffix(back);
        break;
    }
    return text;
}

bool IsUnicode(int code) {
    return code == kanjicode::jcUtf8 || code == kanjicode::jcUtf16Le ||
           code == kanjicode::jcUtf16Be;
}

} // namespace

std::string Utf16Decoder::Put(std::string_view piece) {
    held_.append(piece);
    // Only whole 16-bit units are decoded. With 5 bytes held, whole is 4 and the fifth byte waits.
    std::size_t whole = held_.size() & ~std::size_t{1};
    if (whole >= 2) {
        // A unit's high-order byte comes first in big-endian and second in little-endian, and
        // 0xD8-0xDB there marks a high surrogate.
        const auto high = static_cast<unsigned char>(held_[whole - (bigEndian_ ? 2 : 1)]);
        // A high surrogate waits for the low one after it.
        if (high >= 0xD8 && high <= 0xDB) whole -= 2;
    }
    const std::string_view ready = std::string_view(held_).substr(0, whole);
    std::string out =
        bigEndian_ ? kanjicode::Utf16BeToUtf8(ready) : kanjicode::Utf16LeToUtf8(ready);
    held_.erase(0, whole);
    return out;
}

std::string Utf16Decoder::Finish() {
    std::string out =
        bigEndian_ ? kanjicode::Utf16BeToUtf8(held_) : kanjicode::Utf16LeToUtf8(held_);
    held_.clear();
    return out;
}

CharsetStage::CharsetStage(std::string contentType, std::optional<int> from, int target, Output out)
    : contentType_(std::move(contentType)), from_(from), target_(target), out_(std::move(out)) {}

CharsetStage::~CharsetStage() = default;

std::optional<PageCharset> CharsetStage::Decision(bool end) const {
    if (from_) return PageCharset{*from_, CharsetSource::Header};
    const std::string_view body = held_;
    // A byte order mark may still be coming.
    if (body.size() < 3 && !end) return std::nullopt;
    if (body.starts_with("\xEF\xBB\xBF")) return PageCharset{kanjicode::jcUtf8, CharsetSource::Bom};
    if (body.starts_with("\xFF\xFE")) return PageCharset{kanjicode::jcUtf16Le, CharsetSource::Bom};
    if (body.starts_with("\xFE\xFF")) return PageCharset{kanjicode::jcUtf16Be, CharsetSource::Bom};
    // Without a body only a label can decide, and a Unicode one always does.
    if (const PageCharset label = kanjicode::DecidePageCharset({}, contentType_);
        label.source == CharsetSource::Header && IsUnicode(label.code))
        return label;
    // At the end the whole body decides, whatever its size.
    if (end) return kanjicode::DecidePageCharset(body, contentType_);
    if (body.size() < kMetaBytes) return std::nullopt;
    if (body.size() < kDecideBytes) {
        const PageCharset meta =
            kanjicode::DecidePageCharset(body.substr(0, kMetaBytes), contentType_);
        if (meta.source == CharsetSource::Meta && meta.code == kanjicode::jcUtf8)
            return PageCharset{kanjicode::jcUtf8, CharsetSource::Meta};
        return std::nullopt;
    }
    // Dropping a cut tail keeps a UTF-8 body that is split mid-character from being judged
    // invalid.
    PageCharset decided = kanjicode::DecidePageCharset(WithoutCutSequence(body), contentType_);
    decided.invalid = {}; // counted as the text is decoded
    if (decided.code == kanjicode::jcUtf8) return decided;
    // A legacy guess stands only once SettledKanjiCode says the text settles it. The label's
    // source is kept only when the label names that same code.
    if (const std::optional<int> settled = kanjicode::SettledKanjiCode(body)) {
        const bool labelled =
            (decided.source == CharsetSource::Header || decided.source == CharsetSource::Meta) &&
            decided.code == *settled;
        return PageCharset{*settled, labelled ? decided.source : CharsetSource::Guess};
    }
    // Still open: wait for more bytes up to kMostHeld, then take the decision as it stands.
    if (body.size() < kMostHeld) return std::nullopt;
    return decided;
}

void CharsetStage::Put(std::string_view bytes) {
    if (charset_) {
        Convert(bytes, false);
        return;
    }
    held_.append(bytes);
    if (held_.size() < nextLook_) return;
    if (const std::optional<PageCharset> charset = Decision(false)) {
        Decide(*charset);
        return;
    }
    // Each look reads all that is held: looks at growing steps keep their cost linear.
    const std::size_t size = held_.size();
    // For example, with 500 bytes held the next look is at 1024, and with 70000 held it is at
    // 70000 + 65536.
    nextLook_ = size < 3              ? 3
                : size < kMetaBytes   ? kMetaBytes
                : size < kDecideBytes ? kDecideBytes
                                      : size + kDecideBytes;
}

void CharsetStage::Finish() {
    // Decision(true) returns a value on every path, so the dereference holds.
    if (!charset_) Decide(*Decision(true));
    Convert({}, true);
}

void CharsetStage::Decide(const PageCharset& charset) {
    charset_ = charset;
    int code = charset.code;
    // As the window shows text the guess leaves open.
    if (code <= kanjicode::jcBinary || code == kanjicode::jcEucOrSjis) code = kanjicode::jcSjis;
    if (code == kanjicode::jcJisOld) code = kanjicode::jcJis;
    // UTF-8 is never passed through, even to a UTF-8 target, so the repairer can count its invalid
    // sequences for Charset.
    if (code == target_ && code != kanjicode::jcUtf8) {
        passThrough_ = true;
    } else {
        if (code == kanjicode::jcUtf8)
            repairer_ = std::make_unique<kanjicode::Utf8Repairer>();
        else if (code == kanjicode::jcUtf16Le || code == kanjicode::jcUtf16Be)
            utf16_ = std::make_unique<Utf16Decoder>(code == kanjicode::jcUtf16Be);
        else
            decoder_ = std::make_unique<kanjicode::StreamConverter>(
                kanjicode::StreamConverter::Decoding(code));
        if (target_ != kanjicode::jcUtf8) {
            // The geta mark is encoded in the target once, here, and then returned for every
            // character the encoder cannot map.
            static constexpr std::string_view kGeta = "\xE3\x80\x93"; // U+3013
            std::string geta =
                kanjicode::FromUtf8(kGeta, target_, kanjicode::Unmappable::Fail).text;
            encoder_ = std::make_unique<kanjicode::StreamConverter>(
                kanjicode::StreamConverter::Substituting(
                    target_, [geta = std::move(geta)](char32_t) { return geta; }));
        }
    }
    // held_ is moved out before Convert so the replayed bytes stay apart from new ones. clear
    // makes the moved-from string empty, and shrink_to_fit frees up to kMostHeld bytes.
    const std::string held = std::move(held_);
    held_.clear();
    held_.shrink_to_fit();
    Convert(held, false);
}

void CharsetStage::Convert(std::string_view bytes, bool end) {
    if (passThrough_) {
        if (!bytes.empty()) out_(bytes);
        return;
    }
    std::string utf8;
    // Once Decide has run without pass-through, exactly one of repairer_, utf16_ and decoder_ is
    // set.
    if (repairer_) {
        utf8 = repairer_->Put(bytes);
        if (end) utf8 += repairer_->Finish();
    } else if (utf16_) {
        utf8 = utf16_->Put(bytes);
        if (end) utf8 += utf16_->Finish();
    } else {
        utf8 = decoder_->Put(bytes);
        if (end) utf8 += decoder_->Finish();
    }
    Encode(utf8, end);
}

void CharsetStage::Encode(std::string_view utf8, bool end) {
    // No encoder means a UTF-8 target, so the UTF-8 goes out as it is.
    if (!encoder_) {
        if (!utf8.empty()) out_(utf8);
        return;
    }
    std::string text = encoder_->Put(utf8);
    if (end) text += encoder_->Finish();
    if (!text.empty()) out_(text);
}

std::optional<PageCharset> CharsetStage::Charset() const {
    std::optional<PageCharset> charset = charset_;
    // The stored decision has its invalid count cleared by Decision, so the live count comes from
    // the repairer.
    if (charset && repairer_) charset->invalid = repairer_->Invalid();
    return charset;
}

std::uint64_t CharsetStage::Replaced() const {
    return encoder_ ? encoder_->Substituted() : 0;
}

} // namespace Torvane
