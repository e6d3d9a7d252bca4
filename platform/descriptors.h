// Standard input, output and error for a program started with some of them closed.
// Header-only, so that kanjicode, which links nothing of the platform, can use it too.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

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

} // namespace platform
