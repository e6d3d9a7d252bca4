#include "linelist.h"

#include "exceptions.h"

#include <cstring>

namespace platform {

void TStringList::SetText(std::string_view text) {
    text_.assign(text.substr(0, text.find('\0')));
    lines_.clear();
    const char* const data = text_.data();
    const std::size_t size = text_.size();
    std::size_t start = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        // One compare passes over almost every byte.
        if (static_cast<unsigned char>(c) > '\r' || (c != '\r' && c != '\n')) continue;
        lines_.push_back({start, i - start});
        // CR LF is one line end; LF CR is two.
        if (c == '\r' && i + 1 < size && data[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < size) lines_.push_back({start, size - start});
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
