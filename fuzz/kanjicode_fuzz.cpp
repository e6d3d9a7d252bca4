// Every entry point of the kanji code unit on arbitrary bytes, held byte for byte
// against the plain reference implementation. Each input runs three ways: as it is; cut
// at a point its first byte chooses and copied to a buffer of exactly that length, so a
// read one past the end lands outside the allocation; and expanded into a long text of
// Japanese-looking tokens, so that the 16-byte fast paths meet escapes, kana and odd
// bytes at every offset.
//
// The Unicode layer is held against glibc iconv where iconv is an exact peer: UTF-8
// validity (and the repair of invalid UTF-8 by it, in pieces as whole), UTF-16 both ways,
// the Windows-31J and eucJP-ms decoders on input iconv takes, and the encoders on valid
// UTF-8; every decoder's output is valid UTF-8 and survives encoding and decoding again.
//
// The stream converter runs at several piece sizes taken from the input, held against
// the whole-text converter (a byte at a time too, for short texts), and the settled
// guess of every prefix (64 of a longer text) against the guess of the whole. Each input
// runs on every SIMD tier the processor has, so that each narrower path (the UTF-8
// check's among them) is reached on a processor that has the wider ones.
// KANJICODE_FUZZ_TIER (a tier's name, as TORVANE_SIMD takes it) runs one tier alone, so
// that a run's time goes to it; one the processor lacks ends the run.
#include "base/simd_tier.h"
#include "encoding/kanjicode.h"
#include "encoding/kanjicode_blocks.h"
#include "encoding/kanjicode_stream.h"
#include "encoding/unicode.h"
#include "tests/support/kanjicode_reference.h"
#include "tests/support/testsupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

void Same(const std::string& got, const std::string& want) {
    if (got != want) __builtin_trap();
}

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// iconv drops the tag characters U+E0000-U+E007F where a code lacks them.
bool IsTag(char32_t c) {
    return c >= 0xE0000 && c <= 0xE007F;
}

// Half-width katakana, which ISO-2022-JP writes full-width.
bool HasHalfWidthKana(std::string_view utf8) {
    return utf8.find("\xEF\xBD") != std::string_view::npos ||
           utf8.find("\xEF\xBE") != std::string_view::npos;
}

void Unicode(std::string_view text) {
    using namespace kanjicode;
    using Decoder = std::string (*)(std::string_view);
    using Encoder = Encoded (*)(std::string_view, Unmappable);
    static testsupport::Iconv validUtf8("UTF-8", "UTF-16LE"), fromSjis("CP932", "UTF-8"),
        fromEuc("EUC-JP-MS", "UTF-8"), toSjis("UTF-8", "CP932"), toEuc("UTF-8", "EUC-JP-MS"),
        fromEuc2004("EUC-JISX0213", "UTF-8"), toEuc2004("UTF-8", "EUC-JISX0213");
    std::string peer;
    const bool valid = validUtf8.Convert(text, peer);
    Check(IsUtf8(text) == valid);
    Check(LooksUtf8(text) ==
          (valid && std::any_of(text.begin(), text.end(), [](char c) { return c & 0x80; })));

    struct Code {
        Decoder decode;
        Encoder encode;
        testsupport::Iconv* from; // nullptr where iconv reads the code otherwise
        testsupport::Iconv* to;
    };
    // EUC-JP rows 89-92 (leads 0xF9-0xFC) read as the IBM kanji, where iconv has
    // user-defined characters.
    const bool ibmRows = std::any_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0xF9 && static_cast<unsigned char>(c) <= 0xFC;
    });
    const Code codes[] = {{SjisToUtf8, Utf8ToSjis, &fromSjis, &toSjis},
                          {EucToUtf8, Utf8ToEuc, ibmRows ? nullptr : &fromEuc, &toEuc},
                          {EucToUtf8, Utf8ToEucWeb, nullptr, nullptr},
                          {JisToUtf8, Utf8ToJis, nullptr, nullptr},
                          // iconv reads Shift_JIS-2004's 0x5C and 0x7E as ¥ and ‾
                          {Sjis2004ToUtf8, Utf8ToSjis2004, nullptr, nullptr},
                          {Euc2004ToUtf8, Utf8ToEuc2004, &fromEuc2004, &toEuc2004},
                          {Jis2004ToUtf8, Utf8ToJis2004, nullptr, nullptr}};
    for (const Code& code : codes) {
        const std::string utf8 = code.decode(text);
        Check(IsUtf8(utf8));
        // Long text that is valid but for one byte, or cut and followed by enough ASCII for
        // a whole block of it, at a place the input chooses: arbitrary bytes seldom give the
        // validator's wide steps those.
        if (!utf8.empty()) {
            const std::size_t at =
                (text.size() * 131 + static_cast<unsigned char>(text.back())) % utf8.size();
            std::string changed = utf8;
            changed[at] = text.back();
            std::string ignored;
            for (const std::string& broken : {changed, utf8.substr(0, at) + std::string(128, '<')})
                Check(IsUtf8(broken) == validUtf8.Convert(broken, ignored));
        }
        peer.clear();
        if (code.from != nullptr && code.from->Convert(text, peer)) Check(utf8 == peer);
        const Encoded back = code.encode(utf8, Unmappable::Fail);
        if (!back.unmappableAt && (code.to != nullptr || !HasHalfWidthKana(utf8)))
            Check(code.decode(back.text) == utf8);

        // The encoder on the input itself, where it is UTF-8.
        const Encoded failed = code.encode(text, Unmappable::Fail);
        const Encoded referenced = code.encode(text, Unmappable::Reference);
        Check(failed.unmappableAt == referenced.unmappableAt);
        if (!failed.unmappableAt) Check(failed.text == referenced.text);
        if (!valid) Check(failed.unmappableAt.has_value());
        if (!valid || code.to == nullptr) continue;
        peer.clear();
        if (!code.to->Convert(text, peer)) {
            Check(failed.unmappableAt.has_value());
        } else if (failed.unmappableAt) {
            Check(IsTag(failed.unmappable));
        } else {
            Check(failed.text == peer);
        }
    }
    // UTF-16 both ways, against iconv where it takes the input (it refuses an unpaired
    // surrogate and an odd byte), and back again.
    static testsupport::Iconv fromLe("UTF-16LE", "UTF-8"), fromBe("UTF-16BE", "UTF-8"),
        toLe("UTF-8", "UTF-16LE");
    for (const bool big : {false, true}) {
        const std::string utf8 = big ? Utf16BeToUtf8(text) : Utf16LeToUtf8(text);
        Check(IsUtf8(utf8));
        peer.clear();
        if ((big ? fromBe : fromLe).Convert(text, peer)) Check(utf8 == peer);
        const Encoded back =
            big ? Utf8ToUtf16Be(utf8, Unmappable::Fail) : Utf8ToUtf16Le(utf8, Unmappable::Fail);
        Check(!back.unmappableAt);
        Check((big ? Utf16BeToUtf8(back.text) : Utf16LeToUtf8(back.text)) == utf8);
    }
    if (valid) {
        peer.clear();
        Check(toLe.Convert(text, peer) && Utf8ToUtf16Le(text, Unmappable::Fail).text == peer);
    } else {
        Check(Utf8ToUtf16Le(text, Unmappable::Reference).unmappableAt ==
              FindInvalidUtf8(text).firstAt);
    }
    // Repaired text is valid, valid text is left as it is, and pieces give the whole.
    const RepairedUtf8 repaired = RepairUtf8(std::string(text));
    Check(IsUtf8(repaired.text) && (repaired.invalid.count == 0) == valid);
    Check(!valid || repaired.text == text);
    Check(FindInvalidUtf8(text) == repaired.invalid);
    Utf8Repairer pieces;
    std::string joined;
    const std::size_t size = text.empty() ? 1 : static_cast<unsigned char>(text[0]) % 7 + 1;
    for (std::size_t at = 0; at < text.size(); at += size)
        joined += pieces.Put(text.substr(at, size));
    joined += pieces.Finish();
    Check(joined == repaired.text && pieces.Invalid() == repaired.invalid);
    const PageCharset page = DecidePageCharset(text, text.substr(0, 64));
    // a code, UTF-8, UTF-16 or a JIS X 0213 code a label names
    Check((page.code >= 0 && page.code <= jcUtf16Be) ||
          (page.code >= jcSjis2004 && page.code <= jcJis2004));
}

// The text through stream in pieces whose sizes cycle through sizes (times scale).
std::string Pieces(kanjicode::StreamConverter& stream, std::string_view text,
                   std::string_view sizes, std::size_t scale) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t k = 0; at < text.size(); ++k) {
        const std::size_t size = static_cast<unsigned char>(sizes[k % sizes.size()]) * scale;
        out += stream.Put(text.substr(at, size));
        at += size;
    }
    return out + stream.Finish();
}

// The text in pieces through every converter, the one ConvertKanjiCode picks, and the
// Unicode layer's decoders and encoders.
void Stream(std::string_view text, std::string_view sizes, std::size_t scale = 1) {
    using namespace kanjicode;
    const int guessed = GuessKanjiCode(text);
    for (const int from : {guessed, int{jcJis}, int{jcEuc}, int{jcSjis}})
        for (const int target : {jcJis, jcEuc, jcSjis}) {
            StreamConverter stream(from, target);
            const Converter convert = ConverterFor(from, target);
            Same(Pieces(stream, text, sizes, scale),
                 convert != nullptr ? convert(text) : std::string(text));
        }
    for (const int code : {jcEuc, jcSjis}) {
        StreamConverter stream = StreamConverter::Decoding(code);
        Same(Pieces(stream, text, sizes, scale), ToUtf8(text, code));
    }
    for (const int target : {jcJis, jcEuc, jcSjis})
        for (const Unmappable fate : {Unmappable::Reference, Unmappable::Fail}) {
            StreamConverter stream = StreamConverter::Encoding(target, fate);
            const Encoded whole = FromUtf8(text, target, fate);
            Same(Pieces(stream, text, sizes, scale), whole.text);
            if (fate == Unmappable::Fail) {
                Check(stream.UnmappableAt() == whole.unmappableAt);
                Check(!whole.unmappableAt || stream.UnmappableCharacter() == whole.unmappable);
            }
        }
}

void Settled(std::string_view text) {
    using namespace kanjicode;
    const int whole = GuessKanjiCode(text);
    const std::size_t step = text.size() > 128 ? text.size() / 64 + 1 : 1;
    for (std::size_t n = 0; n <= text.size(); n += step) {
        const std::optional<int> settled = SettledKanjiCode(text.substr(0, n));
        Check(!settled || *settled == whole);
    }
}

void Exercise(std::string_view text, std::string_view sizes) {
    using namespace kanjicode;
    Unicode(text);
    // Each piece costs a conversion: a byte a piece for short texts only, and long texts
    // in longer pieces, whose cuts still fall everywhere.
    const std::size_t scale = text.size() > 1024 ? 29 : 1;
    if (text.size() <= 128) Stream(text, "\1");
    Stream(text, sizes, scale);
    Stream(text, "\x40\x03\xFF", scale);
    Settled(text);
    {
        const testsupport::ScopedValue<std::int32_t> scan(
            BinaryScanLimit, static_cast<std::int32_t>(text.empty() ? 0 : text[0] & 15));
        Settled(text);
    }
    if (GuessKanjiCode(text) != reference::GuessKanjiCode(text)) __builtin_trap();
    for (int target = -1; target <= 7; ++target)
        Same(ConvertKanjiCode(text, target), reference::ConvertKanjiCode(text, target));
    Same(JisToEuc(text), reference::JisToEuc(text));
    Same(EucToJis(text), reference::EucToJis(text));
    Same(JisToSjis(text), reference::JisToSjis(text));
    Same(EucToSjis(text), reference::EucToSjis(text));
    Same(SjisToJis(text), reference::SjisToJis(text));
    Same(SjisToEuc(text), reference::SjisToEuc(text));
    Same(ConvertToSjis(std::string(text)), reference::ConvertKanjiCode(text, jcSjis));
    for (std::size_t pos = 0; pos <= text.size() && pos < 64; ++pos) {
        std::size_t at = pos, want = pos;
        if (SjisKanaToJis(text, at) != reference::SjisKanaToJis(text, want) || at != want)
            __builtin_trap();
        at = want = pos;
        if (EucKanaToJis(text, at) != reference::EucKanaToJis(text, want) || at != want)
            __builtin_trap();
    }
}

// Each input byte picks a token by its low five bits and repeats it by its top three.
std::string Expand(const std::uint8_t* data, std::size_t size) {
    using namespace std::string_view_literals;
    static constexpr std::string_view kTokens[32] = {
        "\x1b$B",   "\x1b(B",     "\x1b(J",   "\x1b$@",     "4A",       ";z",       "\r\n",
        "<P>",      "abc",        "\xb4\xc1", "\xbb\xfa",   "\xa4\xa2", "\x8e\xb6", "\x8e\xde",
        "\x8a\xbf", "\x8e\x9a",   "\x82\xa0", "\xb6\xde",   "\xca\xdf", "\xb1",     "\x80",
        "\xff",     "\x1b",       "\xe0\x40", "\xf0\xa1",   "\xa4\xe0", "\x9c\x40", "\0"sv,
        "x",        "\x1b$B\x1b", "\xfd\xfe", "0123456789",
    };
    std::string out;
    for (std::size_t i = 0; i < size; ++i)
        for (int n = (data[i] >> 5) + 1; n > 0; --n)
            out += kTokens[data[i] & 31];
    return out;
}

void ExerciseAll(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Piece sizes from the last bytes, none empty (an empty piece is allowed, but a
    // cycle of them would never end).
    std::string sizes(input.substr(size - std::min<std::size_t>(size, 8)));
    for (char& c : sizes)
        c = static_cast<char>(std::max<int>(1, static_cast<unsigned char>(c)));
    if (sizes.empty()) sizes = "\5";
    Exercise(input, sizes);
    if (size > 1) {
        const std::size_t cut = data[0] % size;
        auto exact = std::make_unique<char[]>(cut);
        std::copy(data + 1, data + 1 + cut, exact.get());
        Exercise({exact.get(), cut}, sizes);
    }
    const std::string expanded = Expand(data, size);
    auto exact = std::make_unique<char[]>(expanded.size());
    std::copy(expanded.begin(), expanded.end(), exact.get());
    Exercise({exact.get(), expanded.size()}, sizes);
}

// Whether KANJICODE_FUZZ_TIER chose the one tier every input runs on.
bool oneTier = false;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* name = std::getenv("KANJICODE_FUZZ_TIER");
    if (name == nullptr) return 0;
    const std::optional<base::SimdTier> tier = base::SimdTierFromName(name);
    if (!tier) {
        std::fprintf(stderr, "KANJICODE_FUZZ_TIER names no SIMD tier of this machine: '%s'\n",
                     name);
        std::exit(2);
    }
    if (!base::ProcessorHas(*tier)) {
        std::fprintf(stderr, "this processor has no %s: that tier is not fuzzed\n", name);
        std::exit(0);
    }
    base::UseSimdTier(*tier);
    oneTier = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (oneTier) {
        ExerciseAll(data, size);
        return 0;
    }
    for (const base::SimdTier tier : base::ArchitectureSimdTiers()) {
        if (!base::ProcessorHas(tier)) continue;
        const base::SimdTier before = base::UseSimdTier(tier);
        ExerciseAll(data, size);
        base::UseSimdTier(before);
    }
    return 0;
}
