#include "encoding/unicode.h"
#include "encoding/unicode_avx2.h"
#include "encoding/unicode_avx512.h"
#include "encoding/utf8_decode.h"

namespace kanjicode {

namespace {
using namespace detail;
} // namespace

Utf8Validity CheckUtf8(std::string_view text) {
    const auto* in = reinterpret_cast<const Byte*>(text.data());
    const std::size_t n = text.size();
#ifdef KANJICODE_AVX2
    if (auto* const valid = UseAvx512         ? Utf8ValidAvx512
                            : blocks::UseAvx2 ? Utf8ValidAvx2
                                              : nullptr) {
        bool multibyte = false;
        const bool ok = valid(in, n, multibyte);
        return {ok, multibyte};
    }
#endif
    bool multibyte = false;
    std::size_t i = 0;
    while (i < n) {
        if (in[i] < 0x80) {
            ++i;
            continue;
        }
        std::size_t skip;
        const Decoded d = DecodeUtf8(in, i, n, skip);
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
