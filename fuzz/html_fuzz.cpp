// The page as a text document on arbitrary bytes: the parse, the walk into the model and
// the plain text at a few widths. Besides crashes and reads out of bounds, the text must
// be valid UTF-8 and stay within a bounded multiple of the input. The first byte chooses
// the options; the rest is the page.
#include "encoding/unicode.h"
#include "html/document.h"
#include "html/plain_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned choice = data[0];
    const std::string_view page(reinterpret_cast<const char*>(data + 1), size - 1);
    static constexpr std::int32_t kWidths[] = {80, 0, 8, 20};
    html::TextOptions options;
    options.width = kWidths[choice & 3];
    options.cjkWidth = (choice & 4) != 0;
    options.links = (choice & 8) == 0;
    const html::Document document = (choice & 16) != 0
                                        ? html::TextDocument(page)
                                        : html::ParseDocument(page, "http://fuzz.example/a/b.html");
    const std::string text = html::PlainText(document, options);
    Check(kanjicode::IsUtf8(text));
    // A rule (four bytes) is the most a byte of the page gives: a line of the width.
    Check(text.size() <= 32 * page.size() + 4096);
    for (const html::Block& block : document.blocks)
        for (const html::Run& run : block.runs)
            Check(kanjicode::IsUtf8(run.text));
    return 0;
}
