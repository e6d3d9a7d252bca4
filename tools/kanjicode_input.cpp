/*
 * Reads one input with read(2) in pieces of Input::kChunk into a buffer the Input owns, counting
 * bytes from where the descriptor stood when opened, so that a regular file can be rewound to any
 * earlier count. At the end of a regular, non-empty file, its size and modification time are
 * compared with those taken at opening, and the read fails if they differ. HeldText keeps what is
 * Put while a code is unsettled: in memory up to kInMemory, the rest in an unnamed temporary file.
 * Next then gives it back from the start. Read errors throw Failure with status 2.
 */
#include "tools/kanjicode_input.h"

#include "base/descriptors.h"
#include "tools/kanjicode_failure.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kanjicodetool {

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

// For "-", file_ holds -1, so its destructor closes nothing: standard input's descriptor is
// borrowed, never owned.
Input::Input(const std::string& path)
    : path_(path), file_(path == "-" ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC)),
      fd_(path == "-" ? STDIN_FILENO : file_.Get()), buffer_(new char[kChunk]) {
    // fd_ is -1 where open failed, so Fail reports open's errno; otherwise it reports fstat's.
    if (fd_ < 0 || ::fstat(fd_, &before_) != 0) Fail();
    // Standard input may already be partly consumed by whoever handed it over.
    if (Rereadable()) start_ = std::max<off_t>(::lseek(fd_, 0, SEEK_CUR), 0);
    // A pipe's writer and this reader take turns at each filling of the pipe: a larger
    // pipe makes the turns fewer. Only a wish; the system may refuse it.
    if (S_ISFIFO(before_.st_mode)) ::fcntl(fd_, F_SETPIPE_SZ, static_cast<int>(kChunk));
}

std::string_view Input::Read() {
    while (!ended_) {
        // A full kChunk is asked for each time, but a pipe or terminal may return fewer bytes;
        // every returned count is added to position_.
        const ssize_t n = ::read(fd_, buffer_.get(), kChunk);
        if (n > 0) {
            position_ += static_cast<std::uint64_t>(n);
            return {buffer_.get(), static_cast<std::size_t>(n)};
        }
        // The end of the input is where a changed file is detected. ended_ then makes later calls
        // return empty without reading, until Rewind clears it.
        if (n == 0) {
            ended_ = true;
            CheckUnchanged();
        } else if (errno != EINTR) {
            Fail();
        }
    }
    return {};
}

void Input::Rewind(std::uint64_t position) {
    // position counts from start_. For standard input handed over at byte 100, Rewind(0) seeks to
    // byte 100.
    if (::lseek(fd_, start_ + static_cast<off_t>(position), SEEK_SET) < 0) Fail();
    position_ = position;
    ended_ = false;
}

void Input::CheckUnchanged() const {
    struct stat after {};
    // Only a regular file that had bytes when opened is checked; one whose size or time changed
    // during the read fails with status 1.
    if (S_ISREG(before_.st_mode) && before_.st_size > 0 &&
        (::fstat(fd_, &after) != 0 || after.st_size != before_.st_size ||
         after.st_mtim.tv_sec != before_.st_mtim.tv_sec ||
         after.st_mtim.tv_nsec != before_.st_mtim.tv_nsec))
        throw Failure(Quoted() + " changed while it was read", 1);
}

void Input::Fail() const {
    throw Failure("cannot read " + Quoted() + ": " + std::strerror(errno), 2);
}

// O_TMPFILE gives a file with no name. Where it is refused, mkostemp makes a named file, which is
// unlinked at once so that it, too, is gone when closed.
int TemporaryFile() {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0') dir = "/tmp";
    const int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = std::string(dir) + "/kanjicode.XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(name.c_str());
    return named;
}

void HeldText::Put(std::string_view text) {
    size_ += text.size();
    // The spill starts on the Put that would take memory past kInMemory, and that whole piece goes
    // to the file. Where no file can be made, spill_ stays empty and the test repeats on each
    // later Put.
    if (!spill_ && memory_.size() + text.size() > kInMemory) {
        if (const int fd = TemporaryFile(); fd >= 0) spill_.emplace(fd);
    }
    if (!spill_) {
        memory_.append(text);
        return;
    }
    if (!base::WriteAll(spill_->Get(), text))
        throw Failure(
            "cannot keep " + input_.Quoted() + " in a temporary file: " + std::strerror(errno), 2);
}

std::string_view HeldText::Next() {
    if (!memoryGiven_) {
        memoryGiven_ = true;
        // The memory comes first, once, and is then freed. The file, which holds only what
        // followed it, is read from its start; a read of 0 gives the empty view that ends the
        // text.
        if (!memory_.empty()) return memory_;
    }
    memory_ = std::string();
    if (!spill_) return {};
    if (!rewound_) {
        rewound_ = true;
        if (::lseek(spill_->Get(), 0, SEEK_SET) != 0) input_.Fail();
        scratch_.reset(new char[Input::kChunk]);
    }
    for (;;) {
        const ssize_t n = ::read(spill_->Get(), scratch_.get(), Input::kChunk);
        if (n >= 0) return {scratch_.get(), static_cast<std::size_t>(n)};
        if (errno != EINTR) input_.Fail();
    }
}

} // namespace kanjicodetool
