// ISO-2022-JP to Shift_JIS and EUC-JP 64 bytes a step, for processors with AVX-512 BW
// and VBMI2. Japanese text in JIS changes between ASCII and kanji every few characters,
// with an escape at each change: a step finds all of its escapes by mask and each byte's
// mode from the last escape before it, converts the kanji, and compresses the escapes
// away, so that neither how many escapes a step holds nor where they fall costs a branch.
// What the byte loop reads otherwise than plainly stops the step before it.
#include "base/cpu_features.h"
#include "encoding/kanjicode_blocks.h"
#include "encoding/simd_dispatch.h"

#ifdef KANJICODE_AVX512

#include <bit>
#include <cstdint>
#include <immintrin.h>

namespace kanjicode::blocks {

namespace {

using Z = __m512i;
using Bits = std::uint64_t; // one bit a byte of a step

constexpr Byte kEsc = 0x1B;

#define AVX512 BASE_TARGET_AVX512

AVX512 inline Z LoadZ(const Byte* p) {
    return _mm512_loadu_si512(p);
}
AVX512 inline Z SplatZ(int b) {
    return _mm512_set1_epi8(static_cast<char>(b));
}
AVX512 inline Bits IsZ(Z v, int b) {
    return _mm512_cmpeq_epi8_mask(v, SplatZ(b));
}
AVX512 inline Bits InRangeZ(Z v, int lo, int hi) {
    return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, SplatZ(lo)), SplatZ(hi - lo));
}

// JisPairToSjis on every pair of j: the lead's result where leads says, the trail's where
// trails says (its lead odd where oddRows says), the byte itself elsewhere. Unsigned
// compares and a sum wrapped at eight bits hold for every byte, not only 7-bit ones.
AVX512 inline Z JisToSjisZ(Z j, Bits leads, Bits trails, Bits oddRows) {
    const Z half = _mm512_and_si512(_mm512_avg_epu8(j, _mm512_setzero_si512()),
                                    SplatZ(0x7F)); // (j1 + 1) >> 1, 0 for 0xFF as well
    const Bits lowRow = _mm512_cmplt_epu8_mask(j, SplatZ(0x5F));
    const Z s1 = _mm512_add_epi8(half, _mm512_mask_blend_epi8(lowRow, SplatZ(0xB0), SplatZ(0x70)));
    const Bits highTrail = oddRows & _mm512_cmpgt_epu8_mask(j, SplatZ(0x5F));
    const Z offset = _mm512_mask_mov_epi8(
        _mm512_mask_blend_epi8(oddRows, SplatZ(0x7E), SplatZ(0x1F)), highTrail, SplatZ(0x20));
    return _mm512_mask_mov_epi8(_mm512_mask_add_epi8(j, trails, j, offset), leads, s1);
}

// The steps of both targets. Steps follow each other 64 bytes apart whatever they hold:
// the mode, a pair across a step's end and an escape across it pass to the next step as
// bits.
template <bool kSjis>
AVX512 std::size_t JisToTwoByteSteps(const Byte* in, std::size_t n, Byte*& out, bool& kanji) {
    Byte* o = out;
    Bits mode = kanji ? 1 : 0; // bit 0: the step starts in kanji mode
    Bits carried = 0;          // the last bytes of an escape the step before began
    Bits trail = 0;            // bit 0: the trail of a pair the step before began
    Bits oddRow = 0;           // bit 0: and that pair's lead is odd
    std::size_t i = 0;
    // An escape's bytes and the character after it lie inside, as the byte loop wants them.
    for (; n - i > simd::kJisStep + 3; i += simd::kJisStep) {
        const Byte* p = in + i;
        const Z v = LoadZ(p), second = LoadZ(p + 1), third = LoadZ(p + 2), after = LoadZ(p + 3);
        // Every ESC starts an escape, as in the byte loop: its second byte tells the mode
        // ('$' kanji, '(' ASCII, else the same), and its third byte is passed over.
        const Bits esc = IsZ(v, kEsc), secondEsc = IsZ(second, kEsc);
        const Bits toKanji = esc & IsZ(second, '$'), toAscii = esc & IsZ(second, '(');
        const Bits text = ~(esc | esc << 1 | esc << 2 | carried);
        // Kanji mode runs from each ESC $ (and from the step's start where it starts in
        // kanji mode) up to the next ESC (: the carry of a sum runs from each start
        // through the bytes that are no ESC (, and stops at the first that is.
        const Bits starts = toKanji | mode;
        const Bits stays = ~toAscii;
        const Bits inKanji = (((stays + starts) ^ stays ^ starts) | starts) & stays;
        // Left to the byte loop: an escape with an ESC among its bytes, which is none, or
        // right after it, where it is a character.
        Bits stops = esc & (secondEsc | IsZ(third, kEsc) | IsZ(after, kEsc));
        Z result;
        if constexpr (kSjis) {
            const Bits kanjiText = inKanji & text;
            const Bits leads = LeadsOfRuns(kanjiText & ~trail);
            const Bits trails = leads << 1 | trail;
            // In a kanji run of odd length the byte loop takes the ESC after it for a
            // trail, and reads on in pairs.
            stops |= leads & secondEsc;
            const Bits odd = _mm512_test_epi8_mask(v, SplatZ(1));
            result = JisToSjisZ(v, leads, trails, (odd << 1 | oddRow) & trails);
            trail = leads >> 63;
            oddRow = odd >> 63;
        } else {
            result = _mm512_mask_add_epi8(v, inKanji & InRangeZ(v, 0x21, 0x7E), v, SplatZ(0x80));
        }
        const Bits keep = text & (stops - 1) & ~stops; // the text before the first stop
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, result));
        o += std::popcount(keep);
        if (stops != 0) [[unlikely]] {
            // The mode before the stop, which may be an escape that changes it.
            const int at = std::countr_zero(stops);
            kanji = ((inKanji << 1 | mode) >> at & 1) != 0;
            out = o;
            return i + static_cast<std::size_t>(at);
        }
        mode = inKanji >> 63;
        carried = esc >> 62 | esc >> 63;
    }
    // A pair across the last step's end goes back to its lead; an escape across it is
    // taken.
    if (trail != 0) {
        --o;
        --i;
    }
    kanji = mode != 0;
    out = o;
    return i + static_cast<std::size_t>(std::popcount(carried));
}

#undef AVX512

} // namespace

std::size_t JisTextToSjisAvx512(const Byte* in, std::size_t n, Byte*& out, bool& kanji) {
    return JisToTwoByteSteps<true>(in, n, out, kanji);
}

std::size_t JisTextToEucAvx512(const Byte* in, std::size_t n, Byte*& out, bool& kanji) {
    return JisToTwoByteSteps<false>(in, n, out, kanji);
}

} // namespace kanjicode::blocks

#endif
