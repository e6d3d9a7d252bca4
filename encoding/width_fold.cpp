#include "encoding/width_fold.h"

#include "encoding/utf8_append.h"

#include <array>
#include <cstdint>

namespace kanjicode {

namespace {

using Byte = unsigned char;

// The full-width katakana (or mark) of each half-width one, U+FF61-U+FF9F, less 0x3000.
constexpr std::array<std::uint16_t, 0x3F> kFullKana = {
    0x002, 0x00C, 0x00D, 0x001, 0x0FB, 0x0F2, 0x0A1, 0x0A3, 0x0A5, 0x0A7, 0x0A9, 0x0E3, 0x0E5,
    0x0E7, 0x0C3, 0x0FC, 0x0A2, 0x0A4, 0x0A6, 0x0A8, 0x0AA, 0x0AB, 0x0AD, 0x0AF, 0x0B1, 0x0B3,
    0x0B5, 0x0B7, 0x0B9, 0x0BB, 0x0BD, 0x0BF, 0x0C1, 0x0C4, 0x0C6, 0x0C8, 0x0CA, 0x0CB, 0x0CC,
    0x0CD, 0x0CE, 0x0CF, 0x0D2, 0x0D5, 0x0D8, 0x0DB, 0x0DE, 0x0DF, 0x0E0, 0x0E1, 0x0E2, 0x0E4,
    0x0E6, 0x0E8, 0x0E9, 0x0EA, 0x0EB, 0x0EC, 0x0ED, 0x0EF, 0x0F3, 0x09B, 0x09C,
};

// The half-width katakana U+FF61-U+FF9F at p (three bytes), as its offset from U+FF61;
// -1 for anything else.
int HalfKana(const Byte* p) {
    if (p[0] != 0xEF) return -1;
    if (p[1] == 0xBD && p[2] >= 0xA1 && p[2] <= 0xBF) return p[2] - 0xA1;
    if (p[1] == 0xBE && p[2] >= 0x80 && p[2] <= 0x9F) return p[2] - 0x80 + 0x1F;
    return -1;
}

constexpr int kVoiced = 0xFF9E - 0xFF61, kSemiVoiced = 0xFF9F - 0xFF61;

// The full-width kana of half-width k with the mark m after it joined, or 0 where JIS X
// 0208 has no such character: ウ, カ to ト, and ハ to ホ take the voiced mark, ハ to ホ
// the semi-voiced one.
char32_t Joined(int k, int m) {
    const char32_t full = 0x3000 + kFullKana[static_cast<std::size_t>(k)];
    const bool ha = full >= 0x30CF && full <= 0x30DB && (full - 0x30CF) % 3 == 0;
    if (m == kVoiced && full == 0x30A6) return 0x30F4;
    if (m == kVoiced && ((full >= 0x30AB && full <= 0x30C8 && full != 0x30C3) || ha))
        return full + 1;
    if (m == kSemiVoiced && ha) return full + 2;
    return 0;
}

} // namespace

std::string WidthFold::Put(std::string_view piece) {
    held_.append(piece);
    std::string out = Fold(held_, false);
    return out;
}

std::string WidthFold::Finish() {
    std::string out = Fold(held_, true);
    held_.clear();
    return out;
}

// Folds text up to what must wait (unless end), which stays in held_.
std::string WidthFold::Fold(std::string_view text, bool end) {
    const auto* p = reinterpret_cast<const Byte*>(text.data());
    const std::size_t n = text.size();
    std::string out;
    out.reserve(n);
    std::size_t i = 0, copied = 0;
    while (i < n) {
        const Byte b = p[i];
        if (b != 0xE3 && b != 0xEF) {
            ++i;
            continue;
        }
        if (n - i < 3) {
            if (!end) break; // the rest of the character is still to come
            i = n;
            continue;
        }
        if (ascii_ && b == 0xE3 && p[i + 1] == 0x80 && p[i + 2] == 0x80) { // U+3000
            out.append(text.substr(copied, i - copied)) += ' ';
            copied = i += 3;
            continue;
        }
        if (ascii_ && b == 0xEF &&
            ((p[i + 1] == 0xBC && p[i + 2] >= 0x81) || (p[i + 1] == 0xBD && p[i + 2] <= 0x9E))) {
            // U+FF01-U+FF5E, ASCII 0x21-0x7E 0xFEE0 higher.
            out.append(text.substr(copied, i - copied)) +=
                static_cast<char>((p[i + 1] == 0xBC ? 0x21 - 0x81 : 0x60 - 0x80) + p[i + 2]);
            copied = i += 3;
            continue;
        }
        const int k = kana_ ? HalfKana(p + i) : -1;
        if (k < 0) {
            ++i;
            continue;
        }
        if (n - i < 6 && !end) break; // a mark may follow
        const int mark = n - i >= 6 ? HalfKana(p + i + 3) : -1;
        out.append(text.substr(copied, i - copied));
        const char32_t joined = mark >= kVoiced ? Joined(k, mark) : 0;
        AppendUtf8(out, joined != 0 ? joined : 0x3000 + kFullKana[static_cast<std::size_t>(k)]);
        copied = i += joined != 0 ? 6 : 3;
    }
    out.append(text.substr(copied, i - copied));
    held_ = std::string(text.substr(i));
    return out;
}

} // namespace kanjicode
