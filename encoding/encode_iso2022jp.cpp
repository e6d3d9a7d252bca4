/*
 * Encodes UTF-8 as ISO-2022-JP through Encode, tracking the current designation in mode. shiftTo
 * writes an escape only when mode changes. put turns each character's EUC-JP value from EucCode
 * into 7-bit bytes under ASCII, JIS X 0208 or JIS X 0212. run takes whole two-byte runs only while
 * JIS X 0208 is designated. The last callback designates ASCII before each ASCII run or reference
 * and at the end.
 */
#include "encoding/encode_loop.h"
#include "encoding/kanjicode.h"
#include "encoding/unicode.h"
#include "encoding/unicode_tables.h"

namespace kanjicode {

namespace {

using namespace detail;
namespace t = tables;

// It returns i unchanged, so the block loop, which writes no escapes, is never used.
std::size_t NoBlocks(OutputBuffer&, const Byte*, std::size_t i, std::size_t) {
    return i;
}

} // namespace

Encoded Utf8ToJis(std::string_view text, Unmappable fate) {
    enum class Mode { Ascii, X0208, X0212 } mode = Mode::Ascii;
    auto shiftTo = [&mode](OutputBuffer& out, Mode to) {
        // A repeated designation writes nothing, so a run of kanji gets one escape.
        if (mode == to) return;
        mode = to;
        out.Put(to == Mode::Ascii ? "\x1B(B" : to == Mode::X0208 ? "\x1B$B" : "\x1B$(D");
    };
    auto put = [&](OutputBuffer& out, char32_t c, const Byte* in, std::size_t next, std::size_t n,
                   std::size_t& skip) {
        const std::uint16_t v = EucCode(c);
        // A false return makes Encode write a reference or stop, as fate says.
        if (v == 0 || (v >= 0x80 && v < 0x100)) return false; // none, or an 8-bit byte
        if (v < 0x80) {
            shiftTo(out, Mode::Ascii);
            out.Put(static_cast<Byte>(v));
        } else if (v < 0x8000) {
            shiftTo(out, Mode::X0212);
            out.Put(static_cast<Byte>(v >> 8));
            out.Put(static_cast<Byte>(v & 0x7F));
        } else if ((v >> 8) == 0x8E) {
            // Half-width katakana, in the Shift_JIS byte SjisKanaToJis folds, with the
            // sound mark after it.
            Byte kana[2] = {static_cast<Byte>(v), 0};
            std::size_t markSkip = 0;
            if (next + 2 < n && in[next] == 0xEF && in[next + 1] == 0xBE &&
                (in[next + 2] == 0x9E || in[next + 2] == 0x9F)) {
                kana[1] = static_cast<Byte>(in[next + 2] + 0x40); // U+FF9E/F -> 0xDE/F
                markSkip = 3;
            }
            std::size_t pos = 0;
            const BytePair jis = SjisKanaToJis(
                std::string_view(reinterpret_cast<const char*>(kana), markSkip ? 2 : 1), pos);
            // skip grows only when SjisKanaToJis consumed the mark as well (pos 2), so the mark is
            // not encoded again.
            if (pos == 2) skip += markSkip;
            shiftTo(out, Mode::X0208);
            out.Put(jis.first);
            out.Put(jis.second);
        } else {
            // For example, U+3042 gives 0xA4A2 from EucCode and is written as 0x24 0x22.
            shiftTo(out, Mode::X0208);
            out.Put(static_cast<Byte>((v >> 8) & 0x7F));
            out.Put(static_cast<Byte>(v & 0x7F));
        }
        return true;
    };
    // Two-byte codes go on without an escape only once one has shifted to JIS X 0208.
    auto run = [&mode](OutputBuffer& out, const Byte* in, std::size_t i, std::size_t n) {
        // TwoByteRun<true> clears the top bits and stops at the 0x8E kana, leaving them to put.
        return mode == Mode::X0208
                   ? TwoByteRun<true>(t::kEucUtf8Index, t::kEucUtf8Blocks, out, in, i, n)
                   : i;
    };
    return Encode(text, fate, NoBlocks, run, put,
                  [&](OutputBuffer& out) { shiftTo(out, Mode::Ascii); });
}

} // namespace kanjicode
