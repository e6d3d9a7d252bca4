// The kernels of the kanji code unit and the Unicode layer that are chosen at run time,
// and for each family its table of implementations by tier (base/simd_tier.h): null
// where a tier has none, and the caller's own path (the 16-byte blocks, or the byte
// loop) does the work. The kernels run where the processor has their instructions only;
// base::ActiveSimdTier is never above what it has. Private to the unit.
#pragma once

#include "base/simd_tier.h"

#include <cstddef>
#include <cstdint>

namespace kanjicode {

// The two-byte codes a decoder takes in bulk, ASCII between them.
enum class PairCode {
    Sjis, // leads 0x81-0x9F and 0xE0-0xFC
    Euc,  // leads 0xA1-0xFE
};

#if defined(__x86_64__) || defined(__i386__)
#define KANJICODE_AVX2 1
#define KANJICODE_AVX512 1

// UTF-8 validation 32 bytes a step (unicode_avx2.cpp) and 64 (unicode_avx512.cpp):
// whether in[0, n) is valid UTF-8; multibyte tells whether any byte is 0x80 or above.
bool Utf8ValidAvx2(const std::uint8_t* in, std::size_t n, bool& multibyte);
bool Utf8ValidAvx512(const std::uint8_t* in, std::size_t n, bool& multibyte);

// With AVX-512 (unicode_avx512.cpp): decodes text at in[i] (a character boundary) while
// it is ASCII or pairs the table (kSjisPairUtf8 or kEucPairUtf8) names, as long as 64
// bytes are left, writing at o (up to 64 bytes past what it moves o by, and at most 3
// bytes for 2 of input, 1 for 1). Returns where it stopped, a character boundary.
std::size_t PairTextAvx512(PairCode code, const std::uint32_t* table, const std::uint8_t* in,
                           std::size_t i, std::size_t n, std::uint8_t*& o);

// The same for ISO-2022-JP while it switches only between ASCII (ESC ( B, ESC ( J) and
// JIS X 0208 (ESC $ B), read through kEucPairUtf8; x0208 tells the set in[i] is in, and
// gets the set where it stopped.
std::size_t JisToUtf8TextAvx512(const std::uint32_t* table, const std::uint8_t* in, std::size_t i,
                                std::size_t n, bool& x0208, std::uint8_t*& o);

// Encodes text at in[i] (a character boundary) while it is ASCII or three-byte UTF-8
// whose characters have two-byte codes in bmp (kSjisBmpCodes or kEucBmpCodes), as long
// as 64 bytes are left, writing at o (up to 64 bytes past what it moves o by, and never
// more than it reads). Returns where it stopped, a character boundary.
std::size_t TwoByteTextAvx512(const std::uint16_t* bmp, const std::uint8_t* in, std::size_t i,
                              std::size_t n, std::uint8_t*& o);

namespace blocks {

// Wider forms of the 16-byte runs of kanjicode_blocks.h, 32 bytes a step
// (kanjicode_avx2.cpp).
std::size_t EucTextToSjisAvx2(const std::uint8_t* in, std::uint8_t* out, std::size_t n);
std::size_t SjisTextToEucAvx2(const std::uint8_t* in, std::uint8_t* out, std::size_t n);
std::size_t SkipPlainAvx2(const std::uint8_t* p, std::size_t i, std::size_t end);

// The JIS text runs 64 bytes a step (kanjicode_avx512.cpp). As JisTextRun, but into
// Shift_JIS they take bytes from 0x80 in kanji mode too, and they stop before an escape
// with an ESC among its bytes, and where fewer than kJisStep + 4 bytes are left.
std::size_t JisTextToSjisAvx512(const std::uint8_t* in, std::size_t n, std::uint8_t*& out,
                                bool& kanji);
std::size_t JisTextToEucAvx512(const std::uint8_t* in, std::size_t n, std::uint8_t*& out,
                               bool& kanji);

} // namespace blocks
#endif

// UTF-8 validation a vector a step, from one source on Highway (utf8_validate_hwy.cpp),
// in the namespace of each tier it is compiled for.
#if defined(__x86_64__) || defined(__i386__)
namespace N_SSE4 {
bool Utf8ValidHwy(const std::uint8_t* in, std::size_t n, bool& multibyte);
}
namespace N_AVX2 {
bool Utf8ValidHwy(const std::uint8_t* in, std::size_t n, bool& multibyte);
}
#elif defined(__aarch64__)
namespace N_NEON {
bool Utf8ValidHwy(const std::uint8_t* in, std::size_t n, bool& multibyte);
}
#endif

namespace simd {

// What a wide JIS text run takes a step.
inline constexpr std::size_t kJisStep = 64;

using Utf8Valid = bool (*)(const std::uint8_t*, std::size_t, bool&);
using PairText = std::size_t (*)(PairCode, const std::uint32_t*, const std::uint8_t*, std::size_t,
                                 std::size_t, std::uint8_t*&);
using JisToUtf8Text = std::size_t (*)(const std::uint32_t*, const std::uint8_t*, std::size_t,
                                      std::size_t, bool&, std::uint8_t*&);
using TwoByteText = std::size_t (*)(const std::uint16_t*, const std::uint8_t*, std::size_t,
                                    std::size_t, std::uint8_t*&);
using MixedText = std::size_t (*)(const std::uint8_t*, std::uint8_t*, std::size_t);
using SkipPlain = std::size_t (*)(const std::uint8_t*, std::size_t, std::size_t);
using JisToTwoByteText = std::size_t (*)(const std::uint8_t*, std::size_t, std::uint8_t*&, bool&);

// The entries, in the order of base::SimdTier: scalar, sse4, avx2, avx512, neon.
#if defined(__x86_64__) || defined(__i386__)
inline constexpr base::SimdTable<Utf8Valid> kUtf8Valid = {
    nullptr, N_SSE4::Utf8ValidHwy, N_AVX2::Utf8ValidHwy, Utf8ValidAvx512, nullptr};
inline constexpr base::SimdTable<PairText> kPairText = {nullptr, nullptr, nullptr, PairTextAvx512,
                                                        nullptr};
inline constexpr base::SimdTable<JisToUtf8Text> kJisToUtf8Text = {nullptr, nullptr, nullptr,
                                                                  JisToUtf8TextAvx512, nullptr};
inline constexpr base::SimdTable<TwoByteText> kTwoByteText = {nullptr, nullptr, nullptr,
                                                              TwoByteTextAvx512, nullptr};
inline constexpr base::SimdTable<MixedText> kEucTextToSjis = {
    nullptr, nullptr, blocks::EucTextToSjisAvx2, blocks::EucTextToSjisAvx2, nullptr};
inline constexpr base::SimdTable<MixedText> kSjisTextToEuc = {
    nullptr, nullptr, blocks::SjisTextToEucAvx2, blocks::SjisTextToEucAvx2, nullptr};
inline constexpr base::SimdTable<SkipPlain> kSkipPlain = {nullptr, nullptr, blocks::SkipPlainAvx2,
                                                          blocks::SkipPlainAvx2, nullptr};
inline constexpr base::SimdTable<JisToTwoByteText> kJisTextToSjis = {
    nullptr, nullptr, nullptr, blocks::JisTextToSjisAvx512, nullptr};
inline constexpr base::SimdTable<JisToTwoByteText> kJisTextToEuc = {
    nullptr, nullptr, nullptr, blocks::JisTextToEucAvx512, nullptr};
#else
#if defined(__aarch64__)
inline constexpr base::SimdTable<Utf8Valid> kUtf8Valid = {nullptr, nullptr, nullptr, nullptr,
                                                          N_NEON::Utf8ValidHwy};
#else
inline constexpr base::SimdTable<Utf8Valid> kUtf8Valid = {};
#endif
inline constexpr base::SimdTable<PairText> kPairText = {};
inline constexpr base::SimdTable<JisToUtf8Text> kJisToUtf8Text = {};
inline constexpr base::SimdTable<TwoByteText> kTwoByteText = {};
inline constexpr base::SimdTable<MixedText> kEucTextToSjis = {};
inline constexpr base::SimdTable<MixedText> kSjisTextToEuc = {};
inline constexpr base::SimdTable<SkipPlain> kSkipPlain = {};
inline constexpr base::SimdTable<JisToTwoByteText> kJisTextToSjis = {};
inline constexpr base::SimdTable<JisToTwoByteText> kJisTextToEuc = {};
#endif

} // namespace simd

namespace blocks {

// Whether the chosen tier has AVX2, for the UTF-16 paths that ask it rather than a table.
struct ActiveAvx2 {
    operator bool() const {
        const base::SimdTier tier = base::ActiveSimdTier();
        return tier == base::SimdTier::Avx2 || tier == base::SimdTier::Avx512;
    }
};
inline constexpr ActiveAvx2 UseAvx2{};

} // namespace blocks

} // namespace kanjicode
