#include "platform/memorystream.h"

#include "base/hugepages.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace platform {

void TMemoryStream::Write(std::string_view bytes) {
    // Overwrites what lies at the position and appends the remainder; std::string grows
    // geometrically, so appending chunk by chunk stays linear.
    const std::size_t overlap = std::min(bytes.size(), data_.size() - position_);
    data_.replace(position_, overlap, bytes);
    position_ += bytes.size();
}

std::int64_t TMemoryStream::Size() const {
    return static_cast<std::int64_t>(data_.size());
}

void TMemoryStream::SetSize(std::int64_t size) {
    // The capacity is kept: the next page is usually about as long as the last.
    data_.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
    position_ = std::min(position_, data_.size());
}

std::string_view TMemoryStream::Bytes() const {
    return data_;
}

std::string TMemoryStream::TakeBytes() {
    position_ = 0;
    return std::exchange(data_, {});
}

void TMemoryStream::Adopt(std::string&& bytes) {
    data_ = std::move(bytes);
    position_ = data_.size();
}

void TMemoryStream::Reserve(std::size_t size) {
    data_.reserve(size);
    // A large body is touched page by page as it arrives.
    base::AdviseHugePages(data_.data(), data_.capacity());
}

} // namespace platform
