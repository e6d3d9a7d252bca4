#include "platform/linelist.h"

#include "base/hugepages.h"
#include "platform/exceptions.h"
#include "platform/linelist_avx512.h"

#include <algorithm>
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

namespace {

bool IsLineEnd(char c) {
    return c == '\n' || c == '\r';
}

#ifdef __SSE2__
unsigned LineEndMask(const char* at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')))));
}
#endif

// The size NormalizeLineEnds gives for text, which holds no 0x00: every line and two
// bytes. A page is megabytes of lines, and this pass comes before the move.
std::size_t NormalizedSize(std::string_view text) {
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t ends = 0;  // CR and LF bytes
    std::size_t pairs = 0; // CR LF pairs, one line end each
    std::size_t i = 0;
#ifdef __SSE2__
    for (; i + 16 <= size; i += 16) {
        const unsigned mask = LineEndMask(data + i);
        if (mask == 0) continue;
        for (unsigned m = mask; m != 0; m &= m - 1) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(m));
            ++ends;
            if (data[at] == '\n' && at > 0 && data[at - 1] == '\r') ++pairs;
        }
    }
#endif
    for (; i < size; ++i) {
        if (!IsLineEnd(data[i])) continue;
        ++ends;
        if (data[i] == '\n' && i > 0 && data[i - 1] == '\r') ++pairs;
    }
    const std::size_t lines = ends - pairs + (size > 0 && !IsLineEnd(data[size - 1]) ? 1 : 0);
    return size - ends + 2 * lines;
}

// The start of the line that ends at `end` (a CR, an LF or the text's end): the byte
// after the line end before it, or 0.
std::size_t LineStart(const char* data, std::size_t end) {
#ifdef __SSE2__
    while (end >= 16) {
        if (const unsigned mask = LineEndMask(data + end - 16); mask != 0)
            return end - 16 + static_cast<std::size_t>(31 - __builtin_clz(mask)) + 1;
        end -= 16;
    }
#endif
    while (end > 0 && !IsLineEnd(data[end - 1]))
        --end;
    return end;
}

} // namespace

void NormalizeLineEndsInPlace(std::string& text, std::size_t room) {
    const std::size_t end = std::min(text.find('\0'), text.size());
    const std::size_t total = NormalizedSize(std::string_view(text).substr(0, end));
    if (total + room > text.capacity()) {
        // One fresh buffer of the exact size, filled front to back.
        // The text's pages are given back as they are copied, so that a page whose every
        // byte is a line end needs twice its size, not three times.
        std::string out;
        out.reserve(total + room);
        base::AdviseHugePages(out.data(), out.capacity());
        char* const data = text.data();
        char* released = data;
        // The front already copied is given back this much at a time.
        constexpr std::size_t kReleaseEvery = std::size_t{4} << 20;
        ForEachLine(std::string_view(text).substr(0, end),
                    [&](std::size_t offset, std::size_t length) {
                        out.append(data + offset, length);
                        out += "\r\n";
                        if (data + offset - released >= static_cast<std::ptrdiff_t>(kReleaseEvery))
                            released = base::ReleasePages(released, data + offset);
                    });
        text = std::move(out);
        return;
    }
    // Every line end becomes two bytes and nothing else changes, so each line moves
    // towards the end or stays: filled from the back, no byte is overwritten before it
    // has been read.
    text.resize(std::max(total, end));
    char* const data = text.data();
    const auto lineEndBefore = [data](std::size_t at) { // its first byte; data[at - 1] ends one
        return data[at - 1] == '\n' && at >= 2 && data[at - 2] == '\r' ? at - 2 : at - 1;
    };
    std::size_t read = end; // the current line ends here
    // The text's own last line end closes its last line and adds none.
    if (read > 0 && IsLineEnd(data[read - 1])) read = lineEndBefore(read);
    std::size_t write = total;
    while (total > 0) {
        // Nothing added before this line end: the text before it is in place already.
        if (write == read + 2) {
            data[read] = '\r';
            data[read + 1] = '\n';
            break;
        }
        const std::size_t start = LineStart(data, read);
        data[--write] = '\n';
        data[--write] = '\r';
        write -= read - start;
        std::memmove(data + write, data + start, read - start);
        if (start == 0) break;
        read = lineEndBefore(start);
    }
    text.resize(total);
}

namespace {

// The start of the run of bytes without a line end that ends at `end`, not before from.
std::size_t RunStart(const char* data, std::size_t from, std::size_t end) {
#ifdef __SSE2__
    while (end >= from + 16) {
        if (const unsigned mask = LineEndMask(data + end - 16); mask != 0)
            return end - 16 + static_cast<std::size_t>(31 - __builtin_clz(mask)) + 1;
        end -= 16;
    }
#endif
    while (end > from && !IsLineEnd(data[end - 1]))
        --end;
    return end;
}

// The line ends of text[from, stop) that are not CR LF.
std::size_t LoneLineEnds(std::string_view text, std::size_t from, std::size_t stop) {
    if (const LoneLineEndsKernel wide = base::Chosen(kLoneLineEnds))
        return wide(text.data(), from, stop);
    const std::string_view region = text.substr(from, stop - from);
    return NormalizedSize(region) - region.size() -
           (region.empty() || IsLineEnd(region.back()) ? 0 : 2);
}

// Moves data[from, stop) up to end `longer` bytes later, its line ends made CR LF: filled
// from the back, each byte moving up or staying, until nothing before has to move.
void ExpandLineEnds(char* data, std::size_t from, std::size_t stop, std::size_t longer) {
    if (const ExpandLineEndsKernel wide = base::Chosen(kExpandLineEnds))
        return wide(data, from, stop, longer);
    std::size_t read = stop;
    std::size_t write = stop + longer;
    while (write != read) {
        const char c = data[read - 1];
        if (IsLineEnd(c)) {
            read -= c == '\n' && read - 1 > from && data[read - 2] == '\r' ? 2 : 1;
            data[--write] = '\n';
            data[--write] = '\r';
            continue;
        }
        const std::size_t start = RunStart(data, from, read);
        write -= read - start;
        std::memmove(data + write, data + start, read - start);
        read = start;
    }
}

} // namespace

std::size_t NormalizeLineEndsFrom(std::string& text, std::size_t from) {
    const std::size_t end = text.size();
    const std::size_t zero = text.find('\0', from);
    std::size_t stop = std::min(zero, end);
    if (zero == std::string::npos && stop > from && text[stop - 1] == '\r') --stop;
    // Each line end that is not CR LF gains a byte. The byte before from is never a CR
    // that an LF at from would pair with: such a CR waits at from itself.
    const std::size_t longer = LoneLineEnds(text, from, stop);
    // Growing past the capacity would copy the whole text for a few bytes more.
    if (end + longer > text.capacity()) return std::string::npos;
    if (longer > 0) {
        // What waits after the region moves up first.
        text.resize(end + longer);
        char* const data = text.data();
        std::memmove(data + stop + longer, data + stop, end - stop);
        ExpandLineEnds(data, from, stop, longer);
    }
    return zero == std::string::npos ? stop + longer : std::string::npos;
}

bool HasNormalLineEnds(std::string_view text) {
    const std::size_t size = text.size();
    if (size == 0) return true;
    if (!text.ends_with("\r\n") || text[0] == '\n' || text[0] == '\0') return false;
    // Every other byte is an LF exactly when the byte before it is a CR, and no 0x00.
    const char* const data = text.data();
    std::size_t i = 1;
#ifdef __SSE2__
    // 64 bytes a step, tested once: a page is megabytes of such text, and this pass
    // comes before every conversion.
    const auto wrong = [data](std::size_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at - 1));
        const __m128i lf = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
        const __m128i afterCr = _mm_cmpeq_epi8(before, _mm_set1_epi8('\r'));
        return _mm_or_si128(_mm_xor_si128(lf, afterCr), _mm_cmpeq_epi8(v, _mm_setzero_si128()));
    };
    for (; size - i >= 64; i += 64) {
        const __m128i any = _mm_or_si128(_mm_or_si128(wrong(i), wrong(i + 16)),
                                         _mm_or_si128(wrong(i + 32), wrong(i + 48)));
        if (_mm_movemask_epi8(any) != 0) return false;
    }
#endif
    for (; i < size; ++i)
        if (data[i] == '\0' || (data[i] == '\n') != (data[i - 1] == '\r')) return false;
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
