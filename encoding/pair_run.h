// The runs of two-byte codes the Shift_JIS, EUC-JP and ISO-2022-JP decoders read through a
// table of their UTF-8. Private to the unit.
#pragma once

#include "encoding/kanjicode_blocks.h"
#include "encoding/output_buffer.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace kanjicode::detail {

using Byte = blocks::Byte;

// The UTF-8 of a pair (first byte high) from table (kSjisPairUtf8 or kEucPairUtf8), 0
// for none. sevenBit reads the pairs of ISO-2022-JP, 0x21-0x7E, as the eucJP-ms cells
// they name.
template <bool sevenBit> std::uint32_t NamedPair(const std::uint32_t* table, unsigned pair) {
    if constexpr (sevenBit) return (pair & 0x8080) != 0 ? 0 : table[pair | 0x8080];
    return table[pair];
}

// Stores a table's UTF-8 at o as four bytes, the fourth for the slack to take, and moves
// o past its length.
inline void PutPair(std::uint32_t v, Byte*& o) {
    const std::size_t length = v >> 24;
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    std::memcpy(o, &v, sizeof v);
    o += length;
}

// Decodes the run of pairs at in[i] the table names, the bulk of Japanese text, two a
// step from one load while i + 3 < end, writing at o (and up to 4 bytes past what it
// moves o by). The run's odd last pair is taken without a branch of its own, so a
// run's end costs one mispredicted branch. Returns where it stopped: at a pair the table
// does not name, which the caller decides on byte by byte.
template <bool sevenBit>
std::size_t PairRun(const std::uint32_t* table, const Byte* in, std::size_t i, std::size_t end,
                    Byte*& o) {
    for (; i + 3 < end; i += 4) {
        std::uint32_t w;
        std::memcpy(&w, in + i, sizeof w);
        if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap32(w);
        const std::uint32_t first = NamedPair<sevenBit>(table, w >> 16),
                            second = NamedPair<sevenBit>(table, w & 0xFFFF);
        PutPair(first, o); // moves o by 0 where first is 0
        if (first == 0 || second == 0) return i + (first != 0 ? 2 : 0);
        PutPair(second, o);
    }
    return i;
}

// Decodes the run of pairs at in[i] as PairRun does, then a last pair that is too close
// to the end for it.
template <bool sevenBit>
std::size_t DecodePairs(OutputBuffer& out, const std::uint32_t* table, const Byte* in,
                        std::size_t i, std::size_t n) {
    out.Write((n - i) / 2 * 3, [&](Byte*& o) {
        i = PairRun<sevenBit>(table, in, i, n, o);
        if (i + 1 < n) {
            if (const std::uint32_t v =
                    NamedPair<sevenBit>(table, static_cast<unsigned>(in[i]) << 8 | in[i + 1]);
                v != 0) {
                PutPair(v, o);
                i += 2;
            }
        }
    });
    return i;
}

} // namespace kanjicode::detail
