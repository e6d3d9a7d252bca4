/*
 * Sends converted bytes to one of three sinks chosen at construction: an unnamed scratch file, a
 * base::OutputFile for a path, or standard output. Write puts any pending byte order mark ahead of
 * the first bytes, whichever sink is used. Finish writes that mark even for empty input, then
 * commits a file output only when the caller says the output is whole. SameAs reads back the
 * scratch file, or an uncommitted file, through its descriptor and compares it with a file on
 * disk.
 */
#include "tools/kanjicode_output.h"

#include "base/descriptors.h"
#include "tools/kanjicode_failure.h"
#include "tools/kanjicode_input.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kanjicodetool {

// When scratch is set, path is ignored. Failing to set up a sink throws a Failure with 2, while
// later write errors throw WriteFailure with 1.
Output::Output(const std::string* path, std::string_view mark, bool scratch) : mark_(mark) {
    if (scratch) {
        scratch_ = std::make_unique<FileDescriptor>(TemporaryFile());
        if (scratch_->Get() < 0)
            throw Failure(std::string("cannot make a scratch file: ") + std::strerror(errno), 2);
        return;
    }
    try {
        if (path != nullptr) file_ = std::make_unique<base::OutputFile>(*path);
    } catch (const base::OutputError& e) {
        throw Failure(e.what(), 2);
    }
}

void Output::Write(std::string_view bytes) {
    if (!mark_.empty()) {
        // std::exchange empties mark_ before the recursive Write, so the recursion skips this
        // branch and the mark is written exactly once.
        const std::string mark = std::exchange(mark_, std::string());
        Write(mark);
    }
    if (bytes.empty()) return;
    if (scratch_) {
        if (!base::WriteAll(scratch_->Get(), bytes))
            throw Failure(std::string("cannot write a scratch file: ") + std::strerror(errno), 2);
        return;
    }
    if (file_) {
        try {
            file_->Write(bytes);
        } catch (const base::OutputError& e) {
            throw WriteFailure(e.what(), 1);
        }
        return;
    }
    if (!base::WriteAll(STDOUT_FILENO, bytes))
        throw WriteFailure(std::string("write error: ") + std::strerror(errno), 1);
}

bool Output::Finish(bool whole, bool sync) {
    Write({});                                  // a mark even for no input
    if (!file_ || file_->Direct()) return true; // scratch output is dropped
    // An incomplete output is never committed; false tells the caller the target was left as it
    // was.
    if (!whole) return false;
    try {
        file_->Commit(sync);
    } catch (const base::OutputError& e) {
        throw WriteFailure(e.what(), 1);
    }
    return true;
}

} // namespace kanjicodetool

namespace kanjicodetool {

int Output::Descriptor() const {
    if (scratch_) return scratch_->Get();
    return file_ && !file_->Direct() ? file_->Descriptor() : -1;
}

// Sizes are compared first, then 64 KiB blocks at equal offsets; pread leaves both descriptors'
// file offsets unchanged. An unopenable path, a read error or unequal read lengths all count as
// different.
bool Output::SameAs(const std::string& path) const {
    const int fd = Descriptor();
    if (fd < 0) return false;
    const FileDescriptor other(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (other.Get() < 0) return false;
    struct stat a {
    }, b{};
    if (::fstat(fd, &a) != 0 || ::fstat(other.Get(), &b) != 0 || a.st_size != b.st_size)
        return false;
    std::string x(1 << 16, '\0'), y(1 << 16, '\0');
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, x.data(), x.size(), at);
        const ssize_t m = ::pread(other.Get(), y.data(), y.size(), at);
        if (n < 0 || n != m) return false;
        if (n == 0) return true;
        if (std::memcmp(x.data(), y.data(), static_cast<std::size_t>(n)) != 0) return false;
        at += n;
    }
}

} // namespace kanjicodetool
