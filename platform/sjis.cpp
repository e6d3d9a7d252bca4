#include "platform/sjis.h"

#include "encoding/unicode.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace platform {

namespace {

class Converter {
public:
    Converter(const char* from, const char* to) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

bool InRange(unsigned char b, unsigned lo, unsigned hi) {
    return b >= lo && b <= hi;
}

// The bytes one replacement stands for where iconv refuses the UTF-8 at the start of s:
// a whole character that Shift_JIS lacks, or else the longest start
// of a well-formed sequence (at least one byte), as Unicode recommends for U+FFFD.
std::size_t Utf8Refused(std::string_view s) {
    const auto lead = static_cast<unsigned char>(s[0]);
    std::size_t length;
    unsigned lo = 0x80, hi = 0xBF; // the range of the second byte
    if (InRange(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (InRange(lead, 0xE0, 0xEF)) {
        length = 3;
        if (lead == 0xE0) lo = 0xA0; // no overlong forms
        if (lead == 0xED) hi = 0x9F; // no surrogates
    } else if (InRange(lead, 0xF0, 0xF4)) {
        length = 4;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F; // nothing above U+10FFFF
    } else {
        return 1;
    }
    std::size_t n = 1;
    for (; n < length && n < s.size(); ++n) {
        const auto b = static_cast<unsigned char>(s[n]);
        if (n == 1 ? !InRange(b, lo, hi) : !InRange(b, 0x80, 0xBF)) break;
    }
    return n;
}

// Converts all of in; where iconv refuses a sequence, writes replacement for the bytes
// refused() names and goes on after them. maxGrowth bounds output bytes per input byte,
// so the output is sized once.
std::string Convert(const Converter& cd, std::string_view in, std::string_view replacement,
                    std::size_t (*refused)(std::string_view), std::size_t maxGrowth) {
    std::string out(in.size() * maxGrowth, '\0');
    std::size_t used = 0;
    auto append = [&](std::string_view bytes) {
        if (out.size() - used < bytes.size()) out.resize(used + bytes.size());
        std::memcpy(out.data() + used, bytes.data(), bytes.size());
        used += bytes.size();
    };
    const char* src = in.data();
    std::size_t srcLeft = in.size();
    if (!cd.ok()) {
        // No converter on this system: ASCII is still readable, nothing else is.
        for (const char c : in)
            append(static_cast<unsigned char>(c) < 0x80 ? std::string_view(&c, 1) : replacement);
    } else {
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
        while (srcLeft > 0) {
            char* dst = out.data() + used;
            std::size_t dstLeft = out.size() - used;
            const std::size_t r =
                iconv(cd.get(), const_cast<char**>(&src), &srcLeft, &dst, &dstLeft);
            used = out.size() - dstLeft;
            if (r != static_cast<std::size_t>(-1)) break;
            if (errno == E2BIG) {
                out.resize(std::max<std::size_t>(out.size() * 2, 16));
                continue;
            }
            // EILSEQ, or EINVAL for a sequence cut off by the end of the input.
            const std::size_t skip = refused(std::string_view(src, srcLeft));
            append(replacement);
            src += skip;
            srcLeft -= skip;
        }
    }
    out.resize(used);
    return out;
}

} // namespace

// The Unicode layer's decoder, so that the window, its error box and the tools show the
// same bytes as the same text.
std::string SjisToUtf8(std::string_view sjis) {
    return kanjicode::SjisToUtf8(sjis);
}

std::string Utf8ToSjis(std::string_view utf8) {
    // No UTF-8 character takes fewer bytes than its Shift_JIS form.
    thread_local const Converter cd("UTF-8", "CP932");
    return Convert(cd, utf8, "?", Utf8Refused, 1);
}

} // namespace platform
