// The loop the Shift_JIS and EUC-JP decoders share. Private to the unit.
#pragma once

#include "encoding/ascii_runs.h"
#include "encoding/pair_run.h"
#include "encoding/simd_dispatch.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kanjicode::detail {

// AsciiAndRuns with the runs of pairs of PairRun.
template <PairCode code>
std::size_t DecodeBlocks(const std::uint32_t* table, OutputBuffer& out, const Byte* in,
                         std::size_t i, std::size_t n) {
    if (const simd::PairText wide = base::Chosen(simd::kPairText); wide && n - i >= 64)
        out.Write((n - i) / 2 * 3, [&](Byte*& o) { i = wide(code, table, in, i, n, o); });
    // At most 3 bytes for 2, 1 for 1.
    return AsciiAndRuns(out, in, i, n, (n - i) / 2 * 3, [table, in, n](Byte*& o, std::size_t k) {
        return PairRun<false>(table, in, k, n - kBlockReach + 4, o);
    });
}

// The loop the Shift_JIS and EUC-JP decoders share: the blocks of DecodeBlocks, near the
// end ASCII runs copied and runs of pairs decoded by table, and at any other byte step,
// which writes one character and returns where it stopped.
template <PairCode code, class Step>
std::string DecodeBytes(std::string_view text, const std::uint32_t* pairs, Step step) {
    const auto* in = reinterpret_cast<const Byte*>(text.data());
    const std::size_t n = text.size();
    OutputBuffer out(n / 2 * 3); // each pair gives at most three bytes, each ASCII byte one
    std::size_t i = 0;
    while (i < n) {
        i = DecodeBlocks<code>(pairs, out, in, i, n);
        if (i == n) break;
        if (in[i] < 0x80) {
            i = out.CopyAscii(in, i, n);
            continue;
        }
        if (const std::size_t end = DecodePairs<false>(out, pairs, in, i, n); end != i) {
            i = end;
            continue;
        }
        out.Room(3);
        i = step(out, in, i, n);
    }
    return std::move(out).Finish();
}

} // namespace kanjicode::detail
