// The tie-breaker for text valid as both EUC-JP and Shift_JIS: each reading scored by
// the character classes it gives. Japanese prose is mostly kana, level 1 kanji and
// punctuation; the wrong reading of it gives half-width kana, level 2 kanji and cells
// no character set assigns.
#include "encoding/kanjicode.h"
#include "encoding/unicode.h"
#include "encoding/unicode_tables.h"

#include <cstdint>

namespace kanjicode {

namespace {

namespace t = tables;

// The score of a JIS X 0208 row's character, its cell assigned.
int RowScore(int row) {
    if (row == 4 || row == 5) return 2;                 // hiragana, katakana
    if (row == 1 || (row >= 16 && row <= 47)) return 1; // punctuation, level 1 kanji
    if (row >= 2 && row <= 8) return 0;                 // symbols, Latin, Greek, Cyrillic
    if (row >= 48 && row <= 84) return -1;              // level 2 kanji
    return -2;                                          // vendor and user-defined rows
}

constexpr int kHalfWidthKana = -1;
constexpr int kUnassigned = -4; // a well-formed code that names no character
constexpr int kInvalid = -4;    // bytes that form no code
constexpr int kX0212 = -2;      // the supplementary kanji, rare in text

bool IsControl(unsigned char b) {
    return (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != 0x1B) || b == 0x7F;
}

} // namespace

int ScoreReading(std::string_view text, int code) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    int score = 0;
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = in[i];
        if (b < 0x80) {
            score += IsControl(b) ? kInvalid : 0;
            ++i;
            continue;
        }
        const unsigned next = i + 1 < n ? in[i + 1] : 0;
        if (code == jcEuc) {
            if (b == 0x8E && next >= 0xA1 && next <= 0xDF) {
                score += kHalfWidthKana;
                i += 2;
            } else if (b == 0x8F && i + 2 < n && next >= 0xA1 && in[i + 2] >= 0xA1) {
                score += kX0212;
                i += 3;
            } else if (b >= 0xA1 && b <= 0xFE && next >= 0xA1 && next <= 0xFE) {
                score += t::kEucPairUtf8[unsigned{b} << 8 | next] != 0 ? RowScore(b - 0xA0)
                                                                       : kUnassigned;
                i += 2;
            } else {
                score += kInvalid;
                ++i;
            }
            continue;
        }
        if (b >= 0xA1 && b <= 0xDF) {
            score += kHalfWidthKana;
            ++i;
        } else if (t::kSjisLeadRow[b] != 0xFF && next >= 0x40 && next != 0x7F && next <= 0xFC) {
            const int row = ((b <= 0x9F ? b - 0x81 : b - 0xC1) * 2) + 1 + (next >= 0x9F ? 1 : 0);
            score += t::kSjisPairUtf8[unsigned{b} << 8 | next] != 0 ? RowScore(row) : kUnassigned;
            i += 2;
        } else {
            score += kInvalid;
            ++i;
        }
    }
    return score;
}

int BreakTie(std::string_view text) {
    const int euc = ScoreReading(text, jcEuc), sjis = ScoreReading(text, jcSjis);
    // Clearly higher: by a margin no short run of the other reading's lucky characters
    // gives, and Japanese-looking on its own.
    const auto clearly = [](int winner, int loser) {
        return winner > 0 && winner - loser >= 4 && winner >= 2 * loser;
    };
    if (clearly(euc, sjis)) return jcEuc;
    if (clearly(sjis, euc)) return jcSjis;
    return jcEucOrSjis;
}

} // namespace kanjicode
