// The `chunked` transfer coding taken off a body as it arrives in pieces: chunk sizes
// in hex with any extensions after them, the data, and the trailer after the last chunk.
#pragma once

#include "platform/exceptions.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Torvane {

// A body that is no valid chunked coding, or one that ends before its last chunk.
class EChunkedBody : public platform::Exception {
    using Exception::Exception;
};

class ChunkedDecoder {
public:
    // Takes the next piece of the coded body and returns the data in it (a view into
    // piece), raising EChunkedBody where it breaks the coding. Call again with the rest
    // of piece (from `used`) until it is used up: one call gives one run of data.
    std::string_view Next(std::string_view piece, std::size_t& used);
    // The last chunk and its trailer have come: what follows is no part of the body.
    bool Done() const { return state_ == State::Done; }
    // The body has ended: raises when its coding did not.
    void Finish() const;

private:
    enum class State { Size, Extension, SizeLf, Data, DataCr, DataLf, Trailer, Done };
    // A line of the size or the trailer, longer than this, is no coding but a flood.
    static constexpr std::size_t kMostLine = 16 * 1024;

    State state_ = State::Size;
    std::uint64_t size_ = 0;  // of the chunk being read, then what is left of it
    std::size_t digits_ = 0;  // of the size so far
    std::size_t line_ = 0;    // bytes of the current size or trailer line
    bool lineEmpty_ = true;   // the trailer line so far holds nothing but a CR
    std::size_t trailer_ = 0; // bytes of the whole trailer
};

} // namespace Torvane
