// Every entry point of the kanji code unit on arbitrary bytes, held byte for byte
// against the plain reference implementation. Each input runs three ways: as it is; cut
// at a point its first byte chooses and copied to a buffer of exactly that length, so a
// read one past the end lands outside the allocation; and expanded into a long text of
// Japanese-looking tokens, so that the 16-byte fast paths meet escapes, kana and odd
// bytes at every offset.
#include "encoding/kanjicode.h"
#include "tests/support/kanjicode_reference.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace {

void Same(const std::string& got, const std::string& want) {
    if (got != want) __builtin_trap();
}

void Exercise(std::string_view text) {
    using namespace kanjicode;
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Exercise({reinterpret_cast<const char*>(data), size});
    if (size > 1) {
        const std::size_t cut = data[0] % size;
        auto exact = std::make_unique<char[]>(cut);
        std::copy(data + 1, data + 1 + cut, exact.get());
        Exercise({exact.get(), cut});
    }
    const std::string expanded = Expand(data, size);
    auto exact = std::make_unique<char[]>(expanded.size());
    std::copy(expanded.begin(), expanded.end(), exact.get());
    Exercise({exact.get(), expanded.size()});
    return 0;
}
