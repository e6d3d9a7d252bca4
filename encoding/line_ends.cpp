/*
 * Rewrites or counts the line ends of a text fed in pieces. Both Put methods walk a piece with
 * EndFinder, which gives the next CR or LF, and carry a CR that ends a piece in a flag until a
 * later nonempty piece shows whether an LF follows it; Finish settles a CR still carried as a lone
 * CR.
 */
#include "encoding/line_ends.h"

#include <algorithm>
#include <cstring>

namespace kanjicode {

namespace {

// The first CR or LF in text from a position, or its size. The next CR is looked for
// again only once the one found before is passed, so that a text without CR is not
// searched to its end for each of its lines.
class EndFinder {
public:
    explicit EndFinder(std::string_view text) : text_(text) {}
    std::size_t Next(std::size_t at) {
        const char* p = text_.data();
        // cr_ is reused while it lies at or after at: for "a\nb\nc", with no CR, the first call
        // sets cr_ to 5 and the calls from 2 on only search for LF up to it.
        if (!crKnown_ || cr_ < at) {
            const auto* cr = static_cast<const char*>(std::memchr(p + at, '\r', text_.size() - at));
            cr_ = cr == nullptr ? text_.size() : static_cast<std::size_t>(cr - p);
            crKnown_ = true;
        }
        // LF is looked for only before cr_, so the nearer of the two ends is returned, and cr_
        // itself when no LF comes before it.
        const auto* lf = static_cast<const char*>(std::memchr(p + at, '\n', cr_ - at));
        return lf == nullptr ? cr_ : static_cast<std::size_t>(lf - p);
    }

private:
    std::string_view text_;
    std::size_t cr_ = 0;
    bool crKnown_ = false;
};

} // namespace

std::string LineEndWriter::Put(std::string_view piece) {
    std::string out;
    out.reserve(piece.size() + piece.size() / 16);
    std::size_t at = 0;
    // An empty piece leaves the CR carried, since no byte after it is known yet.
    if (cr_ && !piece.empty()) {
        cr_ = false;
        out += end_;
        if (piece[0] == '\n') at = 1; // the LF of that CR
    }
    EndFinder ends(piece);
    while (at < piece.size()) {
        const std::size_t end = ends.Next(at);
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
    EndFinder ends(piece);
    while (at < piece.size()) {
        const std::size_t end = ends.Next(at);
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
    // Kinds are listed in the order CRLF, LF, CR: 3 CRLF and 1 LF give "mixed CRLF/LF", and no
    // line ends give an empty string.
    for (const auto& [n, name] : {std::pair{crlf_, "CRLF"}, {lf_, "LF"}, {cr_, "CR"}}) {
        if (n == 0) continue;
        kinds += (count++ > 0 ? "/" : "") + std::string(name);
    }
    return count > 1 ? "mixed " + kinds : kinds;
}

} // namespace kanjicode
