// Shift_JIS and EUC-JP text to UTF-8, 32 bytes a step. Each step finds the pairs of its
// 32 bytes by mask arithmetic, packs their bytes together, looks them all up with one
// gather, spreads the UTF-8 back to one 16-bit lane per input byte (the lead's lane and
// the trail's for a pair, the byte itself for ASCII), and compresses away the bytes the
// lanes do not use. ASCII and pairs thus mix within a step at no cost: Japanese text
// changes between them every few characters, and a branch for each change would be
// mispredicted as often. UTF-8 validation, 64 bytes a step, is at the end.
#include "base/cpu_features.h"
#include "encoding/kanjicode_blocks.h"
#include "encoding/simd_dispatch.h"
#include "encoding/unicode_utf8_lookup.h"

#ifdef KANJICODE_AVX512

#include <bit>
#include <immintrin.h>

// GCC 12's AVX-512 intrinsics start their results from an undefined vector, which it
// then warns of wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace kanjicode {

using blocks::Byte;
using blocks::LeadsOfRuns;

namespace {

using Z = __m512i;

#define AVX512 BASE_TARGET_AVX512

AVX512 inline std::uint64_t InRange(Z v, int lo, int hi) {
    return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(static_cast<char>(lo))),
                                  _mm512_set1_epi8(static_cast<char>(hi - lo)));
}

AVX512 inline std::uint64_t Is(Z v, char c) {
    return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c));
}

// Each bit of a 32-bit mask as two bits, the low one, or both.
AVX512 inline std::uint64_t Low(std::uint32_t lanes) {
    return _pdep_u64(lanes, 0x5555555555555555u);
}
AVX512 inline std::uint64_t Both(std::uint32_t lanes) {
    const std::uint64_t low = Low(lanes);
    return low | low << 1;
}

// Word p of the result holds bytes p and p + 1 of v, the first high or low.
AVX512 inline Z ByPosition(Z v, bool firstHigh) {
    const Z high = _mm512_set_epi8(31, 32, 30, 31, 29, 30, 28, 29, 27, 28, 26, 27, 25, 26, 24, 25,
                                   23, 24, 22, 23, 21, 22, 20, 21, 19, 20, 18, 19, 17, 18, 16, 17,
                                   15, 16, 14, 15, 13, 14, 12, 13, 11, 12, 10, 11, 9, 10, 8, 9, 7,
                                   8, 6, 7, 5, 6, 4, 5, 3, 4, 2, 3, 1, 2, 0, 1);
    const Z low = _mm512_set_epi8(32, 31, 31, 30, 30, 29, 29, 28, 28, 27, 27, 26, 26, 25, 25, 24,
                                  24, 23, 23, 22, 22, 21, 21, 20, 20, 19, 19, 18, 18, 17, 17, 16,
                                  16, 15, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10, 10, 9, 9, 8, 8, 7,
                                  7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0);
    return _mm512_permutexvar_epi8(firstHigh ? high : low, v);
}

// Each pair of v at a lead that leads says (lead * 256 + trail), packed from the lowest,
// one in each 32-bit lane.
AVX512 inline Z PairsAt(std::uint32_t leads, Z v) {
    return _mm512_cvtepu16_epi32(
        _mm512_castsi512_si256(_mm512_maskz_compress_epi16(leads, ByPosition(v, true))));
}

// Without optimisation GCC 12's gathers are macros that hand their all-ones mask to the
// builtin as a signed short, which -Wsign-conversion reports where they are used.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-conversion"
#endif

// table[index] for each 32-bit lane of index.
AVX512 inline Z Lookup(const std::uint32_t* table, Z index) {
    return _mm512_i32gather_epi32(index, table, 4);
}
AVX512 inline Z Lookup(const std::uint16_t* table, Z index) {
    return _mm512_and_si512(_mm512_i32gather_epi32(index, table, 2), _mm512_set1_epi32(0xFFFF));
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The bytes before the first of stops, where a step ends early.
inline std::uint32_t Before(std::uint32_t stops) {
    return (1u << std::countr_zero(stops)) - 1;
}

// Stores the bytes of lanes, 32 16-bit lanes of one input byte each, that keep says, and
// moves o past them.
AVX512 inline void PutKept(Z lanes, std::uint64_t keep, Byte*& o) {
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, lanes));
    o += std::popcount(keep);
}

// The UTF-8 of the 32 bytes at v: its ASCII bytes, and its pairs (a lead where leads
// says, the trail after it) from utf8, one table value for each in order. A lead in the
// last byte has its trail in the next step; its third byte is stored after the rest.
AVX512 inline void PutPairs(Z v, Z utf8, std::uint32_t leads, std::uint32_t ascii, Byte*& o) {
    const std::uint32_t pairLanes = leads | leads << 1;
    const Z lanes = _mm512_mask_mov_epi16(_mm512_maskz_expand_epi16(pairLanes, utf8), ascii,
                                          _mm512_cvtepu8_epi16(_mm512_castsi512_si256(v)));
    // The first three of each pair's four bytes.
    PutKept(lanes, Low(ascii) | _pdep_u64(0x7777777777777777u, Both(pairLanes)), o);
    const auto last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(
        _mm512_permutexvar_epi32(_mm512_set1_epi32(std::popcount(leads) - 1), utf8))));
    *o = static_cast<Byte>(last >> 16);
    o += leads >> 31;
}

// The table values a step cannot take: for PutPairs, UTF-8 of other than three bytes
// (none, or Greek, Cyrillic and a few signs), so that where the output goes never waits
// for the lookups; for PutCodes, no code.
AVX512 inline std::uint32_t NotThreeBytes(Z utf8) {
    return _mm512_cmpneq_epi32_mask(_mm512_srli_epi32(utf8, 24), _mm512_set1_epi32(3));
}
AVX512 inline std::uint32_t NoCode(Z code) {
    return _mm512_testn_epi32_mask(code, code);
}

// The two-byte codes of the 32 bytes at v, the code of each lead in order in code (the
// low half of each 32-bit lane), and its ASCII bytes.
AVX512 inline void PutCodes(Z v, Z code, std::uint32_t leads, std::uint32_t ascii, Byte*& o) {
    const Z lanes = _mm512_mask_mov_epi16(
        _mm512_maskz_expand_epi16(leads, _mm512_castsi256_si512(_mm512_cvtepi32_epi16(code))),
        ascii, _mm512_cvtepu8_epi16(_mm512_castsi512_si256(v)));
    PutKept(lanes, Low(ascii) | Both(leads), o);
}

// Adds to stops the leads whose table values refused says; puts the bytes of the step
// before its first stop (all of them where there is none) by put, and returns where that
// stop is, 32 for none.
template <void (*put)(Z, Z, std::uint32_t, std::uint32_t, Byte*&), std::uint32_t (*refused)(Z)>
AVX512 inline unsigned PutStep(Z v, Z values, std::uint32_t leads, std::uint32_t ascii,
                               std::uint32_t stops, Byte*& o) {
    // bzhi, as a shift cannot, keeps all 32 values where every byte is a lead.
    stops |=
        _pdep_u32(_bzhi_u32(refused(values), static_cast<unsigned>(std::popcount(leads))), leads);
    if (stops != 0) [[unlikely]] {
        const std::uint32_t before = Before(stops);
        put(v, values, leads & before, ascii & before, o);
        return static_cast<unsigned>(std::countr_zero(stops));
    }
    put(v, values, leads, ascii, o);
    return 32;
}

// The pairs of 64 bytes: where their leads are, their ASCII, and the bytes from 0x80 that
// are neither, such as single-byte kana, which go the other way.
struct Pairs {
    std::uint64_t leads, ascii, stops;
};

template <PairCode code> AVX512 inline Pairs PairsIn(Z v, std::uint64_t carry) {
    const std::uint64_t flagged = code == PairCode::Sjis
                                      ? InRange(v, 0x81, 0x9F) | InRange(v, 0xE0, 0xFC)
                                      : InRange(v, 0xA1, 0xFE);
    // Both ways of starting, so that only a choice waits for the step before.
    const std::uint64_t fresh = LeadsOfRuns(flagged), carried = LeadsOfRuns(flagged & ~1ull);
    const std::uint64_t leads = carry != 0 ? carried : fresh;
    const std::uint64_t trails = leads << 1 | carry;
    const std::uint64_t high = _mm512_movepi8_mask(v);
    return {leads, ~high & ~trails, high & ~trails & ~leads};
}

// The UTF-8 of the 32 bytes at v, from p, the pairs from their first byte, and utf8,
// their lookups.
AVX512 inline unsigned PairStep(Z v, Z utf8, const Pairs& p, int shift, Byte*& o) {
    return PutStep<PutPairs, NotThreeBytes>(v, utf8, static_cast<std::uint32_t>(p.leads >> shift),
                                            static_cast<std::uint32_t>(p.ascii >> shift),
                                            static_cast<std::uint32_t>(p.stops >> shift), o);
}

AVX512 inline Z PairLookup(const std::uint32_t* table, Z v, const Pairs& p, int shift) {
    return Lookup(table, PairsAt(static_cast<std::uint32_t>(p.leads >> shift), v));
}

// The loop steps 64 bytes whatever the characters (32 at the end), so that no step waits
// for the one before: a pair across two steps is taken by the first, and the second
// passes its trail by mask. The lookups decide only where a step ends early, which is
// rare, and taken by a branch; both of a step's go ahead of its stores.
template <PairCode code>
AVX512 std::size_t PairText(const std::uint32_t* table, const Byte* in, std::size_t i,
                            std::size_t n, Byte*& out) {
    Byte* o = out;
    std::uint64_t carry = 0; // in[i] is the trail of a pair the step before took
    for (; n - i >= 96; i += 64) {
        const Z v = _mm512_loadu_si512(in + i), w = _mm512_loadu_si512(in + i + 32);
        const Pairs p = PairsIn<code>(v, carry);
        const Z first = PairLookup(table, v, p, 0), second = PairLookup(table, w, p, 32);
        if (const unsigned at = PairStep(v, first, p, 0, o); at < 32) [[unlikely]] {
            out = o;
            return i + at;
        }
        if (const unsigned at = PairStep(w, second, p, 32, o); at < 32) [[unlikely]] {
            out = o;
            return i + 32 + at;
        }
        carry = p.leads >> 63;
    }
    if (n - i >= 64) {
        const Z v = _mm512_loadu_si512(in + i);
        const Pairs p = PairsIn<code>(v, carry);
        if (const unsigned at = PairStep(v, PairLookup(table, v, p, 0), p, 0, o); at < 32) {
            out = o;
            return i + at;
        }
        carry = p.leads >> 31 & 1;
        i += 32;
    }
    out = o;
    return i + carry;
}

// ISO-2022-JP in ASCII and JIS X 0208, switched by ESC ( B, ESC ( J and ESC $ B, as
// PairText does Shift_JIS: a step finds the escapes of its 32 bytes, and each byte's set
// from the parity of the escapes up to it, so long as they alternate. An escape across
// two steps is taken by the first, and the second passes its last bytes by mask.
AVX512 std::size_t JisToUtf8Steps(const std::uint32_t* table, const Byte* in, std::size_t i,
                                  std::size_t n, bool& x0208, Byte*& out) {
    Byte* o = out;
    std::uint32_t set = x0208 ? ~0u : 0; // all ones where a step starts in JIS X 0208
    std::uint32_t carry = 0;             // in[i] is the trail of a pair the step before took
    std::uint64_t carried = 0;           // the last bytes of an escape the step before took
    while (n - i >= 64) {
        const Z v = _mm512_loadu_si512(in + i);
        const std::uint64_t esc = Is(v, '\x1B'), b = Is(v, 'B');
        const auto toX0208 = static_cast<std::uint32_t>(esc & Is(v, '$') >> 1 & b >> 2);
        const auto toAscii =
            static_cast<std::uint32_t>(esc & Is(v, '(') >> 1 & (b | Is(v, 'J')) >> 2);
        const std::uint32_t escapes = toX0208 | toAscii;
        const std::uint64_t escaped = std::uint64_t{escapes} * 7 | carried;
        std::uint32_t parity = escapes;
        parity ^= parity << 1;
        parity ^= parity << 2;
        parity ^= parity << 4;
        parity ^= parity << 8;
        parity ^= parity << 16;
        // The set of each byte, an escape's bytes counted in the set it goes to.
        const std::uint32_t inX0208 = set ^ parity;
        const std::uint32_t x0208Bytes = inX0208 & ~static_cast<std::uint32_t>(escaped),
                            asciiBytes = ~inX0208 & ~static_cast<std::uint32_t>(escaped);
        const std::uint32_t fresh = LeadsOfRuns(x0208Bytes),
                            afterTrail = LeadsOfRuns(x0208Bytes & ~1u);
        const std::uint32_t leads = carry != 0 ? afterTrail : fresh;
        const std::uint64_t cells = InRange(v, 0x21, 0x7E);
        const auto high = static_cast<std::uint32_t>(_mm512_movepi8_mask(v));
        // An escape to the set the text is in already, any other escape, SO, SI or a byte
        // from 0x80 in ASCII, and a pair with a byte that is no cell.
        const std::uint32_t stops =
            (toX0208 & ~inX0208) | (toAscii & inX0208) |
            (asciiBytes & (high | static_cast<std::uint32_t>(esc | InRange(v, 0x0E, 0x0F)))) |
            (leads & ~static_cast<std::uint32_t>(cells & cells >> 1));
        const Z utf8 = Lookup(table, _mm512_or_si512(PairsAt(leads, v), _mm512_set1_epi32(0x8080)));
        if (const unsigned at =
                PutStep<PutPairs, NotThreeBytes>(v, utf8, leads, asciiBytes, stops, o);
            at < 32) [[unlikely]] {
            x0208 = ((inX0208 >> at) & 1) != 0; // an escape there is read again
            out = o;
            return i + at;
        }
        carry = leads >> 31;
        carried = escaped >> 32;
        set = 0u - (inX0208 >> 31);
        i += 32;
    }
    x0208 = set != 0;
    out = o;
    return i + carry + static_cast<std::size_t>(std::popcount(carried));
}

// UTF-8 to Shift_JIS or EUC-JP the same way: a step finds its three-byte sequences by
// mask, and looks their code points up in bmp.
AVX512 std::size_t TwoByteText(const std::uint16_t* bmp, const Byte* in, std::size_t i,
                               std::size_t n, Byte*& out) {
    Byte* o = out;
    std::uint64_t carried = 0; // the continuations at in[i] of a lead the step before took
    while (n - i >= 64) {
        const Z v = _mm512_loadu_si512(in + i);
        const std::uint64_t high = _mm512_movepi8_mask(v);
        // As signed bytes, continuations are those below 0xC0.
        const std::uint64_t continuations =
            _mm512_cmplt_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(0xC0)));
        const std::uint64_t threes =
            _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, _mm512_set1_epi8(static_cast<char>(0xF0))),
                                   _mm512_set1_epi8(static_cast<char>(0xE0)));
        const auto leads = static_cast<std::uint32_t>(threes);
        const std::uint64_t wanted = std::uint64_t{leads} << 1 | std::uint64_t{leads} << 2;
        // Any other byte from 0x80, and a lead without its two continuations.
        const std::uint32_t stops =
            static_cast<std::uint32_t>(high & ~threes & ~wanted & ~carried) |
            (leads & ~static_cast<std::uint32_t>(continuations >> 1 & continuations >> 2));
        // Each lead's first two bytes, the first low, and its third.
        const Z firstTwo = _mm512_cvtepu16_epi32(
            _mm512_castsi512_si256(_mm512_maskz_compress_epi16(leads, ByPosition(v, false))));
        const Z third = _mm512_cvtepu8_epi32(
            _mm512_castsi512_si128(_mm512_maskz_compress_epi8(std::uint64_t{leads} << 2, v)));
        const Z c = _mm512_or_si512(
            _mm512_or_si512(
                _mm512_slli_epi32(_mm512_and_si512(firstTwo, _mm512_set1_epi32(0x0F)), 12),
                _mm512_srli_epi32(_mm512_and_si512(firstTwo, _mm512_set1_epi32(0x3F00)), 2)),
            _mm512_and_si512(third, _mm512_set1_epi32(0x3F)));
        // An overlong form finds 0 below U+0800, and a surrogate 0 in the table.
        const Z code = Lookup(bmp, c);
        const auto ascii = ~static_cast<std::uint32_t>(high);
        if (const unsigned at = PutStep<PutCodes, NoCode>(v, code, leads, ascii, stops, o); at < 32)
            [[unlikely]] {
            out = o;
            return i + at;
        }
        // The continuations of a lead near the end are the next step's to pass.
        carried = wanted >> 32;
        i += 32;
    }
    out = o;
    return i + static_cast<std::size_t>(std::popcount(carried));
}

// ---- UTF-8 validation, 64 bytes a step, by the lookups of unicode_utf8_lookup.h

// One of its tables in each 128-bit lane. vpermb reads six bits of an index: the two
// above the nibble pick a copy, so they need not be cleared.
AVX512 inline Z Nibbles(const char* table) {
    return _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(table)));
}

AVX512 inline Z Splat(int b) {
    return _mm512_set1_epi8(static_cast<char>(b));
}

// errors with those of the 64 bytes of input added, given the bytes one, two and three
// before each.
AVX512 inline Z AddUtf8Errors(Z errors, Z input, Z prev1, Z prev2, Z prev3) {
    using namespace utf8lookup;
    // A 16-bit shift brings each high nibble down, and its neighbour's bits only above it.
    const Z byte1High = _mm512_permutexvar_epi8(_mm512_srli_epi16(prev1, 4), Nibbles(kByte1High));
    const Z byte1Low = _mm512_permutexvar_epi8(prev1, Nibbles(kByte1Low));
    const Z byte2High = _mm512_permutexvar_epi8(_mm512_srli_epi16(input, 4), Nibbles(kByte2High));
    const Z special = _mm512_ternarylogic_epi32(byte1High, byte1Low, byte2High, 0x80); // a & b & c
    // Only bytes E0 and above reach 0x80 after this subtraction, F0 and above after that.
    const Z third = _mm512_subs_epu8(prev2, Splat(0xE0 - 0x80));
    const Z fourth = _mm512_subs_epu8(prev3, Splat(0xF0 - 0x80));
    const Z must23 = _mm512_ternarylogic_epi32(third, fourth, Splat(0x80), 0xA8); // (a | b) & c
    return _mm512_ternarylogic_epi32(errors, special, must23, 0xF6);              // a | (b ^ c)
}

// The same, with the bytes before input shifted in from previous, the 64 bytes before it.
AVX512 inline Z AddUtf8Errors(Z errors, Z input, Z previous) {
    // Each 128-bit lane of joined is the lane before input's.
    const Z joined = _mm512_alignr_epi64(input, previous, 6);
    return AddUtf8Errors(errors, input, _mm512_alignr_epi8(input, joined, 15),
                         _mm512_alignr_epi8(input, joined, 14),
                         _mm512_alignr_epi8(input, joined, 13));
}

} // namespace

std::size_t PairTextAvx512(PairCode code, const std::uint32_t* table, const Byte* in, std::size_t i,
                           std::size_t n, Byte*& o) {
    switch (code) {
    case PairCode::Sjis: return PairText<PairCode::Sjis>(table, in, i, n, o);
    case PairCode::Euc: return PairText<PairCode::Euc>(table, in, i, n, o);
    }
    return i;
}

std::size_t JisToUtf8TextAvx512(const std::uint32_t* table, const Byte* in, std::size_t i,
                                std::size_t n, bool& x0208, Byte*& o) {
    return JisToUtf8Steps(table, in, i, n, x0208, o);
}

std::size_t TwoByteTextAvx512(const std::uint16_t* bmp, const Byte* in, std::size_t i,
                              std::size_t n, Byte*& o) {
    return TwoByteText(bmp, in, i, n, o);
}

// The bytes before each block are shifted in from the block before: loads one, two and
// three bytes back would each cross a cache line, and cost more than the shifts. The last
// block is loaded by mask so that nothing past the end is read; its bytes there are
// zero, so a sequence cut by the end shows as an error.
AVX512 bool Utf8ValidAvx512(const Byte* in, std::size_t n, bool& multibyte) {
    Z errors = _mm512_setzero_si512();
    Z previous = _mm512_setzero_si512(); // the block before
    std::uint64_t high = 0;              // bytes from 0x80, by their place in a block
    // Non-zero where the last three bytes of a block begin a sequence they do not end.
    using namespace utf8lookup;
    const Z incomplete = _mm512_mask_set1_epi32(
        _mm512_set1_epi32(-1), 0x8000,
        static_cast<int>(unsigned{kIncomplete1} << 24 | unsigned{kIncomplete2} << 16 |
                         unsigned{kIncomplete3} << 8 | 0xFF));
    std::size_t i = 0;
    for (; n - i >= 64; i += 64) {
        const Z input = _mm512_loadu_si512(in + i);
        if (const std::uint64_t h = _mm512_movepi8_mask(input); h == 0) {
            errors = _mm512_or_si512(errors, _mm512_subs_epu8(previous, incomplete));
        } else {
            high |= h;
            errors = AddUtf8Errors(errors, input, previous);
            // Text in another code fails within its first bytes: a page of hundreds of MB
            // need not be read to its end for that.
            if ((i & 4095) == 0 && _mm512_test_epi64_mask(errors, errors) != 0) {
                multibyte = true;
                return false;
            }
        }
        previous = input;
    }
    const Z input = _mm512_maskz_loadu_epi8((std::uint64_t{1} << (n - i)) - 1, in + i);
    high |= _mm512_movepi8_mask(input);
    errors = AddUtf8Errors(errors, input, previous);
    multibyte = high != 0;
    return _mm512_test_epi64_mask(errors, errors) == 0;
}

} // namespace kanjicode

#endif
