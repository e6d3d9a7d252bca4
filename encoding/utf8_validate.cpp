/*
 * Checks whether text is valid UTF-8 and whether it holds any multibyte sequence, by the vector
 * validator when one is chosen, else by a scalar loop that reads a sequence at a time with
 * DecodeUtf8. IsUtf8 and LooksUtf8 answer from that one check.
 */
#include "encoding/simd_dispatch.h"
#include "encoding/unicode.h"
#include "encoding/utf8_decode.h"

namespace kanjicode {

namespace {
using namespace detail;
} // namespace

Utf8Validity CheckUtf8(std::string_view text) {
    const auto* in = reinterpret_cast<const Byte*>(text.data());
    const std::size_t n = text.size();
    if (const simd::Utf8Valid valid = base::Chosen(simd::kUtf8Valid)) {
        bool multibyte = false;
        const bool ok = valid(in, n, multibyte);
        return {ok, multibyte};
    }
    bool multibyte = false;
    std::size_t i = 0;
    while (i < n) {
        if (in[i] < 0x80) {
            ++i;
            continue;
        }
        std::size_t skip;
        const Decoded d = DecodeUtf8(in, i, n, skip);
        // Returns at the first invalid sequence, so multibyte tells only of the bytes before it.
        if (d.length == 0) return {false, multibyte};
        multibyte = true;
        i += d.length;
    }
    return {true, multibyte};
}

bool IsUtf8(std::string_view text) {
    return CheckUtf8(text).valid;
}

bool LooksUtf8(std::string_view text) {
    const Utf8Validity v = CheckUtf8(text);
    return v.valid && v.multibyte;

} // namespace kanjicode

} // namespace kanjicode
