// The block loop the decoders and the encoders without shifts share: ASCII stored whole,
// 32 bytes a step, between the runs of their own. Private to the unit.
#pragma once

#include "encoding/output_buffer.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace kanjicode::detail {

using Byte = blocks::Byte;

// Converts text at in[i] (a character boundary) while it is ASCII or in the runs run
// takes, a step at a time: the ASCII run in the next 32 bytes, stored whole and counted
// by a mask so that the short runs of markup cost no branch, then run(o, i), which
// takes the run at in[i] (reading at most 4 bytes past any it takes, and never closer
// than kBlockReach to the end), moves o past what it wrote and returns where it stopped.
// Returns where it stopped: at a character the caller decides on, or within
// kBlockReach bytes of the end. room is the output bound for the rest of the input
// (the ASCII store goes at most 32 bytes past what counts, which the sink's slack
// covers).
constexpr std::size_t kBlockReach = 36;

template <class Run>
[[gnu::always_inline]] inline std::size_t AsciiAndRuns(OutputBuffer& out, const Byte* in,
                                                       std::size_t i, std::size_t n,
                                                       std::size_t room, Run run) {
#ifdef __SSE2__
    if (n - i < kBlockReach) return i;
    out.Room(room);
    Byte* o = out.At();
    Byte* const start = o;
    while (n - i >= kBlockReach) {
        const blocks::V low = blocks::Load(in + i), high = blocks::Load(in + i + 16);
        blocks::Store(o, low);
        blocks::Store(o + 16, high);
        const std::uint64_t eightBit =
            blocks::Mask(low) | std::uint64_t{blocks::Mask(high)} << 16 | std::uint64_t{1} << 32;
        const auto ascii = static_cast<std::size_t>(std::countr_zero(eightBit));
        i += ascii;
        o += ascii;
        const std::size_t runFrom = i;
        i = run(o, i);
        if (ascii == 0 && i == runFrom) break;
    }
    out.Advance(static_cast<std::size_t>(o - start));
#else
    (void)out, (void)in, (void)n, (void)room, (void)run;
#endif
    return i;
}

} // namespace kanjicode::detail
