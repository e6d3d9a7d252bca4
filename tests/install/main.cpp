// Uses the installed kanji code library as an outside program would: one guess and one
// conversion per code, and UTF-8 both ways. Exit status 0 when every result is the
// expected one, else 1.
#include "encoding/kanjicode.h"
#include "encoding/unicode.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

// 日本 in each code.
constexpr std::string_view kEuc = "\xC6\xFC\xCB\xDC";
constexpr std::string_view kSjis = "\x93\xFA\x96\x7B";
constexpr std::string_view kJis = "\x1B$BF|K\\";

struct Case {
    const char* name;
    std::string_view input;
    int guessed;
    int target;
    std::string_view expected;
};

constexpr Case kCases[] = {
    {"EUC-JP to Shift_JIS", kEuc, kanjicode::jcEuc, kanjicode::jcSjis, kSjis},
    {"Shift_JIS to EUC-JP", kSjis, kanjicode::jcSjis, kanjicode::jcEuc, kEuc},
    {"JIS to Shift_JIS", kJis, kanjicode::jcJis, kanjicode::jcSjis, kSjis},
    {"ASCII unchanged", "plain", kanjicode::jcAscii, kanjicode::jcSjis, "plain"},
};

} // namespace

int main() {
    int failures = 0;
    for (const Case& c : kCases) {
        const int guessed = kanjicode::GuessKanjiCode(c.input);
        const std::string converted = kanjicode::ConvertKanjiCode(c.input, c.target);
        const bool ok = guessed == c.guessed && converted == c.expected;
        std::printf("%s: %s (guessed %d)\n", c.name, ok ? "ok" : "WRONG", guessed);
        if (!ok) ++failures;
    }
    // The Unicode layer, whose tables are generated into the library.
    const std::string utf8 = kanjicode::SjisToUtf8(kSjis);
    const bool ok = utf8 == "\xE6\x97\xA5\xE6\x9C\xAC" &&
                    kanjicode::Utf8ToEuc(utf8, kanjicode::Unmappable::Fail).text == kEuc &&
                    kanjicode::LooksUtf8(utf8);
    std::printf("Shift_JIS to UTF-8 and on to EUC-JP: %s\n", ok ? "ok" : "WRONG");
    if (!ok) ++failures;
    return failures == 0 ? 0 : 1;
}
