/*
 * Writes each piece whole to the descriptor, counts the bytes written, and raises EOutputFailed on
 * failure.
 */
#include "fetch/reply_sinks.h"

#include "base/descriptors.h"

#include <cerrno>
#include <cstring>

namespace Torvane {

void DescriptorSink::Body(std::string_view bytes) {
    if (!base::WriteAll(fd_, bytes))
        throw EOutputFailed(std::string("write error: ") + std::strerror(errno));
    written_ += bytes.size();
}

} // namespace Torvane
