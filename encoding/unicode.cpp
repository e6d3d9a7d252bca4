#include "encoding/unicode.h"

#include "encoding/kanjicode.h"
#include "encoding/kanjicode_blocks.h"
#include "encoding/unicode_avx2.h"
#include "encoding/unicode_avx512.h"
#include "encoding/unicode_tables.h"
#include "platform/hugepages.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace kanjicode {

namespace {

using blocks::Byte;
namespace t = tables;

constexpr char32_t kReplacement = 0xFFFD;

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

// Output written through a pointer into a string whose capacity is reserved once from an
// estimate; Room makes sure of space before each step. The size runs a cache-sized step
// ahead of what a step asks for, so that the byte-at-a-time paths clear each byte in
// cache just before they write it; the wide steps ask for room for the rest of the input
// at once, and one large clear costs less than many small ones there. The capacity grows
// only where the estimate fell short.
class Sink {
public:
    explicit Sink(std::size_t expected) {
        text_.reserve(expected + kSlack);
        platform::AdviseHugePages(text_.data(), text_.capacity());
    }

    void Room(std::size_t bytes) {
        if (static_cast<std::size_t>(text_.size() - used_) < bytes + kSlack) Grow(bytes);
    }
    Byte* At() { return reinterpret_cast<Byte*>(text_.data()) + used_; }
    void Advance(std::size_t bytes) { used_ += bytes; }

    void Put(Byte b) { text_[used_++] = static_cast<char>(b); }
    void Put(std::string_view s) {
        Room(s.size());
        std::memcpy(At(), s.data(), s.size());
        used_ += s.size();
    }
    // A BMP character as UTF-8; the caller has made room for three bytes.
    void Utf8(char32_t c) {
        Byte* p = At();
        if (c < 0x80) {
            p[0] = static_cast<Byte>(c);
            used_ += 1;
        } else if (c < 0x800) {
            p[0] = static_cast<Byte>(0xC0 | (c >> 6));
            p[1] = static_cast<Byte>(0x80 | (c & 0x3F));
            used_ += 2;
        } else {
            p[0] = static_cast<Byte>(0xE0 | (c >> 12));
            p[1] = static_cast<Byte>(0x80 | ((c >> 6) & 0x3F));
            p[2] = static_cast<Byte>(0x80 | (c & 0x3F));
            used_ += 3;
        }
    }
    // Copies the run of ASCII bytes at in[i], 16 at a time; returns where it stopped.
    std::size_t CopyAscii(const Byte* in, std::size_t i, std::size_t n) {
        Room(n - i);
        Byte* o = At();
        const std::size_t start = i;
        i += blocks::SevenBitRun(in + i, o, n - i);
        while (i < n && in[i] < 0x80) {
            o[i - start] = in[i];
            ++i;
        }
        used_ += i - start;
        return i;
    }
    // Decodes the run of pairs at in[i] as PairRun does, then a last pair that is too
    // close to the end for it.
    template <bool sevenBit>
    std::size_t Pairs(const std::uint32_t* table, const Byte* in, std::size_t i, std::size_t n) {
        Room((n - i) / 2 * 3);
        Byte* o = At();
        i = PairRun<sevenBit>(table, in, i, n, o);
        if (i + 1 < n) {
            if (const std::uint32_t v =
                    NamedPair<sevenBit>(table, static_cast<unsigned>(in[i]) << 8 | in[i + 1]);
                v != 0) {
                PutPair(v, o);
                i += 2;
            }
        }
        used_ += static_cast<std::size_t>(o - At());
        return i;
    }

    // Hands the output to run(o), which moves o by at most room bytes.
    template <class Run> void Write(std::size_t room, Run run) {
        Room(room);
        Byte* o = At();
        run(o);
        used_ += static_cast<std::size_t>(o - At());
    }

    std::string Take() {
        text_.resize(used_);
        return std::move(text_);
    }

private:
    // Out of line, so that the test of Room costs the runs next to nothing.
    [[gnu::noinline]] void Grow(std::size_t bytes) {
        const std::size_t least = used_ + bytes + kSlack;
        if (text_.capacity() < least) text_.reserve(std::max(text_.capacity() * 2, least));
        text_.resize(std::min(text_.capacity(), least + kStep));
    }

    // How far the size runs ahead of what a step asks for.
    static constexpr std::size_t kStep = std::size_t{64} << 10;

    // Every step writes at most this much before it asks for Room again, and a block
    // store at most this much past the bytes it counts.
    static constexpr std::size_t kSlack = 64;
    std::string text_;
    std::size_t used_ = 0;
};

// The character in a 94 x 94 table, rows and cells from 0x21.
char32_t Cell(const std::uint16_t* table, int row, int cell) {
    return table[(row - 0x21) * 94 + (cell - 0x21)];
}

// A JIS X 0208 cell in eucJP-ms: the kana rows by arithmetic, the rest from the table.
char32_t Jis0208(int row, int cell) {
    if (row == 0x24 && cell <= 0x73) return 0x3041 + static_cast<char32_t>(cell - 0x21);
    if (row == 0x25 && cell <= 0x76) return 0x30A1 + static_cast<char32_t>(cell - 0x21);
    return Cell(t::kEucDouble, row, cell);
}

bool InCells(Byte b) {
    return b >= 0x21 && b <= 0x7E;
}
bool InEucCells(Byte b) {
    return b >= 0xA1 && b <= 0xFE;
}

} // namespace

// ---- Validation

namespace {

// The length of the UTF-8 sequence at in[i] and its code point; a length of 0 where
// the bytes there begin no valid sequence, with skip set to the bytes of its maximal
// invalid part (at least 1).
struct Decoded {
    std::size_t length;
    char32_t c;
};

Decoded DecodeUtf8(const Byte* in, std::size_t i, std::size_t n, std::size_t& skip) {
    const Byte b = in[i];
    skip = 1;
    if (b < 0x80) return {1, b};
    std::size_t length;
    char32_t c;
    Byte lo = 0x80, hi = 0xBF; // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        c = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        c = b & 0x0Fu;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        c = b & 0x07u;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return {0, 0};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= n) return {0, 0};
        const Byte next = in[i + k];
        if (next < (k == 1 ? lo : 0x80) || next > (k == 1 ? hi : 0xBF)) return {0, 0};
        c = (c << 6) | (next & 0x3Fu);
        skip = k + 1;
    }
    return {length, c};
}

} // namespace

Utf8Validity CheckUtf8(std::string_view text) {
    const auto* in = reinterpret_cast<const Byte*>(text.data());
    const std::size_t n = text.size();
#ifdef KANJICODE_AVX2
    if (auto* const valid = UseAvx512         ? Utf8ValidAvx512
                            : blocks::UseAvx2 ? Utf8ValidAvx2
                                              : nullptr) {
        bool multibyte = false;
        const bool ok = valid(in, n, multibyte);
        return {ok, multibyte};
    }
#endif
    bool multibyte = false;
    std::size_t i = 0;
    while (i < n) {
        if (in[i] < 0x80) {
            ++i;
            continue;
        }
        std::size_t skip;
        const Decoded d = DecodeUtf8(in, i, n, skip);
        if (d.length == 0) return {false, multibyte};
        multibyte = true;
        i += d.length;
    }
    return {true, multibyte};
}

bool IsUtf8(std::string_view text) {
    return CheckUtf8(text).valid;
}

bool LooksUtf8(std::string_view text) {
    const Utf8Validity v = CheckUtf8(text);
    return v.valid && v.multibyte;
}

namespace {

bool IsContinuation(Byte b) {
    return (b & 0xC0) == 0x80;
}

// Where text can be cut near end, so that each side read on its own reads as the whole
// does there: before a byte that continues no sequence, or where none of the three bytes
// before could have begun one that reaches it. Never at begin or before.
std::size_t CutNear(const Byte* in, std::size_t begin, std::size_t end) {
    for (std::size_t p = end; p > begin && p + 3 >= end; --p)
        if (!IsContinuation(in[p])) return p;
    return end;
}

// Hands text, in order, to valid(from, to) for each run of valid UTF-8 and to
// invalid(at, length) for each maximal part of a sequence that ends invalid (at least a
// byte). Blocks that are valid, nearly all of a page with a few bad bytes, go at the
// validator's speed; only a block that fails is read a character at a time.
template <class Valid, class Invalid>
void WalkUtf8(std::string_view text, Valid valid, Invalid invalid) {
    const auto* in = reinterpret_cast<const Byte*>(text.data());
    const std::size_t n = text.size();
    constexpr std::size_t kBlock = std::size_t{16} << 10;
    for (std::size_t begin = 0; begin < n;) {
        const std::size_t end = n - begin <= kBlock ? n : CutNear(in, begin, begin + kBlock);
        if (CheckUtf8(text.substr(begin, end - begin)).valid) {
            valid(begin, end);
            begin = end;
            continue;
        }
        std::size_t run = begin;
        for (std::size_t i = begin; i < end;) {
            std::size_t skip;
            if (const Decoded d = DecodeUtf8(in, i, end, skip); d.length != 0) {
                i += d.length;
                continue;
            }
            if (i > run) valid(run, i);
            invalid(i, skip);
            i += skip;
            run = i;
        }
        if (end > run) valid(run, end);
        begin = end;
    }
}

} // namespace

InvalidUtf8 FindInvalidUtf8(std::string_view text) {
    InvalidUtf8 found;
    if (CheckUtf8(text).valid) return found;
    WalkUtf8(
        text, [](std::size_t, std::size_t) {},
        [&](std::size_t at, std::size_t) {
            if (found.count++ == 0) found.firstAt = at;
        });
    return found;
}

RepairedUtf8 RepairUtf8(std::string text) {
    RepairedUtf8 r;
    if (CheckUtf8(text).valid) {
        r.text = std::move(text);
        return r;
    }
    r.text.reserve(text.size() + text.size() / 8);
    WalkUtf8(
        text, [&](std::size_t from, std::size_t to) { r.text.append(text, from, to - from); },
        [&](std::size_t at, std::size_t) {
            if (r.invalid.count++ == 0) r.invalid.firstAt = at;
            r.text += "\uFFFD";
        });
    return r;
}

std::string Utf8Repairer::Put(std::string_view piece) {
    std::string text = held_;
    text.append(piece);
    const auto* in = reinterpret_cast<const Byte*>(text.data());
    // The last byte that begins a sequence, if the sequence may go on into the next piece.
    std::size_t cut = text.size();
    for (std::size_t p = text.size(); p > 0 && p + 3 >= text.size(); --p)
        if (!IsContinuation(in[p - 1])) {
            if (in[p - 1] >= 0xC0) cut = p - 1;
            break;
        }
    held_.assign(text, cut, std::string::npos);
    text.resize(cut);
    return Repair(std::move(text));
}

std::string Utf8Repairer::Finish() {
    return Repair(std::exchange(held_, std::string()));
}

std::string Utf8Repairer::Repair(std::string text) {
    const std::size_t size = text.size();
    RepairedUtf8 r = RepairUtf8(std::move(text));
    if (r.invalid.count != 0 && found_.count == 0) found_.firstAt = done_ + r.invalid.firstAt;
    found_.count += r.invalid.count;
    done_ += size;
    return std::move(r.text);
}

std::string InvalidUtf8Note(const InvalidUtf8& found) {
    return std::to_string(found.count) + " invalid UTF-8 sequence" + (found.count == 1 ? "" : "s") +
           " replaced by U+FFFD, the first at byte " + std::to_string(found.firstAt);
}

// ---- Decoders

namespace {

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
[[gnu::always_inline]] inline std::size_t AsciiAndRuns(Sink& out, const Byte* in, std::size_t i,
                                                       std::size_t n, std::size_t room, Run run) {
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

// AsciiAndRuns with the runs of pairs of PairRun.
template <PairCode code>
std::size_t DecodeBlocks(const std::uint32_t* table, Sink& out, const Byte* in, std::size_t i,
                         std::size_t n) {
#ifdef KANJICODE_AVX512
    if (UseAvx512 && n - i >= 64)
        out.Write((n - i) / 2 * 3, [&](Byte*& o) { i = PairTextAvx512(code, table, in, i, n, o); });
#endif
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
    Sink out(n / 2 * 3); // each pair gives at most three bytes, each ASCII byte one
    std::size_t i = 0;
    while (i < n) {
        i = DecodeBlocks<code>(pairs, out, in, i, n);
        if (i == n) break;
        if (in[i] < 0x80) {
            i = out.CopyAscii(in, i, n);
            continue;
        }
        if (const std::size_t end = out.Pairs<false>(pairs, in, i, n); end != i) {
            i = end;
            continue;
        }
        out.Room(3);
        i = step(out, in, i, n);
    }
    return out.Take();
}

} // namespace

std::string SjisToUtf8(std::string_view text) {
    const auto step = [](Sink& out, const Byte* in, std::size_t i, std::size_t n) {
        const Byte b = in[i];
        if (b >= 0xA1 && b <= 0xDF) {
            out.Utf8(0xFF61 + static_cast<char32_t>(b - 0xA1));
            return i + 1;
        }
        const Byte row = t::kSjisLeadRow[b];
        if (row == 0xFF) {
            const char32_t c = t::kSjisSingle[b];
            out.Utf8(c == t::kInvalid ? kReplacement : c);
            return i + 1;
        }
        if (i + 1 == n) {
            out.Utf8(kReplacement);
            return n;
        }
        // A pair the table names no character for: the trail is read again where it could
        // start one.
        const char32_t c = t::kSjisDouble[row][in[i + 1]];
        out.Utf8(c != 0 ? c : kReplacement);
        return i + (c != 0 || in[i + 1] >= 0x80 ? 2 : 1);
    };
    return DecodeBytes<PairCode::Sjis>(text, t::kSjisPairUtf8, step);
}

std::string EucToUtf8(std::string_view text) {
    return DecodeBytes<PairCode::Euc>(
        text, t::kEucPairUtf8, [](Sink& out, const Byte* in, std::size_t i, std::size_t n) {
            const Byte b = in[i];
            const Byte b2 = i + 1 < n ? in[i + 1] : 0;
            if (InEucCells(b)) {
                if (!InEucCells(b2)) {
                    out.Utf8(kReplacement);
                    return i + 1;
                }
                const char32_t c = Jis0208(b & 0x7F, b2 & 0x7F);
                out.Utf8(c != 0 ? c : kReplacement);
                return i + 2;
            }
            if (b == 0x8E) {
                const bool kana = b2 >= 0xA1 && b2 <= 0xDF;
                out.Utf8(kana ? 0xFF61 + static_cast<char32_t>(b2 - 0xA1) : kReplacement);
                return i + (kana ? 2 : 1);
            }
            if (b == 0x8F) {
                const Byte b3 = i + 2 < n ? in[i + 2] : 0;
                if (!InEucCells(b2) || !InEucCells(b3)) {
                    out.Utf8(kReplacement);
                    return i + 1;
                }
                const char32_t c = Cell(t::kEucX0212, b2 & 0x7F, b3 & 0x7F);
                out.Utf8(c != 0 ? c : kReplacement);
                return i + 3;
            }
            const char32_t c = t::kEucSingle[b];
            out.Utf8(c >= t::kInvalid ? kReplacement : c); // 0xA0 is a lead byte to iconv
            return i + 1;
        });
}

namespace {

// The sets ISO-2022-JP-2 designates to G0, and to G2 for ESC N.
enum class G0 { Ascii, Kana, X0208, X0212, X0213, Gb2312, Ksc5601 };
enum class G2 { None, Latin1, Greek };

// The escape sequence at in[i] (an ESC): its length, and what it designates. A length
// of 0 for one not recognised.
struct Escape {
    std::size_t length;
    std::optional<G0> g0;
    std::optional<G2> g2;
};

Escape ReadEscape(std::string_view rest) {
    struct Known {
        std::string_view bytes;
        std::optional<G0> g0;
        std::optional<G2> g2;
    };
    // The two every Japanese text uses, first. Each escape is compared byte by byte: they
    // are short, and a call to memcmp for each would cost more than the comparing.
    static constexpr Known kKnown[] = {
        {"\x1B(B", G0::Ascii, {}},  {"\x1B$B", G0::X0208, {}},    {"\x1B(J", G0::Ascii, {}},
        {"\x1B(I", G0::Kana, {}},   {"\x1B$@", G0::X0208, {}},    {"\x1B$(B", G0::X0208, {}},
        {"\x1B$(D", G0::X0212, {}}, {"\x1B$(O", G0::X0213, {}},   {"\x1B$(Q", G0::X0213, {}},
        {"\x1B$A", G0::Gb2312, {}}, {"\x1B$(C", G0::Ksc5601, {}}, {"\x1B.A", {}, G2::Latin1},
        {"\x1B.F", {}, G2::Greek},  {"\x1B&@", {}, {}},
    };
    for (const Known& k : kKnown) {
        std::size_t same = 0;
        while (same < k.bytes.size() && same < rest.size() && rest[same] == k.bytes[same])
            ++same;
        if (same == k.bytes.size()) return {k.bytes.size(), k.g0, k.g2};
    }
    return {0, {}, {}};
}

// A two-byte character of a 94 x 94 set, 0 where it names none.
char32_t Double(G0 set, int row, int cell) {
    switch (set) {
    case G0::X0208: return Jis0208(row, cell);
    case G0::X0212: return Cell(t::kEucX0212, row, cell);
    case G0::X0213: {
        // Only the rows JIS X 0213 plane 1 shares with JIS X 0208, where it reads 1-29
        // as an em dash rather than a horizontal bar.
        const bool shared = (row >= 0x21 && row <= 0x28) || (row >= 0x30 && row <= 0x74);
        if (row == 0x21 && cell == 0x3D) return 0x2014;
        return shared ? Jis0208(row, cell) : 0;
    }
    case G0::Gb2312: return Cell(t::kGb2312, row, cell);
    case G0::Ksc5601: return Cell(t::kKsc5601, row, cell);
    default: return 0;
    }
}

} // namespace

std::string JisToUtf8(std::string_view text) {
    const auto* in = reinterpret_cast<const Byte*>(text.data());
    const std::size_t n = text.size();
    Sink out(n * 3 / 2);
    G0 g0 = G0::Ascii;
    G2 g2 = G2::None;
    bool shifted = false; // SO: half-width katakana until SI
    std::size_t i = 0;
    while (i < n) {
#ifdef KANJICODE_AVX512
        if (UseAvx512 && n - i >= 64 && !shifted && (g0 == G0::Ascii || g0 == G0::X0208)) {
            bool x0208 = g0 == G0::X0208;
            const std::size_t from = i;
            out.Write((n - i) / 2 * 3,
                      [&](Byte*& o) { i = JisTextAvx512(t::kEucPairUtf8, in, i, n, x0208, o); });
            g0 = x0208 ? G0::X0208 : G0::Ascii;
            if (i != from) continue;
        }
#endif
        if (g0 == G0::X0208 && !shifted) {
            if (const std::size_t end = out.Pairs<true>(t::kEucPairUtf8, in, i, n); end != i) {
                i = end;
                continue;
            }
        }
        const Byte b = in[i];
        out.Room(3);
        if (b == 0x1B) {
            if (i + 2 < n && in[i + 1] == 'N') { // ESC N: one character of G2
                const Byte c = in[i + 2];
                const bool printable = c >= 0x20 && c <= 0x7F;
                if (printable && g2 == G2::Latin1) {
                    out.Utf8(c | 0x80u);
                } else if (printable && g2 == G2::Greek && t::kGreekHigh[c - 0x20] != 0) {
                    out.Utf8(t::kGreekHigh[c - 0x20]);
                } else {
                    out.Utf8(kReplacement);
                    i += 2; // the byte after ESC N is read again when it names nothing
                    continue;
                }
                i += 3;
                continue;
            }
            // The two escapes of nearly every Japanese text, ahead of the general reader.
            if (n - i >= 3 && (in[i + 1] == '$' || in[i + 1] == '(') && in[i + 2] == 'B') {
                g0 = in[i + 1] == '$' ? G0::X0208 : G0::Ascii;
                i += 3;
                continue;
            }
            const Escape e = ReadEscape(text.substr(i));
            if (e.length == 0) {
                out.Utf8(kReplacement);
                ++i;
                continue;
            }
            if (e.g0) g0 = *e.g0;
            if (e.g2) g2 = *e.g2;
            i += e.length;
            continue;
        }
        if (b == 0x0E || b == 0x0F) {
            shifted = b == 0x0E;
            ++i;
            continue;
        }
        if (b >= 0x80) {
            out.Utf8(kReplacement);
            ++i;
            continue;
        }
        if (g0 == G0::Ascii && !shifted) {
#ifdef __SSE2__
            // 16 bytes stored at once and counted to the first that ends the run, so the
            // short runs between escapes cost no loop.
            for (; n - i >= blocks::kWidth;) {
                const blocks::V v = blocks::Load(in + i);
                const unsigned ends = blocks::Mask(_mm_or_si128(
                    _mm_or_si128(v, blocks::Equal(v, 0x1B)), blocks::InRange(v, 0x0E, 0x0F)));
                out.Room(blocks::kWidth);
                blocks::Store(out.At(), v);
                const std::size_t run = blocks::First(ends);
                out.Advance(run);
                i += run;
                if (run < blocks::kWidth) break;
            }
#endif
            const std::size_t start = i;
            while (i < n && in[i] < 0x80 && in[i] != 0x1B && in[i] != 0x0E && in[i] != 0x0F)
                ++i;
            out.Put(text.substr(start, i - start));
            continue;
        }
        if (b < 0x21) {
            out.Put(b);
            ++i;
            continue;
        }
        if (shifted || g0 == G0::Kana) {
            out.Utf8(b <= 0x5F ? 0xFF61 + static_cast<char32_t>(b - 0x21) : kReplacement);
            ++i;
            continue;
        }
        const Byte b2 = i + 1 < n ? in[i + 1] : 0;
        if (b == 0x7F || !InCells(b2)) {
            out.Utf8(kReplacement);
            ++i;
            continue;
        }
        const char32_t c = Double(g0, b, b2);
        out.Utf8(c != 0 ? c : kReplacement);
        i += 2;
    }
    return out.Take();
}

std::string ToUtf8(std::string_view text, int code) {
    switch (code) {
    case jcJis:
    case jcJisOld: return JisToUtf8(text);
    case jcEuc: return EucToUtf8(text);
    case jcSjis: return SjisToUtf8(text);
    case jcUtf8: return RepairUtf8(std::string(text)).text;
    case jcUtf16Le: return Utf16LeToUtf8(text);
    case jcUtf16Be: return Utf16BeToUtf8(text);
    case jcSjis2004: return Sjis2004ToUtf8(text);
    case jcEuc2004: return Euc2004ToUtf8(text);
    case jcJis2004: return Jis2004ToUtf8(text);
    default: return std::string(text);
    }
}

// ---- Encoders

namespace {

// The code of a character in a target's table: 0 for none, then as unicode_tables.h.
std::uint16_t Lookup(const std::uint8_t* index, const std::uint16_t (*pages)[256], char32_t c) {
    if (c > 0xFFFF) return 0;
    return pages[index[c >> 8]][c & 0xFF];
}

// Shift_JIS or EUC-JP bytes of one character, from a table value; returns the count.
std::size_t PutCode(std::uint16_t v, Byte* p) {
    if (v < 0x100) {
        p[0] = static_cast<Byte>(v);
        return 1;
    }
    if (v < 0x8000) {
        p[0] = 0x8F;
        p[1] = static_cast<Byte>((v >> 8) | 0x80);
        p[2] = static_cast<Byte>(v | 0x80);
        return 3;
    }
    p[0] = static_cast<Byte>(v >> 8);
    p[1] = static_cast<Byte>(v);
    return 2;
}

std::uint16_t SjisCode(char32_t c) {
    if (c >= 0x3041 && c <= 0x3093) return static_cast<std::uint16_t>(0x829F + (c - 0x3041));
    if (c >= 0x30A1 && c <= 0x30F6) {
        const auto k = static_cast<std::uint16_t>(c - 0x30A1);
        return static_cast<std::uint16_t>(0x8340 + k + (k >= 0x3F));
    }
    if (c >= 0xFF61 && c <= 0xFF9F) return static_cast<std::uint16_t>(0xA1 + (c - 0xFF61));
    return Lookup(t::kSjisPageIndex, t::kSjisPages, c);
}

std::uint16_t EucCode(char32_t c) {
    if (c >= 0x3041 && c <= 0x3093) return static_cast<std::uint16_t>(0xA4A1 + (c - 0x3041));
    if (c >= 0x30A1 && c <= 0x30F6) return static_cast<std::uint16_t>(0xA5A1 + (c - 0x30A1));
    if (c >= 0xFF61 && c <= 0xFF9F) return static_cast<std::uint16_t>(0x8EA1 + (c - 0xFF61));
    return Lookup(t::kEucPageIndex, t::kEucPages, c);
}

// EUC-JP as browsers write it: the kana by arithmetic as EucCode, the rest from its table.
std::uint16_t EucWebCode(char32_t c) {
    if (c >= 0x3041 && c <= 0x3093) return static_cast<std::uint16_t>(0xA4A1 + (c - 0x3041));
    if (c >= 0x30A1 && c <= 0x30F6) return static_cast<std::uint16_t>(0xA5A1 + (c - 0x30A1));
    if (c >= 0xFF61 && c <= 0xFF9F) return static_cast<std::uint16_t>(0x8EA1 + (c - 0xFF61));
    return Lookup(t::kEucWebPageIndex, t::kEucWebPages, c);
}

// "&#x1F600;"
void PutReference(Sink& out, char32_t c) {
    char text[16];
    int len = 0;
    text[len++] = '&';
    text[len++] = '#';
    text[len++] = 'x';
    int shift = 20;
    while (shift > 0 && ((c >> shift) & 0xF) == 0)
        shift -= 4;
    for (; shift >= 0; shift -= 4)
        text[len++] = "0123456789ABCDEF"[(c >> shift) & 0xF];
    text[len++] = ';';
    out.Put(std::string_view(text, static_cast<std::size_t>(len)));
}

// Encodes the run at in[i] of three-byte UTF-8 sequences whose characters have two-byte
// codes in the target (kSjisUtf8* or kEucUtf8*), the bulk of Japanese text: one lookup
// keyed by the bytes themselves, which also turns away overlong forms and surrogates.
// Returns where it stopped, where the caller's character-at-a-time path decides.
// sevenBit writes the JIS X 0208 cells of eucJP-ms as ISO-2022-JP, without the top
// bits, and leaves the SS2 kana to that path.
template <bool sevenBit>
std::size_t TwoByteRun(const std::uint16_t* index, const std::uint16_t (*blocks)[64], Sink& out,
                       const Byte* in, std::size_t i, std::size_t n) {
    out.Room((n - i) / 3 * 2);
    Byte* o = out.At();
    // Four bytes read at once, so the last character goes the other way.
    const std::size_t end = n < 3 ? 0 : n - 3;
    while (i < end) {
        std::uint32_t w;
        std::memcpy(&w, in + i, sizeof w);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
        if ((w & 0xC0C0F0) != 0x8080E0) break; // a lead of three bytes and two continuations
        std::uint16_t v = blocks[index[w & 0x3F0F]][(w >> 16) & 0x3F];
        if (v == 0 || (sevenBit && (v & 0xFF) == 0x8E)) break;
        if constexpr (sevenBit) v &= 0x7F7F;
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap16(v);
        std::memcpy(o, &v, sizeof v);
        o += 2;
        i += 3;
    }
    out.Advance(static_cast<std::size_t>(o - out.At()));
    return i;
}

// The loop every encoder shares: ASCII runs copied, runs of two-byte codes by
// TwoByteRun where run says the target is ready for them (it returns where it stopped),
// each other character decoded and handed to put, which returns false where the target
// cannot hold it. ascii is called before an ASCII run or reference is written (to switch
// a stateful target back).
// blocks, where the target has no shifts, takes ASCII and two-byte runs together by
// AsciiAndRuns (it returns where it stopped), before each of those steps.
template <class BlocksFn, class RunFn, class PutFn, class AsciiFn>
Encoded Encode(std::string_view text, Unmappable fate, BlocksFn blocks, RunFn run, PutFn put,
               AsciiFn ascii) {
    const auto* in = reinterpret_cast<const Byte*>(text.data());
    const std::size_t n = text.size();
    Sink out(n);
    Encoded result;
    std::size_t i = 0;
    while (i < n) {
        i = blocks(out, in, i, n);
        if (i == n) break;
        if (in[i] < 0x80) {
            ascii(out);
            i = out.CopyAscii(in, i, n);
            continue;
        }
        if (const std::size_t end = run(out, in, i, n); end != i) {
            i = end;
            continue;
        }
        std::size_t skip;
        const Decoded d = DecodeUtf8(in, i, n, skip);
        const char32_t c = d.length == 0 ? kReplacement : d.c;
        out.Room(16);
        if (d.length != 0 && put(out, c, in, i + d.length, n, skip)) {
            i += skip;
            continue;
        }
        if (!result.unmappableAt) {
            result.unmappableAt = i;
            result.unmappable = c;
        }
        if (fate == Unmappable::Fail) break;
        ascii(out);
        PutReference(out, c);
        i += skip;
    }
    ascii(out);
    result.text = out.Take();
    return result;
}

// The signature of put: out, the character, the input, where the byte after the
// character is, the input's length, and the bytes to step over (which put may raise to
// take a following character with it).
template <class Code> bool PutTableCode(Sink& out, char32_t c, Code code) {
    const std::uint16_t v = code(c);
    if (v == 0) return false;
    out.Advance(PutCode(v, out.At()));
    return true;
}

void NoShift(Sink&) {}

// AsciiAndRuns with TwoByteRun's runs, for the targets without shifts; with AVX-512,
// first the same text by the code point table bmp.
template <const std::uint16_t* index, const std::uint16_t (*codes)[64], const std::uint16_t* bmp>
std::size_t EncodeBlocks(Sink& out, const Byte* in, std::size_t i, std::size_t n) {
#ifdef KANJICODE_AVX512
    if (UseAvx512 && n - i >= 64)
        out.Write(n - i, [&](Byte*& o) { i = TwoByteTextAvx512(bmp, in, i, n, o); });
#endif
    // At most 1 byte for 1, 2 for 3.
    return AsciiAndRuns(out, in, i, n, n - i, [in, n](Byte*& o, std::size_t k) {
        // The code of the three-byte character at in[k] (read as four bytes), 0 where
        // there is none there.
        auto code = [](std::uint32_t w) -> std::uint16_t {
            const std::uint16_t v = codes[index[w & 0x3F0F]][(w >> 16) & 0x3F];
            return (w & 0xC0C0F0) == 0x8080E0 ? v : 0; // a lead of three, two continuations
        };
        // Two characters a step from one load while both have codes, then one.
        for (; n - k >= kBlockReach; k += 6) {
            std::uint64_t w;
            std::memcpy(&w, in + k, sizeof w);
            const std::uint16_t first = code(static_cast<std::uint32_t>(w)),
                                second = code(static_cast<std::uint32_t>(w >> 24));
            std::memcpy(o, &first, sizeof first);
            if (first == 0 || second == 0) {
                o += first != 0 ? 2 : 0;
                return k + (first != 0 ? 3 : 0);
            }
            std::memcpy(o + 2, &second, sizeof second);
            o += 4;
        }
        return k;
    });
}

std::size_t NoBlocks(Sink&, const Byte*, std::size_t i, std::size_t) {
    return i;
}

} // namespace

namespace {

// Shift_JIS and EUC-JP take the same path through their own tables.
template <const auto& index, const auto& blocks, const auto& bmp, std::uint16_t (*code)(char32_t)>
Encoded EncodeTwoByteCode(std::string_view text, Unmappable fate) {
    return Encode(
        text, fate, EncodeBlocks<index, blocks, bmp>,
        [](Sink& out, const Byte* in, std::size_t i, std::size_t n) {
            return TwoByteRun<false>(index, blocks, out, in, i, n);
        },
        [](Sink& out, char32_t c, const Byte*, std::size_t, std::size_t, std::size_t&) {
            return PutTableCode(out, c, code);
        },
        NoShift);
}

} // namespace

Encoded Utf8ToSjis(std::string_view text, Unmappable fate) {
    return EncodeTwoByteCode<t::kSjisUtf8Index, t::kSjisUtf8Blocks, t::kSjisBmpCodes, SjisCode>(
        text, fate);
}

Encoded Utf8ToEuc(std::string_view text, Unmappable fate) {
    return EncodeTwoByteCode<t::kEucUtf8Index, t::kEucUtf8Blocks, t::kEucBmpCodes, EucCode>(text,
                                                                                            fate);
}

Encoded Utf8ToEucWeb(std::string_view text, Unmappable fate) {
    return EncodeTwoByteCode<t::kEucWebUtf8Index, t::kEucWebUtf8Blocks, t::kEucWebBmpCodes,
                             EucWebCode>(text, fate);
}

Encoded Utf8ToJis(std::string_view text, Unmappable fate) {
    enum class Mode { Ascii, X0208, X0212 } mode = Mode::Ascii;
    auto shiftTo = [&mode](Sink& out, Mode to) {
        if (mode == to) return;
        mode = to;
        out.Put(to == Mode::Ascii ? "\x1B(B" : to == Mode::X0208 ? "\x1B$B" : "\x1B$(D");
    };
    auto put = [&](Sink& out, char32_t c, const Byte* in, std::size_t next, std::size_t n,
                   std::size_t& skip) {
        const std::uint16_t v = EucCode(c);
        if (v == 0 || (v >= 0x80 && v < 0x100)) return false; // none, or an 8-bit byte
        if (v < 0x80) {
            shiftTo(out, Mode::Ascii);
            out.Put(static_cast<Byte>(v));
        } else if (v < 0x8000) {
            shiftTo(out, Mode::X0212);
            out.Put(static_cast<Byte>(v >> 8));
            out.Put(static_cast<Byte>(v & 0x7F));
        } else if ((v >> 8) == 0x8E) {
            // Half-width katakana, in the Shift_JIS byte SjisKanaToJis folds, with the
            // sound mark after it.
            Byte kana[2] = {static_cast<Byte>(v), 0};
            std::size_t markSkip = 0;
            if (next + 2 < n && in[next] == 0xEF && in[next + 1] == 0xBE &&
                (in[next + 2] == 0x9E || in[next + 2] == 0x9F)) {
                kana[1] = static_cast<Byte>(in[next + 2] + 0x40); // U+FF9E/F -> 0xDE/F
                markSkip = 3;
            }
            std::size_t pos = 0;
            const BytePair jis = SjisKanaToJis(
                std::string_view(reinterpret_cast<const char*>(kana), markSkip ? 2 : 1), pos);
            if (pos == 2) skip += markSkip;
            shiftTo(out, Mode::X0208);
            out.Put(jis.first);
            out.Put(jis.second);
        } else {
            shiftTo(out, Mode::X0208);
            out.Put(static_cast<Byte>((v >> 8) & 0x7F));
            out.Put(static_cast<Byte>(v & 0x7F));
        }
        return true;
    };
    // Two-byte codes go on without an escape only once one has shifted to JIS X 0208.
    auto run = [&mode](Sink& out, const Byte* in, std::size_t i, std::size_t n) {
        return mode == Mode::X0208
                   ? TwoByteRun<true>(t::kEucUtf8Index, t::kEucUtf8Blocks, out, in, i, n)
                   : i;
    };
    return Encode(text, fate, NoBlocks, run, put, [&](Sink& out) { shiftTo(out, Mode::Ascii); });
}

Encoded FromUtf8(std::string_view text, int target, Unmappable fate) {
    switch (target) {
    case jcJis: return Utf8ToJis(text, fate);
    case jcEuc: return Utf8ToEuc(text, fate);
    case jcSjis: return Utf8ToSjis(text, fate);
    case jcEucWeb: return Utf8ToEucWeb(text, fate);
    case jcUtf16Le: return Utf8ToUtf16Le(text, fate);
    case jcUtf16Be: return Utf8ToUtf16Be(text, fate);
    case jcSjis2004: return Utf8ToSjis2004(text, fate);
    case jcEuc2004: return Utf8ToEuc2004(text, fate);
    case jcJis2004: return Utf8ToJis2004(text, fate);
    default: return {std::string(text), {}, 0};
    }
}

// ---- The charset of a page

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

bool EqualsLower(std::string_view s, std::string_view lower) {
    return s.size() == lower.size() && std::equal(s.begin(), s.end(), lower.begin(),
                                                  [](char a, char b) { return Lower(a) == b; });
}

// The value of the charset parameter of a Content-Type value, empty where it has none.
std::string_view HeaderCharset(std::string_view value) {
    std::size_t semicolon = value.find(';');
    while (semicolon != std::string_view::npos) {
        value.remove_prefix(semicolon + 1);
        semicolon = value.find(';');
        const std::string_view param = value.substr(0, semicolon);
        const std::size_t equals = param.find('=');
        if (equals == std::string_view::npos ||
            !EqualsLower(Trim(param.substr(0, equals)), "charset"))
            continue;
        std::string_view v = Trim(param.substr(equals + 1));
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        return v;
    }
    return {};
}

// The label after "charset=" in a meta content attribute (lowercased already), empty
// where there is none.
std::string_view ContentCharset(std::string_view s) {
    std::size_t pos = 0;
    for (;;) {
        pos = s.find("charset", pos);
        if (pos == std::string_view::npos) return {};
        pos += 7;
        while (pos < s.size() && IsSpace(s[pos]))
            ++pos;
        if (pos >= s.size() || s[pos] != '=') continue;
        ++pos;
        while (pos < s.size() && IsSpace(s[pos]))
            ++pos;
        if (pos >= s.size()) return {};
        if (s[pos] == '"' || s[pos] == '\'') {
            const std::size_t close = s.find(s[pos], pos + 1);
            if (close == std::string_view::npos) return {};
            return s.substr(pos + 1, close - pos - 1);
        }
        std::size_t end = pos;
        while (end < s.size() && !IsSpace(s[end]) && s[end] != ';')
            ++end;
        return s.substr(pos, end - pos);
    }
}

// The prescan of the first bytes of an HTML page for a declared encoding, as browsers
// do it: comments and other tags are stepped over, and a meta element counts with a
// charset attribute, or with http-equiv="content-type" and a content naming a charset.
class Prescan {
public:
    explicit Prescan(std::string_view text) : s_(text.substr(0, 1024)) {}

    // The first recognised declaration's code, -1 where there is none.
    int Find() {
        while (pos_ < s_.size()) {
            if (Next("<!--")) {
                const std::size_t end = s_.find("-->", pos_ + 2);
                if (end == std::string_view::npos) return -1;
                pos_ = end + 3;
                continue;
            }
            if (NextLower("<meta") && pos_ + 5 < s_.size() &&
                (IsSpace(s_[pos_ + 5]) || s_[pos_ + 5] == '/')) {
                pos_ += 6;
                if (const int code = Meta(); code >= 0) return code;
                continue;
            }
            const bool close = Next("</");
            const std::size_t letter = pos_ + (close ? 2 : 1);
            if (s_[pos_] == '<' && letter < s_.size() && IsLetter(s_[letter])) {
                pos_ = letter;
                while (pos_ < s_.size() && !IsSpace(s_[pos_]) && s_[pos_] != '>')
                    ++pos_;
                while (Attribute()) {
                }
                continue;
            }
            if (Next("<!") || Next("</") || Next("<?")) {
                const std::size_t end = s_.find('>', pos_);
                if (end == std::string_view::npos) return -1;
                pos_ = end + 1;
                continue;
            }
            ++pos_;
        }
        return -1;
    }

private:
    static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    bool Next(std::string_view what) const { return s_.substr(pos_).starts_with(what); }
    bool NextLower(std::string_view what) const {
        return EqualsLower(s_.substr(pos_, what.size()), what);
    }

    // The attributes of one meta element; the code it declares, or -1.
    int Meta() {
        bool gotPragma = false;
        std::optional<bool> needPragma;
        int code = -1;
        bool charsetSeen = false, contentSeen = false, httpEquivSeen = false;
        while (Attribute()) {
            if (name_ == "http-equiv" && !httpEquivSeen) {
                httpEquivSeen = true;
                gotPragma = value_ == "content-type";
            } else if (name_ == "content" && !contentSeen) {
                contentSeen = true;
                if (!charsetSeen && code < 0) {
                    const std::string_view label = ContentCharset(value_);
                    if (!label.empty()) {
                        code = CharsetFromLabel(label);
                        needPragma = true;
                    }
                }
            } else if (name_ == "charset" && !charsetSeen) {
                charsetSeen = true;
                code = CharsetFromLabel(value_);
                needPragma = false;
            }
        }
        if (!needPragma || (*needPragma && !gotPragma)) return -1;
        return code;
    }

    // Reads one attribute into name_ and value_ (both lowercased); false where the tag
    // ends (pos_ then on its '>') or the text does.
    bool Attribute() {
        name_.clear();
        value_.clear();
        while (pos_ < s_.size() && (IsSpace(s_[pos_]) || s_[pos_] == '/'))
            ++pos_;
        if (pos_ >= s_.size() || s_[pos_] == '>') return false;
        for (;; ++pos_) {
            if (pos_ >= s_.size()) return false;
            const char c = s_[pos_];
            if (c == '=' && !name_.empty()) {
                ++pos_;
                break;
            }
            if (IsSpace(c)) {
                while (pos_ < s_.size() && IsSpace(s_[pos_]))
                    ++pos_;
                if (pos_ >= s_.size() || s_[pos_] != '=') return true;
                ++pos_;
                break;
            }
            if (c == '/' || c == '>') return true;
            name_ += Lower(c);
        }
        while (pos_ < s_.size() && IsSpace(s_[pos_]))
            ++pos_;
        if (pos_ >= s_.size()) return false;
        const char quote = s_[pos_];
        if (quote == '"' || quote == '\'') {
            for (++pos_; pos_ < s_.size(); ++pos_) {
                if (s_[pos_] == quote) {
                    ++pos_;
                    return true;
                }
                value_ += Lower(s_[pos_]);
            }
            return false;
        }
        if (quote == '>') return true;
        for (; pos_ < s_.size(); ++pos_) {
            if (IsSpace(s_[pos_]) || s_[pos_] == '>') return true;
            value_ += Lower(s_[pos_]);
        }
        return false;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    std::string name_, value_;
};

// Whether a page of this Content-Type is HTML, whose <meta> may name its charset: a
// text/plain page that shows a <meta> means its text.
bool IsHtml(std::string_view contentType) {
    const std::string_view type = Trim(contentType.substr(0, contentType.find(';')));
    return type.empty() || EqualsLower(type, "text/html") ||
           EqualsLower(type, "application/xhtml+xml");
}

// What a legacy label decides beside the guess (see DecidePageCharset).
PageCharset Labelled(int label, std::string_view body, CharsetSource source) {
    if (label == jcUtf8) return {jcUtf8, source, FindInvalidUtf8(body)};
    if (label == jcUtf16Le || label == jcUtf16Be) return {label, source};
    // A stale label over a body saved again in UTF-8: no legacy text is valid UTF-8 by
    // chance beyond a few bytes.
    if (LooksUtf8(body)) return {jcUtf8, CharsetSource::Detected};
    const int guess = GuessKanjiCode(body);
    // A JIS X 0213 label stands beside the guess as the code it extends.
    const int base = label == jcSjis2004  ? jcSjis
                     : label == jcEuc2004 ? jcEuc
                     : label == jcJis2004 ? jcJis
                                          : label;
    const bool open = guess == jcAscii || (guess == jcEucOrSjis && base != jcJis);
    const bool agrees = guess == base || (base == jcJis && guess == jcJisOld);
    if (open || (agrees && base != label)) return {label, source};
    return {guess, agrees ? source : CharsetSource::Guess};
}

} // namespace

int CharsetFromLabel(std::string_view label) {
    struct Name {
        std::string_view label;
        int code;
    };
    static constexpr Name kNames[] = {
        {"utf-8", jcUtf8},
        {"utf8", jcUtf8},
        {"unicode-1-1-utf-8", jcUtf8},
        {"unicode11utf8", jcUtf8},
        {"unicode20utf8", jcUtf8},
        {"x-unicode20utf8", jcUtf8},
        {"shift_jis", jcSjis},
        {"shift-jis", jcSjis},
        {"sjis", jcSjis},
        {"ms_kanji", jcSjis},
        {"ms932", jcSjis},
        {"csshiftjis", jcSjis},
        {"windows-31j", jcSjis},
        {"cp932", jcSjis},
        {"x-sjis", jcSjis},
        {"euc-jp", jcEuc},
        {"x-euc-jp", jcEuc},
        {"cseucpkdfmtjapanese", jcEuc},
        {"eucjp-ms", jcEuc},
        {"euc-jp-ms", jcEuc},
        {"iso-2022-jp", jcJis},
        {"csiso2022jp", jcJis},
        {"iso-2022-jp-1", jcJis},
        {"iso-2022-jp-2", jcJis},
        {"iso-2022-jp-3", jcJis},
        {"utf-16", jcUtf16Le},
        {"utf-16le", jcUtf16Le},
        {"unicode", jcUtf16Le},
        {"ucs-2", jcUtf16Le},
        {"csunicode", jcUtf16Le},
        {"iso-10646-ucs-2", jcUtf16Le},
        {"unicodefeff", jcUtf16Le},
        {"utf-16be", jcUtf16Be},
        {"unicodefffe", jcUtf16Be},
        {"shift_jis-2004", jcSjis2004},
        {"shift_jisx0213", jcSjis2004},
        {"euc-jis-2004", jcEuc2004},
        {"euc-jisx0213", jcEuc2004},
        {"iso-2022-jp-2004", jcJis2004},
    };
    const std::string_view trimmed = Trim(label);
    for (const Name& n : kNames)
        if (EqualsLower(trimmed, n.label)) return n.code;
    return -1;
}

int CodeFromName(std::string_view name) {
    static constexpr std::pair<std::string_view, int> kCodes[] = {
        {"sjis", jcSjis},
        {"euc", jcEuc},
        {"jis", jcJis},
        {"utf8", jcUtf8},
        {"utf16le", jcUtf16Le},
        {"utf16be", jcUtf16Be},
        {"utf16", jcUtf16Le},
        {"euc-web", jcEucWeb},
        {"sjis2004", jcSjis2004},
        {"euc2004", jcEuc2004},
        {"jis2004", jcJis2004},
        {"shift_jis-2004", jcSjis2004},
        {"euc-jis-2004", jcEuc2004},
        {"iso-2022-jp-2004", jcJis2004},
    };
    for (const auto& [n, code] : kCodes)
        if (name == n) return code;
    return -1;
}

PageCharset DecidePageCharset(std::string_view body, std::string_view contentType) {
    if (body.starts_with("\xEF\xBB\xBF"))
        return {jcUtf8, CharsetSource::Bom, FindInvalidUtf8(body)};
    if (body.starts_with("\xFF\xFE")) return {jcUtf16Le, CharsetSource::Bom};
    if (body.starts_with("\xFE\xFF")) return {jcUtf16Be, CharsetSource::Bom};
    if (const int code = CharsetFromLabel(HeaderCharset(contentType)); code >= 0)
        return Labelled(code, body, CharsetSource::Header);
    // A meta that says UTF-16 is read in an ASCII-compatible page, so it cannot be true:
    // the page is UTF-8, as a browser takes it.
    if (int code = IsHtml(contentType) ? Prescan(body).Find() : -1; code >= 0) {
        if (code == jcUtf16Le || code == jcUtf16Be) code = jcUtf8;
        return Labelled(code, body, CharsetSource::Meta);
    }
    return DecideTextCharset(body);
}

PageCharset DecideTextCharset(std::string_view text) {
    const Utf8Validity utf8 = CheckUtf8(text);
    if (utf8.valid && utf8.multibyte) return {jcUtf8, CharsetSource::Detected};
    const int guess = GuessKanjiCode(text);
    // Binary too: a byte such as 0xFF makes the guess binary.
    const bool legacy =
        guess == jcEuc || guess == jcSjis || guess == jcEucOrSjis || guess == jcBinary;
    if (!utf8.valid && legacy) {
        const InvalidUtf8 invalid = FindInvalidUtf8(text);
        const auto characters = static_cast<std::size_t>(
            std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
        if (invalid.count * 1000 <= characters && ScoreReading(text, jcEuc) <= 0 &&
            ScoreReading(text, jcSjis) <= 0)
            return {jcUtf8, CharsetSource::Detected, invalid};
    }
    if (guess == jcEucOrSjis)
        if (const int code = BreakTie(text); code != jcEucOrSjis)
            return {code, CharsetSource::Scored};
    return {guess, CharsetSource::Guess};
}

std::string_view CharsetName(int code) {
    static constexpr std::array<std::string_view, 14> kNames = {
        "US-ASCII",  "binary",         "ISO-2022-JP",  "ISO-2022-JP",     "EUC-JP",
        "Shift_JIS", "undecided",      "UTF-8",        "UTF-16LE",        "UTF-16BE",
        "EUC-JP",    "Shift_JIS-2004", "EUC-JIS-2004", "ISO-2022-JP-2004"};
    return code >= 0 && code < static_cast<int>(kNames.size())
               ? kNames[static_cast<std::size_t>(code)]
               : "unknown";
}

std::string_view CharsetSourceName(CharsetSource source) {
    switch (source) {
    case CharsetSource::Bom: return "bom";
    case CharsetSource::Header: return "header";
    case CharsetSource::Meta: return "meta";
    case CharsetSource::Detected: return "detected";
    case CharsetSource::Guess: return "guess";
    case CharsetSource::Scored: return "scored";
    }
    return "unknown";
}

} // namespace kanjicode
