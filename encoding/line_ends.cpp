#include "encoding/line_ends.h"

#include <algorithm>
#include <cstring>

namespace kanjicode {

namespace {

// The first CR or LF in text from at, or its size.
std::size_t NextEnd(std::string_view text, std::size_t at) {
    const auto* p = text.data();
    const auto* cr = static_cast<const char*>(std::memchr(p + at, '\r', text.size() - at));
    const std::size_t lfEnd = cr == nullptr ? text.size() : static_cast<std::size_t>(cr - p);
    const auto* lf = static_cast<const char*>(std::memchr(p + at, '\n', lfEnd - at));
    return lf == nullptr ? lfEnd : static_cast<std::size_t>(lf - p);
}

} // namespace

std::string LineEndWriter::Put(std::string_view piece) {
    std::string out;
    out.reserve(piece.size() + piece.size() / 16);
    std::size_t at = 0;
    if (cr_ && !piece.empty()) {
        cr_ = false;
        out += end_;
        if (piece[0] == '\n') at = 1; // the LF of that CR
    }
    while (at < piece.size()) {
        const std::size_t end = NextEnd(piece, at);
        out.append(piece.substr(at, end - at));
        if (end == piece.size()) break;
        if (piece[end] == '\n') {
            out += end_;
            at = end + 1;
        } else if (end + 1 == piece.size()) {
            cr_ = true;
            at = end + 1;
        } else {
            out += end_;
            at = end + (piece[end + 1] == '\n' ? 2 : 1);
        }
    }
    return out;
}

std::string LineEndWriter::Finish() {
    if (!cr_) return {};
    cr_ = false;
    return end_;
}

void LineEndCount::Put(std::string_view piece) {
    std::size_t at = 0;
    if (pendingCr_ && !piece.empty()) {
        pendingCr_ = false;
        if (piece[0] == '\n') {
            ++crlf_;
            at = 1;
        } else {
            ++cr_;
        }
    }
    while (at < piece.size()) {
        const std::size_t end = NextEnd(piece, at);
        if (end == piece.size()) break;
        if (piece[end] == '\n') {
            ++lf_;
            at = end + 1;
        } else if (end + 1 == piece.size()) {
            pendingCr_ = true;
            at = end + 1;
        } else if (piece[end + 1] == '\n') {
            ++crlf_;
            at = end + 2;
        } else {
            ++cr_;
            at = end + 1;
        }
    }
}

void LineEndCount::Finish() {
    if (pendingCr_) ++cr_;
    pendingCr_ = false;
}

std::string LineEndCount::Describe() const {
    std::string kinds;
    int count = 0;
    for (const auto& [n, name] : {std::pair{crlf_, "CRLF"}, {lf_, "LF"}, {cr_, "CR"}}) {
        if (n == 0) continue;
        kinds += (count++ > 0 ? "/" : "") + std::string(name);
    }
    return count > 1 ? "mixed " + kinds : kinds;
}

} // namespace kanjicode
