#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// A growable byte buffer with a position, as the transfer keeps its received bytes.
class TMemoryStream {
public:
    // Writes at the position (the end, for appending) and moves it past the bytes.
    void Write(std::string_view bytes);
    // Room for up to `most` bytes at the position, which fill(room, most) fills with as
    // many as it returns; those are written as by Write. Lets a reader put its bytes
    // straight into the stream. If fill throws, the size and position stay as they were.
    template <class Fill> std::size_t WriteWith(std::size_t most, Fill fill) {
        const std::size_t size = data_.size();
        if (most > size - position_) data_.resize(position_ + most);
        std::size_t n = 0;
        try {
            n = fill(data_.data() + position_, most);
        } catch (...) {
            data_.resize(size);
            throw;
        }
        position_ += n;
        data_.resize(std::max(size, position_));
        return n;
    }
    std::int64_t Size() const;
    // Cuts the stream to size bytes, or lengthens it with zero bytes; the position
    // stays where it was, within the new size.
    void SetSize(std::int64_t size);
    // Room for this many bytes in all, so that appending up to there copies nothing.
    void Reserve(std::size_t size);
    std::size_t Capacity() const { return data_.capacity(); }
    // All the bytes, without moving the position.
    std::string_view Bytes() const;
    // All the bytes, handed over without a copy; the stream is left empty.
    std::string TakeBytes();
    // Takes bytes as all of the stream, without a copy; the position goes to the end.
    void Adopt(std::string&& bytes);

private:
    std::string data_;
    std::size_t position_ = 0;
};

} // namespace platform
