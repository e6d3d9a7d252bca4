// Throughput of the platform pieces a fetched page passes through: the memory stream the
// received segments are appended to, the string list that normalises its line ends, and
// the line ends made CR LF as the page arrives.
// The input is one generated 50 MB body of about a million lines, made once.
#include "platform/linelist.h"
#include "platform/linelist_avx512.h"
#include "platform/memorystream.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kBodyBytes = 50'000'000;
constexpr std::size_t kSegmentBytes = 1460; // one TCP segment on Ethernet

// About a million lines of 30 to 70 bytes, ASCII and Shift_JIS-like byte pairs, ending in CR LF or
// LF at random.
const std::string& Body() {
    static const std::string body = [] {
        std::mt19937 random(20240607);
        std::uniform_int_distribution<std::size_t> length(28, 68);
        std::uniform_int_distribution<int> byte(0x20, 0x7E), kanji(0, 7), crlf(0, 1);
        std::string out;
        out.reserve(kBodyBytes + 80);
        while (out.size() < kBodyBytes) {
            const std::size_t n = length(random);
            for (std::size_t i = 0; i < n; ++i) {
                if (kanji(random) == 0 && i + 1 < n) {
                    out += '\x8A';
                    out += '\xBF';
                    ++i;
                } else {
                    out += static_cast<char>(byte(random));
                }
            }
            out += crlf(random) != 0 ? "\r\n" : "\n";
        }
        return out;
    }();
    return body;
}

void SetBytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void SplitAndJoin(platform::TStringList& list, std::string_view body) {
    list.SetText(body);
    std::string text = list.Text();
    benchmark::DoNotOptimize(text);
}

// The received body appended segment by segment from the start, then read back whole.
void AppendAndReadBack(platform::TMemoryStream& stream, std::string_view body) {
    stream.SetSize(0);
    for (std::size_t at = 0; at < body.size(); at += kSegmentBytes)
        stream.Write(body.substr(at, std::min(kSegmentBytes, body.size() - at)));
    std::string back(stream.Bytes());
    benchmark::DoNotOptimize(back);
}

// fresh: a new list or stream each time, as for a first fetch, so all its memory is new;
// reused: one that has already held the body, as a component keeps it from fetch to
// fetch. Where page faults are dear (some virtual machines) the two differ by far more
// than the work does.
void BM_StringList(benchmark::State& state, bool reuse) {
    const std::string& body = Body();
    platform::TStringList kept;
    if (reuse) SplitAndJoin(kept, body);
    for (auto _ : state) {
        platform::TStringList fresh;
        SplitAndJoin(reuse ? kept : fresh, body);
    }
    SetBytes(state, body.size());
}

void BM_MemoryStream(benchmark::State& state, bool reuse) {
    const std::string& body = Body();
    platform::TMemoryStream kept;
    if (reuse) AppendAndReadBack(kept, body);
    for (auto _ : state) {
        platform::TMemoryStream fresh;
        AppendAndReadBack(reuse ? kept : fresh, body);
    }
    SetBytes(state, body.size());
}

// The body arriving in pieces of the size a fast sender leaves waiting, each piece's line
// ends made CR LF as it comes, into one buffer that has held it before; wide: with
// AVX-512 where the processor has it.
void BM_LineEndsAsTheyArrive(benchmark::State& state, bool wide) {
    const std::string& body = Body();
    constexpr std::size_t kPiece = std::size_t{4} << 20;
    std::string text;
    text.reserve(2 * body.size());
    const base::SimdTier had = base::ActiveSimdTier();
    if (!wide) base::UseSimdTier(base::SimdTier::Scalar);
    for (auto _ : state) {
        text.clear();
        std::size_t from = 0;
        for (std::size_t at = 0; at < body.size(); at += kPiece) {
            text.append(body, at, kPiece);
            from = platform::NormalizeLineEndsFrom(text, from);
        }
        benchmark::DoNotOptimize(text.data());
    }
    base::UseSimdTier(had);
    SetBytes(state, body.size());
}

BENCHMARK_CAPTURE(BM_StringList, fresh, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StringList, reused, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MemoryStream, fresh, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MemoryStream, reused, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LineEndsAsTheyArrive, sse2, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LineEndsAsTheyArrive, avx512, true)->Unit(benchmark::kMillisecond);

} // namespace
