// The guess and the conversions one byte at a time. Positions inside the functions are
// 1-based: position 1 is the first byte, L the last, and a read outside 1..L gives 0x00.
// Nothing here is meant to be fast.
#include "tests/support/kanjicode_reference.h"

namespace reference {

namespace {

using kanjicode::BytePair;
using kanjicode::jcAscii, kanjicode::jcBinary, kanjicode::jcJis, kanjicode::jcJisOld,
    kanjicode::jcEuc, kanjicode::jcSjis, kanjicode::jcEucOrSjis;

// The byte at 1-based position i; any position outside 1..L reads as 0x00.
int At(std::string_view text, std::size_t i) {
    if (i < 1 || i > text.size()) return 0x00;
    return static_cast<unsigned char>(text[i - 1]);
}

bool In(int c, int lo, int hi) {
    return lo <= c && c <= hi;
}

// Unsigned 8-bit wrapping.
std::uint8_t U8(int v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

void Put(std::string& out, int b) {
    out.push_back(static_cast<char>(U8(b)));
}

void Put(std::string& out, BytePair p) {
    Put(out, p.first);
    Put(out, p.second);
}

void PutKanjiShift(std::string& out) { // ESC $ B
    Put(out, 0x1B);
    Put(out, 0x24);
    Put(out, 0x42);
}

void PutRomanShift(std::string& out) { // ESC ( J
    Put(out, 0x1B);
    Put(out, 0x28);
    Put(out, 0x4A);
}

constexpr BytePair kGeta = {0x22, 0x2E};

// Each half-width katakana K and the JIS X 0208 code of its full-width form.
struct KanaCode {
    int kana;
    int jis;
};

constexpr KanaCode kKanaCodes[63] = {
    {0xA1, 0x2123}, {0xA2, 0x2156}, {0xA3, 0x2157}, {0xA4, 0x2122}, {0xA5, 0x2126}, {0xA6, 0x2572},
    {0xA7, 0x2521}, {0xA8, 0x2523}, {0xA9, 0x2525}, {0xAA, 0x2527}, {0xAB, 0x2529}, {0xAC, 0x2563},
    {0xAD, 0x2565}, {0xAE, 0x2567}, {0xAF, 0x2543}, {0xB0, 0x213C}, {0xB1, 0x2522}, {0xB2, 0x2524},
    {0xB3, 0x2526}, {0xB4, 0x2528}, {0xB5, 0x252A}, {0xB6, 0x252B}, {0xB7, 0x252D}, {0xB8, 0x252F},
    {0xB9, 0x2531}, {0xBA, 0x2533}, {0xBB, 0x2535}, {0xBC, 0x2537}, {0xBD, 0x2539}, {0xBE, 0x253B},
    {0xBF, 0x253D}, {0xC0, 0x253F}, {0xC1, 0x2541}, {0xC2, 0x2544}, {0xC3, 0x2546}, {0xC4, 0x2548},
    {0xC5, 0x254A}, {0xC6, 0x254B}, {0xC7, 0x254C}, {0xC8, 0x254D}, {0xC9, 0x254E}, {0xCA, 0x254F},
    {0xCB, 0x2552}, {0xCC, 0x2555}, {0xCD, 0x2558}, {0xCE, 0x255B}, {0xCF, 0x255E}, {0xD0, 0x255F},
    {0xD1, 0x2560}, {0xD2, 0x2561}, {0xD3, 0x2562}, {0xD4, 0x2564}, {0xD5, 0x2566}, {0xD6, 0x2568},
    {0xD7, 0x2569}, {0xD8, 0x256A}, {0xD9, 0x256B}, {0xDA, 0x256C}, {0xDB, 0x256D}, {0xDC, 0x256F},
    {0xDD, 0x2573}, {0xDE, 0x212B}, {0xDF, 0x212C},
};

// The eight punctuation marks, whose full-width forms are in row 0x21.
bool IsKanaPunctuation(int k) {
    return In(k, 0xA1, 0xA5) || k == 0xB0 || k == 0xDE || k == 0xDF;
}

constexpr std::array<std::uint8_t, 0x80> BuildKanaTable() {
    std::array<std::uint8_t, 0x80> table{};
    for (const KanaCode& k : kKanaCodes)
        table[static_cast<std::size_t>(k.kana & 0x7F)] = static_cast<std::uint8_t>(k.jis & 0xFF);
    return table;
}

constexpr bool KanaFirstBytesFollowThePunctuationRule() {
    for (const KanaCode& k : kKanaCodes) {
        const bool punctuation = (k.kana >= 0xA1 && k.kana <= 0xA5) || k.kana == 0xB0 ||
                                 k.kana == 0xDE || k.kana == 0xDF;
        if ((k.jis >> 8) != (punctuation ? 0x21 : 0x25)) return false;
    }
    for (int i = 0; i < 63; ++i)
        if (kKanaCodes[i].kana != 0xA1 + i) return false;
    return true;
}
static_assert(KanaFirstBytesFollowThePunctuationRule());

// The folding shared by both kana folders: K is the kana byte, mark the byte that
// may be a sound mark (0x00 when there is none to look at). Sets markTaken when the
// mark belongs to the character.
BytePair FoldKana(int k, int mark, bool& markTaken) {
    const int kana = k | 0x80;
    int second = KanaToJisTable[static_cast<std::size_t>(k & 0x7F)];
    const int first = IsKanaPunctuation(kana) ? 0x21 : 0x25;
    markTaken = false;
    if (kana == 0xB3 && mark == 0xDE) {
        second = 0x74;
        markTaken = true;
    } else if (In(kana, 0xB6, 0xC4) && mark == 0xDE) {
        second = second + 1;
        markTaken = true;
    } else if (In(kana, 0xCA, 0xCE) && mark == 0xDE) {
        second = second + 1;
        markTaken = true;
    } else if (In(kana, 0xCA, 0xCE) && mark == 0xDF) {
        second = second + 2;
        markTaken = true;
    }
    return {U8(first), U8(second)};
}

} // namespace

const std::array<std::uint8_t, 0x80> KanaToJisTable = BuildKanaTable();

int GuessKanjiCode(std::string_view text) {
    const std::size_t L = text.size();
    const std::int64_t limit = kanjicode::BinaryScanLimit;

    // Pass 1, binary pre-scan; the last byte is never looked at.
    for (std::size_t i = 1; static_cast<std::int64_t>(i) <= limit && i < L; ++i) {
        const int c = At(text, i);
        if (c < 0x08 || c == 0xFF) return jcBinary;
    }

    // Pass 2, decision scan.
    int code = jcAscii;
    std::size_t i = 1;
    while ((code == jcAscii || code == jcEucOrSjis) && i < L) {
        const int c = At(text, i);
        if (c == 0x1B) { // ESC: only ESC $ B and ESC $ @ decide
            ++i;
            if (At(text, i) == 0x24) {
                ++i;
                const int e = At(text, i);
                if (e == 0x42) {
                    code = jcJis;
                } else if (e == 0x40) {
                    code = jcJisOld;
                }
            }
        } else if (c < 0x08 || c == 0xFF) { // binary
            code = jcBinary;
        } else if (c <= 0x7F) {                              // ASCII: nothing
        } else if (In(c, 0x81, 0x8D) || In(c, 0x8F, 0x9F)) { // Shift_JIS-only leads
            code = jcSjis;
        } else if (c == 0x8E) { // SS2, or a Shift_JIS lead
            ++i;
            const int d = At(text, i);
            if (In(d, 0x40, 0x7E) || In(d, 0x80, 0xA0) || In(d, 0xE0, 0xFC)) {
                code = jcSjis;
            } else if (In(d, 0xA1, 0xDF)) {
                code = jcEucOrSjis;
            }
        } else if (In(c, 0xA1, 0xDF)) { // an EUC-JP lead, or a Shift_JIS kana
            ++i;
            int d = At(text, i);
            if (In(d, 0xF0, 0xFE)) {
                code = jcEuc;
            } else if (In(d, 0xA1, 0xDF)) {
                code = jcEucOrSjis;
            } else if (In(d, 0xE0, 0xEF)) {
                code = jcEucOrSjis;
                // The look-ahead loop.
                while (d >= 0x40 && i <= L && code == jcEucOrSjis) {
                    if (d >= 0x81) {
                        if (d <= 0x8D || In(d, 0x8F, 0x9C)) {
                            code = jcSjis;
                        } else if (In(d, 0xFD, 0xFE)) {
                            code = jcEuc;
                        }
                    }
                    ++i;
                    d = At(text, i);
                }
            } else if (d <= 0x9F) {
                code = jcSjis;
            }
        } else if (In(c, 0xF0, 0xFE)) { // EUC-JP-only leads
            code = jcEuc;
        } else if (In(c, 0xE0, 0xEF)) { // leads in both codes
            ++i;
            const int d = At(text, i);
            if (In(d, 0x40, 0x7E) || In(d, 0x80, 0xA0)) {
                code = jcSjis;
            } else if (In(d, 0xFD, 0xFE)) {
                code = jcEuc;
            } else if (In(d, 0xA1, 0xFC)) {
                code = jcEucOrSjis;
            }
        } else { // 0x80, 0xA0: nothing
        }
        ++i;
    }
    return code;
}

std::string ConvertKanjiCode(std::string_view text, int target) {
    const int a = GuessKanjiCode(text);
    const std::string unchanged(text);
    if (a <= jcBinary || a == target || a == jcEucOrSjis) return unchanged;
    switch (target) {
    case jcJis:
        if (a == jcJis || a == jcJisOld) return unchanged;
        if (a == jcEuc) return EucToJis(text);
        if (a == jcSjis) return SjisToJis(text);
        return unchanged;
    case jcEuc:
        if (a == jcJis || a == jcJisOld) return JisToEuc(text);
        if (a == jcSjis) return SjisToEuc(text);
        return unchanged;
    case jcSjis:
        if (a == jcJis || a == jcJisOld) return JisToSjis(text);
        if (a == jcEuc) return EucToSjis(text);
        return unchanged;
    default: return unchanged;
    }
}

BytePair JisPairToSjis(std::uint8_t j1, std::uint8_t j2) {
    const int s1 = U8((U8(j1 + 1) >> 1) + (j1 < 0x5F ? 0x70 : 0xB0));
    int s2;
    if (j1 % 2 == 0) {
        s2 = U8(j2 + 0x7E);
    } else if (j2 > 0x5F) {
        s2 = U8(j2 + 0x20);
    } else {
        s2 = U8(j2 + 0x1F);
    }
    return {U8(s1), U8(s2)};
}

BytePair SjisPairToJis(std::uint8_t s1, std::uint8_t s2) {
    int j1 = U8(s1 - (s1 < 0xA0 ? 0x70 : 0xB0));
    j1 = U8(j1 * 2);
    int j2;
    if (s2 < 0x9F) {
        j1 = U8(j1 - 1);
        j2 = U8(s2 - (s2 > 0x7F ? 0x20 : 0x1F));
    } else {
        j2 = U8(s2 - 0x7E);
    }
    return {U8(j1), U8(j2)};
}

BytePair SjisKanaToJis(std::string_view text, std::size_t& pos) {
    const std::size_t L = text.size();
    const std::size_t k = pos + 1; // 1-based position of the kana byte
    if (k > L) {
        pos = L;
        return kGeta;
    }
    const int kana = At(text, k);
    if (!In(kana & 0x7F, 0x21, 0x5F)) {
        pos = k; // the byte is consumed
        return kGeta;
    }
    const int next = k + 1 <= L ? At(text, k + 1) : 0x00;
    bool markTaken = false;
    const BytePair jis = FoldKana(kana, next, markTaken);
    const std::size_t last = markTaken ? k + 1 : k; // 1-based, last byte consumed
    pos = last;                                     // 0-based position of the byte after it
    return jis;
}

BytePair EucKanaToJis(std::string_view text, std::size_t& pos) {
    const std::size_t L = text.size();
    const std::size_t ss2 = pos + 1; // 1-based position of the SS2 byte
    if (ss2 > L) {
        pos = L;
        return kGeta;
    }
    const int kana = At(text, ss2 + 1); // 0x00 past the end
    if (!In(kana & 0x7F, 0x21, 0x5F)) {
        pos = ss2; // only the SS2 byte is consumed
        return kGeta;
    }
    // A sound mark is the two bytes 0x8E 0xDE or 0x8E 0xDF right after K, both
    // within the text.
    int mark = 0x00;
    if (ss2 + 3 <= L && At(text, ss2 + 2) == 0x8E) mark = At(text, ss2 + 3);
    bool markTaken = false;
    const BytePair jis = FoldKana(kana, mark, markTaken);
    const std::size_t last = markTaken ? ss2 + 3 : ss2 + 1;
    pos = last;
    return jis;
}

namespace {

// Both JIS decoders: c := the byte at i, except that an ESC switches the mode by the
// byte after it and c is then the byte after its three bytes (never itself an escape).
// An ESC among the last three bytes ends the conversion: false.
bool TakeEscape(std::string_view text, std::size_t& i, bool& kanji, int& c) {
    c = At(text, i);
    if (c != 0x1B) return true;
    if (i + 3 > text.size()) return false;
    const int next = At(text, i + 1);
    if (next == 0x24) {
        kanji = true;
    } else if (next == 0x28) {
        kanji = false;
    }
    i += 3;
    c = At(text, i);
    return true;
}

} // namespace

std::string JisToEuc(std::string_view text) {
    const std::size_t L = text.size();
    std::string out;
    bool kanji = false;
    std::size_t i = 1;
    while (i <= L) {
        int c = 0;
        if (!TakeEscape(text, i, kanji, c)) break;
        if (kanji && In(c, 0x21, 0x7E)) {
            Put(out, c | 0x80);
        } else {
            Put(out, c);
        }
        ++i;
    }
    return out;
}

std::string JisToSjis(std::string_view text) {
    const std::size_t L = text.size();
    std::string out;
    bool kanji = false;
    std::size_t i = 1;
    while (i <= L) {
        int c = 0;
        if (!TakeEscape(text, i, kanji, c)) break;
        if (kanji) {
            if (i == L) { // an odd last byte: copied
                Put(out, c);
                ++i;
            } else {
                Put(out, JisPairToSjis(U8(c), U8(At(text, i + 1))));
                i += 2;
            }
        } else {
            Put(out, c);
            ++i;
        }
    }
    return out;
}

std::string EucToSjis(std::string_view text) {
    const std::size_t L = text.size();
    std::string out;
    std::size_t i = 1;
    while (i <= L) {
        const int c = At(text, i);
        if (c > 0x80 && c < 0xFF) {
            if (i == L) { // a lead byte as the last byte: copied
                Put(out, c);
                ++i;
            } else if (c == 0x8E) {
                Put(out, At(text, i + 1));
                i += 2;
            } else {
                Put(out, JisPairToSjis(U8(c & 0x7F), U8(At(text, i + 1) & 0x7F)));
                i += 2;
            }
        } else {
            Put(out, c);
            ++i;
        }
    }
    return out;
}

std::string SjisToEuc(std::string_view text) {
    const std::size_t L = text.size();
    std::string out;
    std::size_t i = 1;
    while (i <= L) {
        const int c = At(text, i);
        if (c <= 0x7F) {
            Put(out, c);
            ++i;
        } else if (In(c, 0xA1, 0xDF)) {
            Put(out, 0x8E);
            Put(out, c);
            ++i;
        } else if (i == L) { // a lead byte as the last byte: copied
            Put(out, c);
            ++i;
        } else {
            const BytePair j = SjisPairToJis(U8(c), U8(At(text, i + 1)));
            Put(out, j.first | 0x80);
            Put(out, j.second | 0x80);
            i += 2;
        }
    }
    return out;
}

std::string EucToJis(std::string_view text) {
    const std::size_t L = text.size();
    std::string out;
    bool kanji = false;
    std::size_t i = 1;
    while (i <= L) {
        const int c = At(text, i);
        if (c < 0x80) {
            if (kanji) {
                PutRomanShift(out);
                kanji = false;
            }
            Put(out, c);
            ++i;
        } else if (i == L) { // a lead byte as the last byte: copied, no escape
            Put(out, c);
            ++i;
        } else {
            if (!kanji) {
                PutKanjiShift(out);
                kanji = true;
            }
            if (c == 0x8E) {
                std::size_t pos = i - 1; // 0-based, on the SS2 byte
                Put(out, EucKanaToJis(text, pos));
                i = pos + 1;
            } else {
                Put(out, c & 0x7F);
                Put(out, At(text, i + 1) & 0x7F);
                i += 2;
            }
        }
    }
    return out;
}

std::string SjisToJis(std::string_view text) {
    const std::size_t L = text.size();
    std::string out;
    bool kanji = false;
    std::size_t i = 1;
    while (i <= L) {
        const int c = At(text, i);
        if (c < 0x80) {
            if (kanji) {
                PutRomanShift(out);
                kanji = false;
            }
            Put(out, c);
            ++i;
        } else if (In(c, 0xA1, 0xDF)) {
            if (!kanji) {
                PutKanjiShift(out);
                kanji = true;
            }
            std::size_t pos = i - 1; // 0-based, on the kana byte
            Put(out, SjisKanaToJis(text, pos));
            i = pos + 1;
        } else if (i == L) { // a lead byte as the last byte: copied, no escape
            Put(out, c);
            ++i;
        } else {
            if (!kanji) {
                PutKanjiShift(out);
                kanji = true;
            }
            Put(out, SjisPairToJis(U8(c), U8(At(text, i + 1))));
            i += 2;
        }
    }
    return out;
}

} // namespace reference
