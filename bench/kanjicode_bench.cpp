// Throughput of GuessKanjiCode and of each conversion ConvertKanjiCode performs, and of
// the Unicode layer's validation and conversions, beside glibc iconv(3) doing the same
// conversion on the same bytes (memchr for the validation). All inputs are made once at
// start-up from one generated page; a table of kanjicode/iconv ratios follows the results.
#include "base/cpu_features.h"
#include "base/simd_tier.h"
#include "encoding/kanjicode.h"
#include "encoding/unicode.h"
#include "tests/support/testsupport.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#ifdef BASE_TARGET_AVX512
#include <immintrin.h>
#endif
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kTextBytes = std::size_t{16} << 20;
constexpr std::uint32_t kSeed = 20240607;

struct Texts {
    std::string euc;
    std::string sjis;
    std::string jis;
    std::string ascii;
    std::string utf8;
    std::string utf16;
    std::string sjis2004;
    std::string euc2004;
    std::string sjisSwitching;
    std::string jisSwitching;
};

// Shift_JIS that changes between ASCII and kanji every one to three characters, as
// prices, dates and romanised names do: into JIS, an escape at every change. Its JIS
// form is the other way's input.
std::string SwitchingSjisPage(std::size_t bytes, std::uint32_t seed) {
    return testsupport::Iconv("EUC-JP", "SHIFT_JIS")(testsupport::SwitchingEucPage(bytes, seed, 3));
}

// Markup and English only, so GuessKanjiCode finds nothing to decide on and must read
// every byte.
std::string AsciiPage(std::size_t bytes) {
    static constexpr std::string_view kBlock =
        "<HTML><HEAD><TITLE>Timetable and weather</TITLE></HEAD>\r\n"
        "<BODY BGCOLOR=\"#FFFFFF\"><H2>Trains leaving after 18:30</H2>\r\n"
        "<P>The last train for the airport leaves platform 4 at 23:12; on Sundays\r\n"
        "it leaves at 22:47. <A HREF=\"/timetable/weekend.html\">Weekend times</A><BR>\r\n"
        "<LI>Cloudy in the morning, rain from the evening, 14 to 19 degrees.\r\n"
        "<LI>Wind from the south-west, 3 to 5 metres a second.</BODY></HTML>\r\n";
    std::string out;
    out.reserve(bytes + kBlock.size());
    while (out.size() < bytes)
        out += kBlock;
    out.resize(bytes);
    return out;
}

// The Shift_JIS and JIS versions come from iconv, so both peers start from the same bytes.
// The page has no half-width kana: ISO-2022-JP cannot hold them.
Texts MakeTexts() {
    Texts t;
    t.euc = testsupport::EucPage(kTextBytes, kSeed);
    t.sjis = testsupport::Iconv("EUC-JP", "SHIFT_JIS")(t.euc);
    t.jis = testsupport::Iconv("EUC-JP", "ISO-2022-JP")(t.euc);
    t.ascii = AsciiPage(kTextBytes);
    t.utf8 = testsupport::Iconv("EUC-JP", "UTF-8")(t.euc);
    t.utf16 = testsupport::Iconv("UTF-8", "UTF-16LE")(t.utf8);
    t.sjis2004 = testsupport::Iconv("UTF-8", "SHIFT_JISX0213")(t.utf8);
    t.euc2004 = testsupport::Iconv("UTF-8", "EUC-JISX0213")(t.utf8);
    t.sjisSwitching = SwitchingSjisPage(kTextBytes, kSeed);
    t.jisSwitching = testsupport::Iconv("SHIFT_JIS", "ISO-2022-JP")(t.sjisSwitching);
    return t;
}

void SetBytes(benchmark::State& state, std::string_view in) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}

const char* CodeName(int code) {
    switch (code) {
    case kanjicode::jcAscii: return "ascii";
    case kanjicode::jcBinary: return "binary";
    case kanjicode::jcJis: return "jis";
    case kanjicode::jcJisOld: return "jis-old";
    case kanjicode::jcEuc: return "euc";
    case kanjicode::jcSjis: return "sjis";
    case kanjicode::jcEucOrSjis: return "euc-or-sjis";
    default: return "?";
    }
}

void Guess(benchmark::State& state, const std::string* text) {
    const std::string_view in = *text;
    for (auto _ : state) {
        int code = kanjicode::GuessKanjiCode(in);
        benchmark::DoNotOptimize(code);
    }
    // The label shows what was decided, so a text read to its end is not taken for one
    // decided early.
    state.SetLabel(CodeName(kanjicode::GuessKanjiCode(in)));
    SetBytes(state, in);
}

// The bound GuessKanjiCode aims at on long ASCII: one pass looking for a byte that
// never occurs.
void Memchr(benchmark::State& state, const std::string* text) {
    const std::string_view in = *text;
    for (auto _ : state) {
        const void* hit = std::memchr(in.data(), '\0', in.size());
        benchmark::DoNotOptimize(hit);
    }
    SetBytes(state, in);
}

void Kanjicode(benchmark::State& state, const std::string* text, int from, int target) {
    const std::string_view in = *text;
    // A text guessed as anything else comes back unchanged, which would time a copy.
    if (const int code = kanjicode::GuessKanjiCode(in); code != from) {
        state.SkipWithError((std::string("input guessed as ") + CodeName(code)).c_str());
        return;
    }
    for (auto _ : state) {
        std::string out = kanjicode::ConvertKanjiCode(in, target);
        benchmark::DoNotOptimize(out);
    }
    SetBytes(state, in);
}

// IsUtf8 over a whole page; memchr for an absent byte over the same bytes is its bound.
void Validate(benchmark::State& state, const std::string* text) {
    const std::string_view in = *text;
    if (!kanjicode::LooksUtf8(in)) {
        state.SkipWithError("input is not UTF-8");
        return;
    }
    for (auto _ : state) {
        bool valid = kanjicode::IsUtf8(in);
        benchmark::DoNotOptimize(valid);
    }
    SetBytes(state, in);
}

void ToUtf8(benchmark::State& state, const std::string* text,
            std::string (*decode)(std::string_view)) {
    const std::string_view in = *text;
    for (auto _ : state) {
        std::string out = decode(in);
        benchmark::DoNotOptimize(out);
    }
    SetBytes(state, in);
}

void FromUtf8(benchmark::State& state, const std::string* text,
              kanjicode::Encoded (*encode)(std::string_view, kanjicode::Unmappable)) {
    const std::string_view in = *text;
    if (encode(in, kanjicode::Unmappable::Fail).unmappableAt) {
        state.SkipWithError("input holds an unmappable character");
        return;
    }
    for (auto _ : state) {
        kanjicode::Encoded out = encode(in, kanjicode::Unmappable::Fail);
        benchmark::DoNotOptimize(out);
    }
    SetBytes(state, in);
}

#ifdef BASE_TARGET_AVX512
// GCC 12's gathers start from an undefined vector, which it warns of where inlined, and
// without optimisation hand their all-ones mask to the builtin as a signed short.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#endif

// What the Unicode layer looks up one by one in each code, a character at a time.
enum class Looked { SjisPairs, JisPairs, Utf8Threes };

// The table index of each such character of text: each Shift_JIS pair (lead * 256 +
// trail), each JIS X 0208 pair after ESC $ B (as EUC-JP, with the top bits), or each
// three-byte UTF-8 sequence's code point. Padded with index 0 to a whole number of
// 16-lane gathers.
std::vector<std::uint32_t> LookupIndices(std::string_view text, Looked looked) {
    std::vector<std::uint32_t> indices;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    bool kanji = false; // JIS: after ESC $ B
    for (std::size_t i = 0; i < text.size();) {
        const unsigned b = in[i];
        const std::size_t rest = text.size() - i;
        if (looked == Looked::SjisPairs && rest >= 2 &&
            ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))) {
            indices.push_back(b << 8 | in[i + 1]);
            i += 2;
        } else if (looked == Looked::JisPairs && b == 0x1B && rest >= 3) {
            kanji = in[i + 1] == '$';
            i += 3;
        } else if (looked == Looked::JisPairs && kanji && rest >= 2 && b >= 0x21) {
            indices.push_back((b << 8 | in[i + 1]) | 0x8080);
            i += 2;
        } else if (looked == Looked::Utf8Threes && (b & 0xF0) == 0xE0 && rest >= 3) {
            indices.push_back((b & 0x0F) << 12 | (in[i + 1] & 0x3Fu) << 6 | (in[i + 2] & 0x3Fu));
            i += 3;
        } else {
            ++i;
        }
    }
    indices.resize((indices.size() + 15) / 16 * 16);
    return indices;
}

// The lookups alone, 16 lanes a gather from a 64 Ki-entry table of 32-bit values (the
// size of the pair table), for every character of text the AVX-512 steps look up: the
// bound those steps meet however little else they do. Input bytes of text per second.
BASE_TARGET_AVX512 void Lookups(benchmark::State& state, const std::string* text, Looked looked) {
    if (!base::HasAvx512()) {
        state.SkipWithError("no AVX-512 here");
        return;
    }
    const std::vector<std::uint32_t> indices = LookupIndices(*text, looked);
    std::vector<std::uint32_t> table(65536);
    for (std::size_t k = 0; k < table.size(); ++k)
        table[k] = static_cast<std::uint32_t>(k * 2654435761u);
    for (auto _ : state) {
        __m512i sum = _mm512_setzero_si512();
        for (std::size_t k = 0; k < indices.size(); k += 16) {
            const __m512i index = _mm512_loadu_si512(indices.data() + k);
            sum = _mm512_xor_si512(sum, _mm512_i32gather_epi32(index, table.data(), 4));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel(std::to_string(indices.size()) + " lookups");
    SetBytes(state, *text);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// One descriptor and one output buffer for the whole run; each iteration resets the
// state, converts the whole input in one call and flushes.
void Iconv(benchmark::State& state, const std::string* text, const char* from, const char* to) {
    const std::string_view in = *text;
    std::optional<testsupport::Iconv> cd;
    try {
        cd.emplace(from, to);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    // JIS, the widest output here, spends at most three escape bytes per byte of input.
    std::vector<char> out(in.size() * 4 + 64);
    if (!cd->ConvertInto(in, out)) {
        state.SkipWithError("iconv did not convert all input");
        return;
    }
    for (auto _ : state) {
        bool converted = cd->ConvertInto(in, out);
        benchmark::DoNotOptimize(converted);
        benchmark::ClobberMemory();
    }
    SetBytes(state, in);
}

// Pairs whose figures the closing table sets side by side: family, then the two members.
struct Pair {
    const char* family;
    const char* ours;
    const char* peer;
};
constexpr Pair kPairs[] = {
    {"BM_JisToSjis", "kanjicode", "iconv"},
    {"BM_JisToEuc", "kanjicode", "iconv"},
    {"BM_JisToSjisSwitching", "kanjicode", "iconv"},
    {"BM_JisToEucSwitching", "kanjicode", "iconv"},
    {"BM_EucToSjis", "kanjicode", "iconv"},
    {"BM_SjisToJis", "kanjicode", "iconv"},
    {"BM_SjisToEuc", "kanjicode", "iconv"},
    {"BM_SjisToJisSwitching", "kanjicode", "iconv"},
    {"BM_AsciiScan", "guess", "memchr"},
    {"BM_Utf8Scan", "validate", "memchr"},
    {"BM_SjisToUtf8", "kanjicode", "iconv"},
    {"BM_EucToUtf8", "kanjicode", "iconv"},
    {"BM_JisToUtf8", "kanjicode", "iconv"},
    {"BM_Utf8ToSjis", "kanjicode", "iconv"},
    {"BM_Utf8ToEuc", "kanjicode", "iconv"},
    {"BM_Utf8ToJis", "kanjicode", "iconv"},
    {"BM_Utf16ToUtf8", "kanjicode", "iconv"},
    {"BM_Utf8ToUtf16", "kanjicode", "iconv"},
    {"BM_Sjis2004ToUtf8", "kanjicode", "iconv"},
    {"BM_Euc2004ToUtf8", "kanjicode", "iconv"},
    {"BM_Utf8ToSjis2004", "kanjicode", "iconv"},
    {"BM_Utf8ToEuc2004", "kanjicode", "iconv"},
};

// The console output as usual, then the ratio table. With repetitions the median is used.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const auto rate = run.counters.find("bytes_per_second");
            if (rate == run.counters.end()) continue;
            Figures& f = figures_[run.run_name.function_name];
            if (run.run_type == Run::RT_Iteration) {
                f.sum += rate->second.value;
                ++f.count;
            } else if (run.aggregate_name == "median") {
                f.median = rate->second.value;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::string table;
        char line[160];
        for (const Pair& p : kPairs) {
            const double ours = MBps(std::string(p.family) + "/" + p.ours);
            const double peer = MBps(std::string(p.family) + "/" + p.peer);
            if (ours <= 0 || peer <= 0) continue;
            std::snprintf(line, sizeof line, "%-22s %-10s %10.1f  %-7s %10.1f  %6.2f\n", p.family,
                          p.ours, ours, p.peer, peer, ours / peer);
            table += line;
        }
        if (table.empty()) return;
        GetOutputStream() << "\nMB/s (10^6 bytes/s); ratio = first / second\n" << table;
    }

private:
    struct Figures {
        double sum = 0;
        int count = 0;
        double median = -1;
    };

    double MBps(const std::string& name) const {
        const auto it = figures_.find(name);
        if (it == figures_.end()) return 0;
        const Figures& f = it->second;
        const double rate = f.median >= 0 ? f.median : f.count > 0 ? f.sum / f.count : 0;
        return rate / 1e6;
    }

    std::map<std::string, Figures> figures_;
};

void Register(const Texts& t) {
    using benchmark::RegisterBenchmark;
    using namespace kanjicode;
    RegisterBenchmark("BM_Guess/euc", Guess, &t.euc);
    RegisterBenchmark("BM_Guess/sjis", Guess, &t.sjis);
    RegisterBenchmark("BM_Guess/jis", Guess, &t.jis);
    RegisterBenchmark("BM_AsciiScan/guess", Guess, &t.ascii);
    RegisterBenchmark("BM_AsciiScan/memchr", Memchr, &t.ascii);

    RegisterBenchmark("BM_JisToSjis/kanjicode", Kanjicode, &t.jis, jcJis, jcSjis);
    RegisterBenchmark("BM_JisToSjis/iconv", Iconv, &t.jis, "ISO-2022-JP", "SHIFT_JIS");
    RegisterBenchmark("BM_JisToEuc/kanjicode", Kanjicode, &t.jis, jcJis, jcEuc);
    RegisterBenchmark("BM_JisToEuc/iconv", Iconv, &t.jis, "ISO-2022-JP", "EUC-JP");
    RegisterBenchmark("BM_JisToSjisSwitching/kanjicode", Kanjicode, &t.jisSwitching, jcJis, jcSjis);
    RegisterBenchmark("BM_JisToSjisSwitching/iconv", Iconv, &t.jisSwitching, "ISO-2022-JP",
                      "SHIFT_JIS");
    RegisterBenchmark("BM_JisToEucSwitching/kanjicode", Kanjicode, &t.jisSwitching, jcJis, jcEuc);
    RegisterBenchmark("BM_JisToEucSwitching/iconv", Iconv, &t.jisSwitching, "ISO-2022-JP",
                      "EUC-JP");
    RegisterBenchmark("BM_EucToSjis/kanjicode", Kanjicode, &t.euc, jcEuc, jcSjis);
    RegisterBenchmark("BM_EucToSjis/iconv", Iconv, &t.euc, "EUC-JP", "SHIFT_JIS");
    RegisterBenchmark("BM_SjisToJis/kanjicode", Kanjicode, &t.sjis, jcSjis, jcJis);
    RegisterBenchmark("BM_SjisToJis/iconv", Iconv, &t.sjis, "SHIFT_JIS", "ISO-2022-JP");
    RegisterBenchmark("BM_SjisToEuc/kanjicode", Kanjicode, &t.sjis, jcSjis, jcEuc);
    RegisterBenchmark("BM_SjisToEuc/iconv", Iconv, &t.sjis, "SHIFT_JIS", "EUC-JP");
    RegisterBenchmark("BM_SjisToJisSwitching/kanjicode", Kanjicode, &t.sjisSwitching, jcSjis,
                      jcJis);
    RegisterBenchmark("BM_SjisToJisSwitching/iconv", Iconv, &t.sjisSwitching, "SHIFT_JIS",
                      "ISO-2022-JP");

    // The Unicode layer, against iconv's converters for the same repertoires.
    RegisterBenchmark("BM_Utf8Scan/validate", Validate, &t.utf8);
    RegisterBenchmark("BM_Utf8Scan/memchr", Memchr, &t.utf8);
    RegisterBenchmark("BM_SjisToUtf8/kanjicode", ToUtf8, &t.sjis, SjisToUtf8);
    RegisterBenchmark("BM_SjisToUtf8/iconv", Iconv, &t.sjis, "CP932", "UTF-8");
    RegisterBenchmark("BM_EucToUtf8/kanjicode", ToUtf8, &t.euc, EucToUtf8);
    RegisterBenchmark("BM_EucToUtf8/iconv", Iconv, &t.euc, "EUC-JP-MS", "UTF-8");
    RegisterBenchmark("BM_JisToUtf8/kanjicode", ToUtf8, &t.jis, JisToUtf8);
    RegisterBenchmark("BM_JisToUtf8/iconv", Iconv, &t.jis, "ISO-2022-JP-2", "UTF-8");
    RegisterBenchmark("BM_Utf8ToSjis/kanjicode", FromUtf8, &t.utf8, Utf8ToSjis);
    RegisterBenchmark("BM_Utf8ToSjis/iconv", Iconv, &t.utf8, "UTF-8", "CP932");
    RegisterBenchmark("BM_Utf8ToEuc/kanjicode", FromUtf8, &t.utf8, Utf8ToEuc);
    RegisterBenchmark("BM_Utf8ToEuc/iconv", Iconv, &t.utf8, "UTF-8", "EUC-JP-MS");
    RegisterBenchmark("BM_Utf8ToJis/kanjicode", FromUtf8, &t.utf8, Utf8ToJis);
    RegisterBenchmark("BM_Utf8ToJis/iconv", Iconv, &t.utf8, "UTF-8", "ISO-2022-JP-2");
    RegisterBenchmark("BM_Utf16ToUtf8/kanjicode", ToUtf8, &t.utf16, Utf16LeToUtf8);
    RegisterBenchmark("BM_Utf16ToUtf8/iconv", Iconv, &t.utf16, "UTF-16LE", "UTF-8");
    RegisterBenchmark("BM_Utf8ToUtf16/kanjicode", FromUtf8, &t.utf8, Utf8ToUtf16Le);
    RegisterBenchmark("BM_Utf8ToUtf16/iconv", Iconv, &t.utf8, "UTF-8", "UTF-16LE");
    RegisterBenchmark("BM_Sjis2004ToUtf8/kanjicode", ToUtf8, &t.sjis2004, Sjis2004ToUtf8);
    RegisterBenchmark("BM_Sjis2004ToUtf8/iconv", Iconv, &t.sjis2004, "SHIFT_JISX0213", "UTF-8");
    RegisterBenchmark("BM_Euc2004ToUtf8/kanjicode", ToUtf8, &t.euc2004, Euc2004ToUtf8);
    RegisterBenchmark("BM_Euc2004ToUtf8/iconv", Iconv, &t.euc2004, "EUC-JISX0213", "UTF-8");
    RegisterBenchmark("BM_Utf8ToSjis2004/kanjicode", FromUtf8, &t.utf8, Utf8ToSjis2004);
    RegisterBenchmark("BM_Utf8ToSjis2004/iconv", Iconv, &t.utf8, "UTF-8", "SHIFT_JISX0213");
    RegisterBenchmark("BM_Utf8ToEuc2004/kanjicode", FromUtf8, &t.utf8, Utf8ToEuc2004);
    RegisterBenchmark("BM_Utf8ToEuc2004/iconv", Iconv, &t.utf8, "UTF-8", "EUC-JISX0213");
#ifdef BASE_TARGET_AVX512
    // What the table lookups alone cost, the bound of the Unicode layer's wide steps.
    RegisterBenchmark("BM_Utf8Lookups/sjis-pairs", Lookups, &t.sjis, Looked::SjisPairs);
    RegisterBenchmark("BM_Utf8Lookups/jis-pairs", Lookups, &t.jis, Looked::JisPairs);
    RegisterBenchmark("BM_Utf8Lookups/utf8-threes", Lookups, &t.utf8, Looked::Utf8Threes);
#endif
}

} // namespace

int main(int argc, char** argv) {
    // The table is only added to the console format; JSON and CSV stay as the library
    // writes them.
    bool console = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--benchmark_format=") && arg != "--benchmark_format=console")
            console = false;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The tier the kernels ran on (TORVANE_SIMD, where the processor has it).
    benchmark::AddCustomContext("simd_tier",
                                std::string(base::SimdTierName(base::ActiveSimdTier())));

    Texts texts;
    try {
        texts = MakeTexts();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kanjicode_bench: cannot make the input texts: %s\n", e.what());
        return 1;
    }
    Register(texts);

    if (console) {
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
