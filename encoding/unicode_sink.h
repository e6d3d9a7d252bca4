// The buffer the Unicode layer's converters write to, and the step that decodes a run of
// table pairs into it. Private to the unit.
#pragma once

#include "encoding/kanjicode_blocks.h"
#include "platform/hugepages.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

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

} // namespace kanjicode::detail
