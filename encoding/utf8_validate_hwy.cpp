// UTF-8 validation by the lookups of unicode_utf8_lookup.h, a vector a step, from one
// source for the tiers Highway compiles it for: SSE4 (16 bytes), AVX2 (32) and NEON (16).
// As the AVX2 path has it, the bytes one, two and three before each block are loaded from
// memory rather than shifted in; the first and the last block go through a small padded
// copy, with zeros before the text and at least one after it, so that a cut sequence
// shows as an error.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "encoding/utf8_validate_hwy.cpp"
#define HWY_DISABLED_TARGETS                                                                       \
    (HWY_SSSE3 | HWY_AVX3 | HWY_AVX3_DL | HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128)
#include "encoding/simd_dispatch.h"
#include "encoding/unicode_utf8_lookup.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <hwy/foreach_target.h> // first: it includes this file once for each target
#include <hwy/highway.h>

// Only the vector tiers: the byte loop of CheckUtf8 is the scalar one.
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
HWY_BEFORE_NAMESPACE();
namespace kanjicode::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

namespace {

using D = hn::ScalableTag<std::uint8_t>;
using V = hn::Vec<D>;

// One of the tables in each 128-bit block.
HWY_INLINE V Table(D d, const char* table) {
    return hn::LoadDup128(d, reinterpret_cast<const std::uint8_t*>(table));
}

// The errors of a block of input, given the bytes one, two and three before each.
HWY_INLINE V BlockErrors(D d, V input, V prev1, V prev2, V prev3) {
    using namespace utf8lookup;
    const V low = hn::Set(d, 0x0F);
    const V byte1High = hn::TableLookupBytes(Table(d, kByte1High), hn::ShiftRight<4>(prev1));
    const V byte1Low = hn::TableLookupBytes(Table(d, kByte1Low), hn::And(prev1, low));
    const V byte2High = hn::TableLookupBytes(Table(d, kByte2High), hn::ShiftRight<4>(input));
    const V special = hn::And(hn::And(byte1High, byte1Low), byte2High);
    // Only bytes E0 and above reach 0x80 after this subtraction, F0 and above after that.
    const V third = hn::SaturatedSub(prev2, hn::Set(d, 0xE0 - 0x80));
    const V fourth = hn::SaturatedSub(prev3, hn::Set(d, 0xF0 - 0x80));
    const V must23 = hn::And(hn::Or(third, fourth), hn::Set(d, 0x80));
    return hn::Xor(must23, special);
}

// The errors of the block at p, which has at least three bytes before it.
HWY_INLINE V ErrorsAt(D d, const std::uint8_t* p) {
    return BlockErrors(d, hn::LoadU(d, p), hn::LoadU(d, p - 1), hn::LoadU(d, p - 2),
                       hn::LoadU(d, p - 3));
}

HWY_INLINE bool AnyHigh(D d, V v) {
    return !hn::AllTrue(d, hn::Eq(hn::And(v, hn::Set(d, 0x80)), hn::Zero(d)));
}

} // namespace

bool Utf8ValidHwy(const std::uint8_t* in, std::size_t n, bool& multibyte) {
    const D d;
    const std::size_t width = hn::Lanes(d);
    // Three bytes before a block and the block: the first block and the last.
    alignas(64) std::uint8_t padded[3 + HWY_MAX_BYTES] = {};
    V errors = hn::Zero(d);
    V high = hn::Zero(d);
    std::size_t i = 0;
    if (n >= width) {
        std::memcpy(padded + 3, in, width);
        high = hn::LoadU(d, in);
        errors = ErrorsAt(d, padded + 3);
        i = width;
    }
    // Non-zero where the last three bytes of a block begin a sequence they do not end.
    alignas(64) std::uint8_t incompleteBytes[HWY_MAX_BYTES];
    std::memset(incompleteBytes, 0xFF, sizeof incompleteBytes);
    incompleteBytes[width - 3] = static_cast<std::uint8_t>(utf8lookup::kIncomplete3);
    incompleteBytes[width - 2] = static_cast<std::uint8_t>(utf8lookup::kIncomplete2);
    incompleteBytes[width - 1] = static_cast<std::uint8_t>(utf8lookup::kIncomplete1);
    const V incomplete = hn::LoadU(d, incompleteBytes);
    // Two blocks a step: one test tells whether both are ASCII.
    bool seen = false; // a step with a byte from 0x80
    for (; i + 2 * width <= n; i += 2 * width) {
        // Long texts outrun the hardware's own prefetch; asking 2 KiB ahead keeps up.
        __builtin_prefetch(in + i + 2048);
        if (!AnyHigh(d, hn::Or(hn::LoadU(d, in + i), hn::LoadU(d, in + i + width)))) {
            errors = hn::Or(errors, hn::SaturatedSub(hn::LoadU(d, in + i - width), incomplete));
            continue;
        }
        seen = true;
        errors = hn::Or(errors, hn::Or(ErrorsAt(d, in + i), ErrorsAt(d, in + i + width)));
        // Text in another code fails within its first bytes: a page of hundreds of MB
        // need not be read to its end for that.
        if ((i & 4095) == width && !hn::AllTrue(d, hn::Eq(errors, hn::Zero(d)))) {
            multibyte = true;
            return false;
        }
    }
    if (i != 0 && i + width <= n) {
        high = hn::Or(high, hn::LoadU(d, in + i));
        errors = hn::Or(errors, ErrorsAt(d, in + i));
        i += width;
    }
    // The rest, with the three bytes before it, and at least one zero byte after it.
    std::memset(padded, 0, sizeof padded);
    if (i != 0) std::memcpy(padded, in + i - 3, 3);
    if (n > i) std::memcpy(padded + 3, in + i, n - i); // an empty view may have no data at all
    const V input = hn::LoadU(d, padded + 3);
    high = hn::Or(high, input);
    errors = hn::Or(errors, ErrorsAt(d, padded + 3));
    multibyte = seen || AnyHigh(d, high);
    return hn::AllTrue(d, hn::Eq(errors, hn::Zero(d)));
}

} // namespace kanjicode::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif
