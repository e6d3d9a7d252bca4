// The converters' output, for the kanji code unit and the Unicode layer alike: one buffer,
// its capacity reserved once for the most (or, where that is not known, the most likely)
// the converter writes, written through a cursor. Capacity never touched costs nothing;
// the string's size is extended a cache-sized step ahead of the cursor, so each byte is
// cleared once, in cache, just before it is written, and nothing is copied. Converters
// whose output can outgrow the input ask for Room before each step; a step may write
// kSlack bytes past the room it asked for, as a block store does past the bytes it counts.
//
// Made over a text, it writes the output over that text as it is read, for converters
// whose every step writes no more bytes than it reads. The bytes go through a small
// staging block first, since the fast paths may write ahead of what they take, and are
// copied down when it fills: by then what they cover has been read. Private to the unit.
#pragma once

#include "base/hugepages.h"
#include "encoding/kanjicode.h"
#include "encoding/kanjicode_blocks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kanjicode {

class OutputBuffer {
public:
    using Byte = blocks::Byte;

    // How far any step may write past the room it asked for.
    static constexpr std::size_t kSlack = 64;

    // bound: the most the converter writes; estimate: where to start should the
    // system refuse to reserve that much, from which the buffer grows as needed.
    OutputBuffer(std::size_t bound, std::size_t estimate) {
        try {
            s_.reserve(bound + kSlack);
        } catch (const std::bad_alloc&) {
            s_.reserve(estimate + kSlack);
        } catch (const std::length_error&) {
            s_.reserve(estimate + kSlack);
        }
        base::AdviseHugePages(s_.data(), s_.capacity());
        Reset(Base(), Base());
    }
    explicit OutputBuffer(std::size_t bound) : OutputBuffer(bound, bound) {}
    explicit OutputBuffer(std::string&& over) : s_(std::move(over)), stage_(new Byte[kStage]) {
        Reset(stage_.get(), stage_.get() + kStage);
    }
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    // The text written over, to be read as it is written.
    std::string_view Over() const { return s_; }

    void Room(std::size_t n) {
        if (static_cast<std::size_t>(end_ - cur_) < n + kSlack) Extend(n + kSlack);
    }
    Byte* At() { return cur_; }
    void Advance(std::size_t n) { cur_ += n; }

    void Put(Byte b) { *cur_++ = b; }
    void Put(BytePair pair) {
        cur_[0] = pair.first;
        cur_[1] = pair.second;
        cur_ += 2;
    }
    void Put(Byte a, Byte b, Byte c) {
        cur_[0] = a;
        cur_[1] = b;
        cur_[2] = c;
        cur_ += 3;
    }
    void Put(std::string_view s) {
        Room(s.size());
        std::memcpy(cur_, s.data(), s.size());
        cur_ += s.size();
    }
    // A BMP character as UTF-8; the caller has made room for three bytes.
    void PutUtf8(char32_t c) {
        Byte* p = cur_;
        if (c < 0x80) {
            p[0] = static_cast<Byte>(c);
            cur_ += 1;
        } else if (c < 0x800) {
            p[0] = static_cast<Byte>(0xC0 | (c >> 6));
            p[1] = static_cast<Byte>(0x80 | (c & 0x3F));
            cur_ += 2;
        } else {
            p[0] = static_cast<Byte>(0xE0 | (c >> 12));
            p[1] = static_cast<Byte>(0x80 | ((c >> 6) & 0x3F));
            p[2] = static_cast<Byte>(0x80 | (c & 0x3F));
            cur_ += 3;
        }
    }
    // Copies the run of ASCII bytes at in[i], 16 at a time; returns where it stopped.
    std::size_t CopyAscii(const Byte* in, std::size_t i, std::size_t n) {
        Room(n - i);
        Byte* o = cur_;
        const std::size_t start = i;
        i += blocks::SevenBitRun(in + i, o, n - i);
        while (i < n && in[i] < 0x80) {
            o[i - start] = in[i];
            ++i;
        }
        cur_ += i - start;
        return i;
    }
    // Hands the cursor to write(o), which moves o by at most room bytes. A copy, not the
    // member: a byte stored through the member could be the member, to the compiler, which
    // would then reload it after every store.
    template <class Fill> void Write(std::size_t room, Fill write) {
        Room(room);
        Byte* o = cur_;
        write(o);
        cur_ = o;
    }

    // Runs one of the fast paths at in[i], moving both cursors past what it took;
    // false when it took nothing. A run writes no more bytes than it reads.
    template <class Run> bool Take(Run run, const Byte* in, std::size_t& i, std::size_t n) {
        const std::size_t window = Window(n - i); // may move the cursor
        const std::size_t taken = run(in + i, cur_, window);
        cur_ += taken;
        i += taken;
        return taken != 0;
    }
    // The same for the JIS run, which drops the escapes and so moves the cursors apart.
    template <class Run>
    void TakeText(Run run, const Byte* in, std::size_t& i, std::size_t n, bool& kanji) {
        i += run(in + i, Window(n - i), cur_, kanji);
    }
    std::string Finish() && {
        if (stage_ != nullptr) Flush();
        s_.resize(done_ + Staged());
        return std::move(s_);
    }

private:
    // The staging block, the least room a fast path is given, and the step by which
    // the size runs ahead of the cursor.
    static constexpr std::size_t kStage = std::size_t{64} << 10;
    static constexpr std::size_t kLeastRun = std::size_t{4} << 10;
    static constexpr std::size_t kSizeAhead = std::size_t{64} << 10;

    Byte* Base() { return reinterpret_cast<Byte*>(s_.data()); }
    std::size_t Staged() { return static_cast<std::size_t>(cur_ - begin_); }
    void Reset(Byte* begin, Byte* end) {
        begin_ = cur_ = begin;
        end_ = end;
    }
    // How much of the rest of the input a fast path may take: what fits. Runs stop
    // on a character boundary wherever the input they are given ends.
    std::size_t Window(std::size_t rest) {
        const std::size_t room = static_cast<std::size_t>(end_ - cur_);
        if (room >= rest) return rest;
        if (room < kLeastRun) {
            if (stage_ != nullptr)
                Flush();
            else
                Extend(std::min(rest, kLeastRun));
        }
        return std::min(rest, static_cast<std::size_t>(end_ - cur_));
    }
    // At least n bytes of room after the cursor, a step more where the capacity has it.
    // Out of line, so that the test of Room costs the runs next to nothing.
    [[gnu::noinline]] void Extend(std::size_t n) {
        if (stage_ != nullptr) { // n is one step: always fits an empty block
            Flush();
            return;
        }
        const std::size_t used = Staged();
        if (s_.capacity() - used < n) // only where the bound fell short
            s_.reserve(std::max(s_.capacity() * 2, used + n + kSizeAhead));
        s_.resize(std::min(s_.capacity(), used + std::max(n, kSizeAhead)));
        Reset(Base(), Base() + s_.size());
        cur_ += used;
    }
    void Flush() {
        std::copy(begin_, cur_, Base() + done_);
        done_ += Staged();
        cur_ = begin_;
    }

    std::string s_;
    std::unique_ptr<Byte[]> stage_;
    std::size_t done_ = 0; // bytes already copied down from the staging block
    Byte* begin_ = nullptr;
    Byte* cur_ = nullptr;
    Byte* end_ = nullptr;
};

} // namespace kanjicode
