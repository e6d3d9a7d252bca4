// Standard input, output and error for a program started with some of them closed, and
// writing to a descriptor in full. Header-only, for every program, whether it links
// the platform or not.
#pragma once

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace base {

// Gives each of fds 0-2 that is closed /dev/null, opened read-only, before the program
// opens anything of its own: otherwise its first descriptor (the event loop's, a file)
// would become standard output and the page or a message would go into it. Writing to
// such an output fails with EBADF, as it does for the standard tools.
inline void ReserveStandardDescriptors() noexcept {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor: fd itself, since those below it are open.
        const int opened = ::open("/dev/null", O_RDONLY);
        if (opened != fd && opened >= 0) ::close(opened);
    }
}

// Writes all of bytes, however many calls it takes. False on a write error, with errno set.
inline bool WriteAll(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace base
