#include "encoding/kanjicode_blocks.h"
#include "encoding/unicode.h"
#include "encoding/utf8_decode.h"

#include <string>
#include <utility>

namespace kanjicode {

namespace {

using namespace detail;

bool IsContinuation(Byte b) {
    return (b & 0xC0) == 0x80;
}

// Where text can be cut near end, so that each side read on its own reads as the whole
// does there: before a byte that continues no sequence, or where none of the three bytes
// before could have begun one that reaches it. Never at begin or before.
std::size_t CutNear(const Byte* in, std::size_t begin, std::size_t end) {
    for (std::size_t p = end; p > begin && p + 3 >= end; --p)
        if (!IsContinuation(in[p])) return p;
    return end;
}

// Hands text, in order, to valid(from, to) for each run of valid UTF-8 and to
// invalid(at, length) for each maximal part of a sequence that ends invalid (at least a
// byte). Blocks that are valid, nearly all of a page with a few bad bytes, go at the
// validator's speed; only a block that fails is read a character at a time.
template <class Valid, class Invalid>
void WalkUtf8(std::string_view text, Valid valid, Invalid invalid) {
    const auto* in = reinterpret_cast<const Byte*>(text.data());
    const std::size_t n = text.size();
    constexpr std::size_t kBlock = std::size_t{16} << 10;
    for (std::size_t begin = 0; begin < n;) {
        const std::size_t end = n - begin <= kBlock ? n : CutNear(in, begin, begin + kBlock);
        if (CheckUtf8(text.substr(begin, end - begin)).valid) {
            valid(begin, end);
            begin = end;
            continue;
        }
        std::size_t run = begin;
        for (std::size_t i = begin; i < end;) {
            std::size_t skip;
            if (const Decoded d = DecodeUtf8(in, i, end, skip); d.length != 0) {
                i += d.length;
                continue;
            }
            if (i > run) valid(run, i);
            invalid(i, skip);
            i += skip;
            run = i;
        }
        if (end > run) valid(run, end);
        begin = end;
    }
}

} // namespace

InvalidUtf8 FindInvalidUtf8(std::string_view text) {
    InvalidUtf8 found;
    if (CheckUtf8(text).valid) return found;
    WalkUtf8(
        text, [](std::size_t, std::size_t) {},
        [&](std::size_t at, std::size_t) {
            if (found.count++ == 0) found.firstAt = at;
        });
    return found;
}

RepairedUtf8 RepairUtf8(std::string text) {
    RepairedUtf8 r;
    if (CheckUtf8(text).valid) {
        r.text = std::move(text);
        return r;
    }
    r.text.reserve(text.size() + text.size() / 8);
    WalkUtf8(
        text, [&](std::size_t from, std::size_t to) { r.text.append(text, from, to - from); },
        [&](std::size_t at, std::size_t) {
            if (r.invalid.count++ == 0) r.invalid.firstAt = at;
            r.text += "\uFFFD";
        });
    return r;
}

std::string Utf8Repairer::Put(std::string_view piece) {
    std::string text = held_;
    text.append(piece);
    const auto* in = reinterpret_cast<const Byte*>(text.data());
    // The last byte that begins a sequence, if the sequence may go on into the next piece.
    std::size_t cut = text.size();
    for (std::size_t p = text.size(); p > 0 && p + 3 >= text.size(); --p)
        if (!IsContinuation(in[p - 1])) {
            if (in[p - 1] >= 0xC0) cut = p - 1;
            break;
        }
    held_.assign(text, cut, std::string::npos);
    text.resize(cut);
    return Repair(std::move(text));
}

std::string Utf8Repairer::Finish() {
    return Repair(std::exchange(held_, std::string()));
}

std::string Utf8Repairer::Repair(std::string text) {
    const std::size_t size = text.size();
    RepairedUtf8 r = RepairUtf8(std::move(text));
    if (r.invalid.count != 0 && found_.count == 0) found_.firstAt = done_ + r.invalid.firstAt;
    found_.count += r.invalid.count;
    done_ += size;
    return std::move(r.text);
}

std::string InvalidUtf8Note(const InvalidUtf8& found) {
    return std::to_string(found.count) + " invalid UTF-8 sequence" + (found.count == 1 ? "" : "s") +
           " replaced by U+FFFD, the first at byte " + std::to_string(found.firstAt);
}

} // namespace kanjicode
