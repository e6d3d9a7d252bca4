#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// A growable byte buffer with a position, as the transfer keeps its received bytes.
class TMemoryStream {
public:
    enum Origin { soFromBeginning, soFromCurrent };

    // Writes at the position (the end, for appending) and moves it past the bytes.
    void Write(std::string_view bytes);
    // Moves the position, clamped to 0 .. Size(); returns the new position.
    std::int64_t Seek(std::int64_t offset, Origin origin);
    // Reads up to count bytes from the position and moves it past them.
    std::string Read(std::size_t count);
    std::int64_t Position() const;
    std::int64_t Size() const;
    // Only 0 is needed: empties the stream and puts the position at 0.
    void SetSize(std::int64_t size);
    // Room for this many bytes in all, so that appending up to there copies nothing.
    void Reserve(std::size_t size);
    // All the bytes, without moving the position.
    std::string_view Bytes() const;

private:
    std::string data_;
    std::size_t position_ = 0;
};

} // namespace platform
