// The text steps beside the conversions on arbitrary bytes: width folding, numeric
// references, MIME encoded-words and line ends, each fed in pieces of sizes the input chooses, held
// against the same step fed the whole text at once. A step that reads past its text, loops or
// differs by the cut aborts.
#include "encoding/line_ends.h"
#include "encoding/mime.h"
#include "encoding/numeric_refs.h"
#include "encoding/width_fold.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

template <class Step> std::string InPieces(Step step, std::string_view text, std::size_t piece) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += piece)
        out += step.Put(text.substr(at, piece));
    return out + step.Finish();
}

template <class Make> void Check(Make make, std::string_view text, std::size_t piece) {
    if (InPieces(make(), text, text.size() + 1) != InPieces(make(), text, piece)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 7 + 1;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (const bool ascii : {false, true})
        for (const bool kana : {false, true})
            Check([=] { return kanjicode::WidthFold(ascii, kana); }, text, piece);
    Check([] { return kanjicode::NumericRefs(); }, text, piece);
    Check([] { return kanjicode::MimeDecoder(); }, text, piece);
    for (const char* end : {"\n", "\r\n", "\r"})
        Check([end] { return kanjicode::LineEndWriter(end); }, text, piece);
    return 0;
}
