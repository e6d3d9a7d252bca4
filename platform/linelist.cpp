#include "linelist.h"

#include "exceptions.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace platform {

namespace {

// Calls line(offset, length) for each line of text, split as SetText splits it.
template <class Line> void ForEachLine(std::string_view text, Line line) {
    text = text.substr(0, text.find('\0'));
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t start = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        // One compare passes over almost every byte.
        if (static_cast<unsigned char>(c) > '\r' || (c != '\r' && c != '\n')) continue;
        line(start, i - start);
        // CR LF is one line end; LF CR is two.
        if (c == '\r' && i + 1 < size && data[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < size) line(start, size - start);
}

} // namespace

void TStringList::SetText(std::string_view text) {
    text_.assign(text.substr(0, text.find('\0')));
    lines_.clear();
    ForEachLine(text_, [this](std::size_t offset, std::size_t length) {
        lines_.push_back({offset, length});
    });
}

std::string NormalizeLineEnds(std::string_view text) {
    std::size_t total = 0;
    ForEachLine(text, [&total](std::size_t, std::size_t length) { total += length + 2; });
    std::string out(total, '\0');
    char* dst = out.data();
    ForEachLine(text, [&dst, text](std::size_t offset, std::size_t length) {
        std::memcpy(dst, text.data() + offset, length);
        dst += length;
        *dst++ = '\r';
        *dst++ = '\n';
    });
    return out;
}

bool HasNormalLineEnds(std::string_view text) {
    const std::size_t size = text.size();
    if (size != 0 && !text.ends_with("\r\n")) return false;
    const char* const data = text.data();
    std::size_t i = 0;
#ifdef __SSE2__
    // 16 bytes a step: the LFs must stand exactly one after the CRs, and no 0x00 at all.
    // A page is megabytes of such text, and this pass comes before every conversion.
    unsigned crBefore = 0; // the byte before the block is a CR
    for (; size - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const auto mask = [v](char c) {
            return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
        };
        const unsigned cr = mask('\r');
        if (mask('\0') != 0 || mask('\n') != (((cr << 1) | crBefore) & 0xFFFFu)) return false;
        crBefore = cr >> 15;
    }
    if (crBefore != 0 && data[i] != '\n') return false; // i < size: the text ends in LF
#endif
    for (; i < size; ++i) {
        const char c = data[i];
        if (static_cast<unsigned char>(c) > '\r') continue;
        if (c == '\0') return false;
        if (c == '\r' && data[i + 1] != '\n') return false; // the text ends in LF: in range
        if (c == '\n' && (i == 0 || data[i - 1] != '\r')) return false;
    }
    return true;
}

std::string TStringList::Text() const {
    std::size_t total = 0;
    for (const Line& line : lines_)
        total += line.length + 2;
    std::string out(total, '\0');
    char* dst = out.data();
    for (const Line& line : lines_) {
        std::memcpy(dst, text_.data() + line.offset, line.length);
        dst += line.length;
        *dst++ = '\r';
        *dst++ = '\n';
    }
    return out;
}

std::size_t TStringList::Count() const {
    return lines_.size();
}

std::string_view TStringList::operator[](std::size_t index) const {
    if (index >= lines_.size())
        throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    const Line& line = lines_[index];
    return std::string_view(text_).substr(line.offset, line.length);
}

} // namespace platform
