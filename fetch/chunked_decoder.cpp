/*
 * A byte-by-byte state machine strips the chunked coding. Size reads hex digits, then Extension or
 * SizeLf runs to the line end, and Data returns the chunk's bytes as a view. DataCr and DataLf
 * then require a line end, and a zero size leads to Trailer, which is skipped until an empty line
 * reaches Done. The state carries across calls, so a piece may end anywhere, even in the middle of
 * a number.
 */
#include "fetch/chunked_decoder.h"

#include <algorithm>

namespace Torvane {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The trailer is read and dropped; a header block's limit holds for it too.
constexpr std::size_t kMostTrailer = std::size_t{1} << 20;

} // namespace

std::string_view ChunkedDecoder::Next(std::string_view piece, std::size_t& used) {
    used = 0;
    while (used < piece.size()) {
        const char c = piece[used];
        switch (state_) {
        case State::Size: {
            const int value = HexValue(c);
            if (value >= 0) {
                // 16 hex digits hold any 64-bit size; more is no size a body can have.
                if (digits_ == 0 && size_ == 0 && value == 0) {
                    // Leading zeros are allowed and change nothing.
                } else if (++digits_ > 15) {
                    throw EChunkedBody("a chunk size of the chunked body is too large");
                }
                size_ = size_ * 16 + static_cast<std::uint64_t>(value);
                if (++line_ > kMostLine) throw EChunkedBody("a chunk size line is too long");
                ++used;
                continue;
            }
            // line_ counts every digit, leading zeros included. So "0\r\n" passes, while a line
            // starting with ';' or CR has no size.
            if (line_ == 0) throw EChunkedBody("a chunk of the chunked body has no size");
            if (c == ';' || c == ' ' || c == '\t') {
                state_ = State::Extension;
            } else if (c == '\r') {
                state_ = State::SizeLf;
            } else if (c == '\n') {
                // A bare LF also ends the size line.
                state_ = size_ == 0 ? State::Trailer : State::Data;
                line_ = 0;
            } else {
                throw EChunkedBody("a chunk size of the chunked body is not a hex number");
            }
            ++used;
            continue;
        }
        case State::Extension:
            // Extensions are for whoever knows them: read up to the line end and dropped.
            if (++line_ > kMostLine) throw EChunkedBody("a chunk size line is too long");
            if (c == '\n') {
                state_ = size_ == 0 ? State::Trailer : State::Data;
                line_ = 0;
            }
            ++used;
            continue;
        case State::SizeLf:
            if (c != '\n')
                throw EChunkedBody("a chunk size line of the chunked body has a bare CR");
            state_ = size_ == 0 ? State::Trailer : State::Data;
            line_ = 0;
            ++used;
            continue;
        case State::Data: {
            // Data returns as soon as it has a run, even with bytes left in piece, and the caller
            // calls again from used. take is capped by both size_ and the piece, so the cast loses
            // no bits.
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(size_, piece.size() - used));
            const std::string_view data = piece.substr(used, take);
            used += take;
            size_ -= take;
            if (size_ == 0) state_ = State::DataCr;
            return data;
        }
        case State::DataCr:
            if (c == '\r') {
                state_ = State::DataLf;
                ++used;
                continue;
            }
            // A missing CR is accepted: an LF alone ends the data.
            [[fallthrough]];
        case State::DataLf:
            if (c != '\n')
                throw EChunkedBody("a chunk of the chunked body is longer than its size");
            state_ = State::Size;
            digits_ = 0;
            line_ = 0;
            ++used;
            continue;
        case State::Trailer:
            // lineEmpty_ is true at a line's start and survives a CR, so CRLF CRLF or LF LF ends
            // the trailer. When no trailer fields come, the first line is empty and ends it at
            // once.
            if (++trailer_ > kMostTrailer)
                throw EChunkedBody("the chunked body's trailer is too long");
            ++used;
            if (c == '\n') {
                if (lineEmpty_) {
                    state_ = State::Done;
                    return {};
                }
                lineEmpty_ = true;
            } else if (c != '\r') {
                lineEmpty_ = false;
            }
            continue;
        // Bytes after the end are all marked used and yield nothing.
        case State::Done: used = piece.size(); return {};
        }
    }
    return {};
}

void ChunkedDecoder::Finish() const {
    if (state_ != State::Done) throw EChunkedBody("the chunked body is cut short");
}

} // namespace Torvane
