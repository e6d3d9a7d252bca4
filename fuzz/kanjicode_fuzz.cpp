// Every entry point of the kanji code unit on arbitrary bytes. Each input is also cut
// at a point the first byte chooses and copied to a buffer of exactly that length, so a
// read one past the end of any text lands outside the allocation.
#include "kanjicode.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace {

void Exercise(std::string_view text) {
    using namespace kanjicode;
    (void)GuessKanjiCode(text);
    for (int target = -1; target <= 7; ++target) {
        const std::string out = ConvertKanjiCode(text, target);
        if (ConverterFor(GuessKanjiCode(text), target) == nullptr && out != text) __builtin_trap();
    }
    for (Converter convert : {JisToEuc, EucToJis, JisToSjis, EucToSjis, SjisToJis, SjisToEuc}) {
        const std::string out = convert(text);
        // Only the converters towards JIS can grow the text, by at most five bytes to one.
        if (out.size() > 5 * text.size()) __builtin_trap();
    }
    for (std::size_t pos = 0; pos <= text.size(); ++pos) {
        std::size_t at = pos;
        (void)SjisKanaToJis(text, at);
        if (at > text.size() || (pos < text.size() && at <= pos)) __builtin_trap();
        at = pos;
        (void)EucKanaToJis(text, at);
        if (at > text.size() || (pos < text.size() && at <= pos)) __builtin_trap();
    }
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
    return 0;
}
