#include "encoding/kanjicode.h"

#include "encoding/kanjicode_blocks.h"
#include "encoding/output_buffer.h"
#include "encoding/simd_dispatch.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>

namespace kanjicode {

std::int32_t BinaryScanLimit = 512;

namespace {

using Byte = std::uint8_t;

constexpr Byte kEsc = 0x1B;
constexpr Byte kSs2 = 0x8E;

const Byte* Bytes(std::string_view text) {
    return reinterpret_cast<const Byte*>(text.data());
}

// Room an expanding converter asks for at each step: ESC $ B and a two-byte character.
constexpr std::size_t kStepRoom = 5;

// The most a converter whose steps write no more than they read writes: the last step
// may ask for room it does not use.
std::size_t ShrinkingBound(std::size_t n) {
    return n + kStepRoom;
}

// The most the converters to JIS write: a one-byte step gives at most a character
// and an escape into kanji mode (5 bytes), and the step after it at most a 7-bit byte
// and the escape back (4 bytes).
std::size_t ToJisBound(std::size_t n) {
    return n / 2 * 9 + n % 2 * 5 + kStepRoom;
}

// Where to start should a bound not be reserved: Japanese pages switch between kanji
// and 7-bit text every few dozen bytes, at three bytes of escape each way.
std::size_t ExpandingEstimate(std::size_t n) {
    return n + n / 4 + 16;
}

// A half-width katakana K (0xA1-0xDF) with the byte after it (0 when none), as one
// full-width JIS character. consumedMark tells whether the byte after K was folded in.
BytePair FoldKana(Byte k, Byte next, bool& consumedMark) {
    const bool punctuation = (k >= 0xA1 && k <= 0xA5) || k == 0xB0 || k == 0xDE || k == 0xDF;
    BytePair jis{static_cast<Byte>(punctuation ? 0x21 : 0x25), KanaToJisTable[k & 0x7F]};
    consumedMark = true;
    if (next == 0xDE && k == 0xB3) {
        jis.second = 0x74; // ウ with the voiced mark is ヴ, outside the run of the table
    } else if (next == 0xDE && ((k >= 0xB6 && k <= 0xC4) || (k >= 0xCA && k <= 0xCE))) {
        jis.second = static_cast<Byte>(jis.second + 1);
    } else if (next == 0xDF && k >= 0xCA && k <= 0xCE) {
        jis.second = static_cast<Byte>(jis.second + 2);
    } else {
        consumedMark = false;
    }
    return jis;
}

// The JIS X 0208 geta mark, given for a byte that names no half-width katakana.
constexpr BytePair kGeta{0x22, 0x2E};

bool IsKanaIndex(Byte low7) {
    return low7 >= 0x21 && low7 <= 0x5F;
}

// JIS mode of a decoder after the escape sequence whose second byte is b.
bool KanjiAfterEscape(Byte b, bool kanji) {
    if (b == '$') return true;
    if (b == '(') return false;
    return kanji;
}

// In JIS kanji mode the bytes 0x21-0x7E become EUC-JP by their top bit.
Byte JisByteToEuc(Byte c) {
    return c >= 0x21 && c <= 0x7E ? static_cast<Byte>(c | 0x80) : c;
}

// EucToJis and SjisToJis share one shape: 7-bit runs in JIS X 0201 Roman, everything
// else in kanji mode, no closing escape. Character folds one 8-bit character at pos
// into a JIS pair; IsSingle tells which 8-bit bytes stand alone; Pairs is the block
// form of Character for whole two-byte characters.
template <class IsSingle, class Character, class Pairs>
std::string ToJis(std::string_view text, IsSingle isSingle, Character character, Pairs pairs) {
    const Byte* p = Bytes(text);
    const std::size_t n = text.size();
    OutputBuffer out(ToJisBound(n), ExpandingEstimate(n));
    bool kanji = false;
    std::size_t i = 0;
    while (i < n) {
        out.Room(kStepRoom);
        if (p[i] < 0x80) {
            if (kanji) {
                out.Put(kEsc, '(', 'J');
                kanji = false;
            }
            if (!out.Take(blocks::SevenBitRun, p, i, n)) out.Put(p[i++]);
            continue;
        }
        if (i + 1 == n && !isSingle(p[i])) { // a lead byte with nothing to pair it with
            out.Put(p[i]);
            break;
        }
        if (!kanji) {
            out.Put(kEsc, '$', 'B');
            kanji = true;
        }
        if (!out.Take(pairs, p, i, n)) out.Put(character(text, i));
    }
    return std::move(out).Finish();
}

// A JIS text run, 64 bytes a step first where the tier has such steps. Past the steps
// the 16-byte run takes the last bytes, and where a step stopped early at most a step's
// worth: the byte loop then takes what stopped it and comes back after the next escape,
// where the steps go on.
template <const base::SimdTable<simd::JisToTwoByteText>& wideSteps, auto narrow>
std::size_t JisTextWideThenNarrow(const Byte* in, std::size_t n, Byte*& out, bool& kanji) {
    if (const simd::JisToTwoByteText wide = base::Chosen(wideSteps)) {
        const std::size_t done = wide(in, n, out, kanji);
        return done + narrow(in + done, std::min(n - done, 2 * simd::kJisStep), out, kanji);
    }
    return narrow(in, n, out, kanji);
}

constexpr auto JisTextToEuc = JisTextWideThenNarrow<simd::kJisTextToEuc, blocks::JisTextToEucRun>;
constexpr auto JisTextToSjis =
    JisTextWideThenNarrow<simd::kJisTextToSjis, blocks::JisTextToSjisRun>;

// JisToEuc and JisToSjis share the escape handling. TextRun and KanjiRun are the fast
// paths of whole text and of kanji mode; kanjiChar(out, c, i) converts the character of kanji mode
// that starts with c, already consumed, with i on the byte after it. The output is never
// longer than the input, and no step writes more than it reads.
template <class TextRun, class KanjiRun, class KanjiChar>
std::string FromJis(std::string_view text, OutputBuffer& out, TextRun textRun, KanjiRun kanjiRun,
                    KanjiChar kanjiChar) {
    const Byte* p = Bytes(text);
    const std::size_t n = text.size();
    bool kanji = false;
    std::size_t i = 0;
    for (;;) {
        out.TakeText(textRun, p, i, n, kanji);
        if (kanji) {
            // Only the first byte of a character can start an escape.
            while (i < n && p[i] != kEsc) {
                if (out.Take(kanjiRun, p, i, n)) continue;
                out.Room(2);
                const Byte c = p[i++];
                kanjiChar(out, c, i);
            }
        } else {
            while (i < n && p[i] != kEsc) {
                if (out.Take(blocks::UntilEscRun, p, i, n)) continue;
                out.Room(1);
                out.Put(p[i++]);
            }
        }
        // On an ESC, or at the end. An escape among the last three bytes ends the text.
        if (i + 3 >= n) break;
        out.Room(2);
        kanji = KanjiAfterEscape(p[i + 1], kanji);
        // The byte after the sequence is a character of the new mode, never an escape.
        const Byte c = p[i + 3];
        i += 4;
        if (kanji)
            kanjiChar(out, c, i);
        else
            out.Put(c);
    }
    return std::move(out).Finish();
}

} // namespace

namespace blocks {

std::size_t SkipPlain(const Byte* p, std::size_t i, std::size_t end) {
    if (const simd::SkipPlain wide = base::Chosen(simd::kSkipPlain)) i = wide(p, i, end);
#ifdef __SSE2__
    auto hits = [p](std::size_t at) {
        const V v = Load(p + at);
        return _mm_or_si128(_mm_cmplt_epi8(v, Splat(0x08)), Equal(v, 0x1B));
    };
    for (; i + 4 * kWidth <= end; i += 4 * kWidth) {
        const V any = _mm_or_si128(_mm_or_si128(hits(i), hits(i + 16)),
                                   _mm_or_si128(hits(i + 32), hits(i + 48)));
        if (Mask(any) != 0) break;
    }
    for (; i + kWidth <= end; i += kWidth)
        if (const unsigned mask = Mask(hits(i)); mask != 0) return i + First(mask);
#endif
    while (i < end && !(p[i] < 0x08 || p[i] >= 0x80 || p[i] == kEsc))
        ++i;
    return i;
}

} // namespace blocks

// clang-format off
constexpr std::array<Byte, 0x80> KanaToJisTable = [] {
    std::array<Byte, 0x80> t{};
    constexpr Byte kSecond[0x3F] = {
        /* A1 */ 0x23, 0x56, 0x57, 0x22, 0x26, 0x72, 0x21, 0x23, 0x25, 0x27, 0x29, 0x63, 0x65, 0x67, 0x43,
        /* B0 */ 0x3C, 0x22, 0x24, 0x26, 0x28, 0x2A, 0x2B, 0x2D, 0x2F, 0x31, 0x33, 0x35, 0x37, 0x39, 0x3B, 0x3D,
        /* C0 */ 0x3F, 0x41, 0x44, 0x46, 0x48, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x52, 0x55, 0x58, 0x5B, 0x5E,
        /* D0 */ 0x5F, 0x60, 0x61, 0x62, 0x64, 0x66, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6F, 0x73, 0x2B, 0x2C,
    };
    for (std::size_t k = 0; k < sizeof kSecond; ++k) t[0x21 + k] = kSecond[k];
    return t;
}();
// clang-format on

namespace {

// GuessKanjiCode, telling also what it read. end: one past the last byte the decision
// rests on; scanned: whether the binary pre-scan read as far as it would in any longer text.
int Guess(std::string_view text, std::size_t& end, bool& scanned) {
    const Byte* p = Bytes(text);
    const std::size_t n = text.size();
    end = 0;
    scanned = BinaryScanLimit <= 0;
    if (n == 0) return jcAscii;
    const std::size_t last = n - 1; // neither pass looks at the last byte

    const std::size_t limit =
        BinaryScanLimit > 0 ? std::min(static_cast<std::size_t>(BinaryScanLimit), last) : 0;
    for (std::size_t i = 0; i < limit; ++i) {
        if (p[i] < 0x08 || p[i] == 0xFF) {
            end = i + 1;
            scanned = true;
            return jcBinary;
        }
    }
    scanned = scanned || limit == static_cast<std::size_t>(BinaryScanLimit);

    // Reads past the end count as 0x00.
    auto at = [&](std::size_t i) -> Byte { return i < n ? p[i] : 0; };
    int code = jcAscii;
    std::size_t i = 0;
    while ((code == jcAscii || code == jcEucOrSjis) && i < last) {
        const Byte c = p[i];
        if (c == kEsc) {
            ++i; // the byte after ESC is always consumed
            if (p[i] == '$') {
                const Byte d = at(++i);
                if (d == 'B') code = jcJis;
                if (d == '@') code = jcJisOld;
            }
        } else if (c < 0x08 || c == 0xFF) {
            code = jcBinary;
        } else if (c <= 0x7F) {
            i = blocks::SkipPlain(p, i + 1, last);
            continue;
        } else if ((c >= 0x81 && c <= 0x8D) || (c >= 0x8F && c <= 0x9F)) {
            code = jcSjis;
        } else if (c == kSs2) {
            const Byte d = p[++i];
            if ((d >= 0x40 && d <= 0x7E) || (d >= 0x80 && d <= 0xA0) || (d >= 0xE0 && d <= 0xFC))
                code = jcSjis;
            else if (d >= 0xA1 && d <= 0xDF)
                code = jcEucOrSjis;
        } else if (c >= 0xA1 && c <= 0xDF) {
            Byte d = p[++i];
            if (d >= 0xF0 && d <= 0xFE) {
                code = jcEuc;
            } else if (d >= 0xA1 && d <= 0xDF) {
                code = jcEucOrSjis;
            } else if (d >= 0xE0 && d <= 0xEF) {
                // An EUC pair or a Shift_JIS kana followed by a lead byte: look on for
                // a byte that settles it. Here the Shift_JIS lead range ends at 0x9C.
                code = jcEucOrSjis;
                while (d >= 0x40 && i < n && code == jcEucOrSjis) {
                    if (d >= 0x81) {
                        if (d <= 0x8D || (d >= 0x8F && d <= 0x9C))
                            code = jcSjis;
                        else if (d >= 0xFD && d <= 0xFE)
                            code = jcEuc;
                    }
                    d = at(++i);
                }
            } else if (d <= 0x9F) {
                code = jcSjis;
            }
        } else if (c >= 0xF0 && c <= 0xFE) {
            code = jcEuc;
        } else if (c >= 0xE0 && c <= 0xEF) {
            const Byte d = p[++i];
            if ((d >= 0x40 && d <= 0x7E) || (d >= 0x80 && d <= 0xA0))
                code = jcSjis;
            else if (d >= 0xFD && d <= 0xFE)
                code = jcEuc;
            else if (d >= 0xA1 && d <= 0xFC)
                code = jcEucOrSjis;
        }
        ++i;
    }
    // Every step reads up to i and then moves past it; a read past the text counts as 0.
    end = i;
    return code;
}

} // namespace

int GuessKanjiCode(std::string_view text) {
    std::size_t end = 0;
    bool scanned = false;
    return Guess(text, end, scanned);
}

std::optional<int> SettledKanjiCode(std::string_view prefix) {
    std::size_t end = 0;
    bool scanned = false;
    const int code = Guess(prefix, end, scanned);
    // Undecided, a pre-scan that more text would take further, or a look-ahead that ran
    // past the prefix: the rest of the text may still change the answer.
    if (code == jcAscii || code == jcEucOrSjis || !scanned || end > prefix.size())
        return std::nullopt;
    return code;
}

Converter ConverterFor(int guessed, int target) {
    if (guessed <= jcBinary || guessed == target || guessed == jcEucOrSjis) return nullptr;
    const bool jis = guessed == jcJis || guessed == jcJisOld;
    switch (target) {
    case jcJis:
        if (guessed == jcEuc) return EucToJis;
        if (guessed == jcSjis) return SjisToJis;
        break;
    case jcEuc:
        if (jis) return JisToEuc;
        if (guessed == jcSjis) return SjisToEuc;
        break;
    case jcSjis:
        if (jis) return JisToSjis;
        if (guessed == jcEuc) return EucToSjis;
        break;
    default: break;
    }
    return nullptr;
}

std::string ConvertKanjiCode(std::string_view text, int target) {
    const Converter convert = ConverterFor(GuessKanjiCode(text), target);
    return convert != nullptr ? convert(text) : std::string(text);
}

BytePair JisPairToSjis(Byte j1, Byte j2) {
    // Two JIS rows share one Shift_JIS lead byte: rows below 0x5F from 0x81, the rest
    // from 0xE0. Odd rows take the low half of the trail range, even rows the high half.
    const Byte s1 = static_cast<Byte>((static_cast<Byte>(j1 + 1) >> 1) + (j1 < 0x5F ? 0x70 : 0xB0));
    Byte offset = 0x7E;
    if ((j1 & 1) != 0) offset = j2 > 0x5F ? 0x20 : 0x1F; // the trail range skips 0x7F
    return {s1, static_cast<Byte>(j2 + offset)};
}

BytePair SjisPairToJis(Byte s1, Byte s2) {
    Byte j1 = static_cast<Byte>((s1 - (s1 < 0xA0 ? 0x70 : 0xB0)) * 2);
    Byte j2 = 0;
    if (s2 < 0x9F) {
        j1 = static_cast<Byte>(j1 - 1);
        j2 = static_cast<Byte>(s2 - (s2 > 0x7F ? 0x20 : 0x1F));
    } else {
        j2 = static_cast<Byte>(s2 - 0x7E);
    }
    return {j1, j2};
}

BytePair SjisKanaToJis(std::string_view text, std::size_t& pos) {
    const Byte* p = Bytes(text);
    const std::size_t n = text.size();
    const Byte k = pos < n ? p[pos] : 0;
    if (!IsKanaIndex(k & 0x7F)) {
        pos = std::min(pos + 1, n);
        return kGeta;
    }
    ++pos;
    bool mark = false;
    const BytePair jis = FoldKana(static_cast<Byte>(k | 0x80), pos < n ? p[pos] : 0, mark);
    if (mark) ++pos;
    return jis;
}

BytePair EucKanaToJis(std::string_view text, std::size_t& pos) {
    const Byte* p = Bytes(text);
    const std::size_t n = text.size();
    const Byte k = pos + 1 < n ? p[pos + 1] : 0;
    if (!IsKanaIndex(k & 0x7F)) { // the byte after SS2 is left for the caller to convert
        pos = std::min(pos + 1, n);
        return kGeta;
    }
    pos += 2;
    // A sound mark is a second SS2 pair, and counts only when both its bytes are there.
    const Byte mark = pos + 1 < n && p[pos] == kSs2 ? p[pos + 1] : 0;
    bool consumed = false;
    const BytePair jis = FoldKana(static_cast<Byte>(k | 0x80), mark, consumed);
    if (consumed) pos += 2;
    return jis;
}

std::string JisToEuc(std::string_view text) {
    OutputBuffer out(ShrinkingBound(text.size()));
    return FromJis(text, out, JisTextToEuc, blocks::JisKanjiToEucRun,
                   [](OutputBuffer& to, Byte c, std::size_t&) { to.Put(JisByteToEuc(c)); });
}

namespace {

// JisToSjis and EucToSjis into out, which may be written over the text.
std::string JisToSjisInto(std::string_view text, OutputBuffer& out) {
    // Every byte pairs with the next, CR and LF included; an odd last byte is copied.
    const Byte* p = Bytes(text);
    const std::size_t n = text.size();
    return FromJis(text, out, JisTextToSjis, blocks::JisKanjiToSjisRun,
                   [p, n](OutputBuffer& to, Byte c, std::size_t& i) {
                       if (i >= n) {
                           to.Put(c);
                       } else {
                           to.Put(JisPairToSjis(c, p[i]));
                           ++i;
                       }
                   });
}

// Every step writes no more bytes than it reads.
std::string EucToSjisInto(std::string_view text, OutputBuffer& out) {
    const Byte* p = Bytes(text);
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (out.Take(blocks::EucTextToSjisRun, p, i, n)) continue;
        out.Room(2);
        const Byte c = p[i];
        if (c <= 0x80 || c == 0xFF || i + 1 == n) {
            out.Put(c);
            ++i;
            continue;
        }
        if (c == kSs2)
            out.Put(p[i + 1]); // half-width katakana are the same byte in Shift_JIS
        else
            out.Put(JisPairToSjis(c & 0x7F, p[i + 1] & 0x7F));
        i += 2;
    }
    return std::move(out).Finish();
}

} // namespace

std::string JisToSjis(std::string_view text) {
    OutputBuffer out(ShrinkingBound(text.size()));
    return JisToSjisInto(text, out);
}

std::string EucToSjis(std::string_view text) {
    OutputBuffer out(ShrinkingBound(text.size()));
    return EucToSjisInto(text, out);
}

std::string ConvertToSjis(std::string text) {
    const int code = GuessKanjiCode(text);
    return ConvertToSjis(std::move(text), code);
}

std::string ConvertToSjis(std::string text, int code) {
    const bool jis = code == jcJis || code == jcJisOld;
    if (!jis && code != jcEuc) return text;
    OutputBuffer out(std::move(text));
    const std::string_view over = out.Over(); // the text, now in the output's keeping
    return jis ? JisToSjisInto(over, out) : EucToSjisInto(over, out);
}

std::string SjisToEuc(std::string_view text) {
    const Byte* p = Bytes(text);
    const std::size_t n = text.size();
    // A half-width katakana doubles; nothing else grows.
    OutputBuffer out(2 * n + kStepRoom, ExpandingEstimate(n));
    std::size_t i = 0;
    while (i < n) {
        if (out.Take(blocks::SjisTextToEucRun, p, i, n)) continue;
        out.Room(kStepRoom);
        const Byte c = p[i];
        if (c >= 0xA1 && c <= 0xDF) {
            out.Put(BytePair{kSs2, c});
            ++i;
        } else if (c < 0x80 || i + 1 == n) {
            out.Put(c);
            ++i;
        } else {
            const BytePair jis = SjisPairToJis(c, p[i + 1]);
            out.Put(BytePair{static_cast<Byte>(jis.first | 0x80),
                             static_cast<Byte>(jis.second | 0x80)});
            i += 2;
        }
    }
    return std::move(out).Finish();
}

std::string EucToJis(std::string_view text) {
    return ToJis(
        text, [](Byte) { return false; },
        [](std::string_view t, std::size_t& i) -> BytePair {
            const Byte* p = Bytes(t);
            if (p[i] == kSs2) return EucKanaToJis(t, i);
            const BytePair jis{static_cast<Byte>(p[i] & 0x7F), static_cast<Byte>(p[i + 1] & 0x7F)};
            i += 2;
            return jis;
        },
        blocks::EucPairsToJisRun);
}

std::string SjisToJis(std::string_view text) {
    return ToJis(
        text, [](Byte c) { return c >= 0xA1 && c <= 0xDF; },
        [](std::string_view t, std::size_t& i) -> BytePair {
            const Byte* p = Bytes(t);
            if (p[i] >= 0xA1 && p[i] <= 0xDF) return SjisKanaToJis(t, i);
            const BytePair jis = SjisPairToJis(p[i], p[i + 1]);
            i += 2;
            return jis;
        },
        blocks::SjisPairsToJisRun);
}

} // namespace kanjicode
