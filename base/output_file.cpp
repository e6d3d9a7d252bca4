/*
 * Opens the output for a path the user named and puts it in place. The constructor follows
 * trailing symbolic links, then either writes directly (it opens a device or FIFO, or connects to
 * a socket), or makes a temporary beside the target and lists it for removal on a signal. Write
 * sends bytes to whichever descriptor was opened. Commit must come last: it closes a direct
 * output, copies into a file that has several links, or gives the temporary the old file's owner
 * and mode and renames it over the target. Failures throw OutputError, and the destructor removes
 * the temporary unless Commit finished.
 */
#include "base/output_file.h"

#include "base/descriptors.h"
#include "base/temporary_cleanup.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace base {
namespace {

// As the kernel allows in one path name.
constexpr int kMostLinks = 40;

// Keeps the trailing slash, so "a/b" gives "a/" and a bare name gives "". A relative link target
// or a temporary's name can then be appended directly.
std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// path with the symbolic links at its end followed (those on the way the kernel
// follows itself); a link that leads nowhere gives where it leads, the file to make.
// Sets errno and returns empty for a loop.
std::string FollowLinks(std::string path) {
    // Once kMostLinks links in a row have been followed, the path is taken for a loop.
    for (int hop = 0; hop < kMostLinks; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        // A link's st_size is the length of its target; where lstat reports zero, 255 bytes are
        // allowed instead.
        std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return path; // gone meanwhile: open says what is there
        const std::string to(target.data(), static_cast<std::size_t>(n));
        // A relative target is resolved against the link's own directory: "out/x" pointing to "y"
        // gives "out/y".
        path = to.starts_with('/') ? to : DirectoryOf(path) + to;
    }
    errno = ELOOP;
    return {};
}

bool IsDirectKind(mode_t mode) {
    return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode);
}

int ConnectToSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the name and its terminating null, so a name as long as the array is
    // refused.
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // errno is kept across close, so the caller's message reports why connect failed.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

bool IsDirectOutput(const std::string& path) {
    const std::string target = FollowLinks(path);
    struct stat st {};
    return !target.empty() && ::stat(target.c_str(), &st) == 0 && IsDirectKind(st.st_mode);
}

// target_ is built from path_, which is declared before it and so is already set.
OutputFile::OutputFile(std::string path) : path_(std::move(path)), target_(FollowLinks(path_)) {
    if (target_.empty()) Fail("too many symbolic links", errno);
    if (::stat(target_.c_str(), &existing_) == 0) {
        exists_ = true;
        if (S_ISDIR(existing_.st_mode)) Fail("it is a directory", EISDIR);
        // A socket cannot be opened with open, so the output connects to it as a stream client
        // instead.
        if (S_ISSOCK(existing_.st_mode)) {
            direct_ = true;
            fd_ = ConnectToSocket(target_);
            if (fd_ < 0) Fail("cannot connect to the socket", errno);
            return;
        }
        if (IsDirectKind(existing_.st_mode)) {
            direct_ = true;
            fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ < 0) Fail("cannot open it", errno);
            return;
        }
        if (!S_ISREG(existing_.st_mode)) Fail("it is not a regular file", EINVAL);
    } else if (errno != ENOENT) {
        // Only a missing target goes on to make a new file; any other stat error, such as EACCES,
        // stops here.
        Fail("cannot reach it", errno);
    }
    const std::size_t slash = target_.rfind('/');
    // A hidden name in the target's own directory, so that rename stays on one file system:
    // "dir/out" gives "dir/.out.XXXXXX", which mkostemp fills in.
    temporary_ = DirectoryOf(target_) + "." + target_.substr(slash + 1) + ".XXXXXX";
    fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        temporary_.clear();
        Fail("cannot create a temporary file beside it", errno);
    }
    // A slot of -1 (the list is full or the path too long) only loses the removal after a signal;
    // UnlistTemporary ignores it.
    slot_ = ListTemporary(temporary_.c_str());
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    // committed_ stays false when Commit throws partway, so a temporary still there is removed
    // here.
    if (!committed_) RemoveTemporary();
}

void OutputFile::Fail(const std::string& what, int error) const {
    throw OutputError("cannot write '" + path_ + "': " + what + ": " + std::strerror(error));
}

void OutputFile::RemoveTemporary() noexcept {
    if (temporary_.empty()) return;
    ::unlink(temporary_.c_str());
    UnlistTemporary(slot_);
    slot_ = -1;
    temporary_.clear();
}

void OutputFile::Write(std::string_view bytes) {
    if (!WriteAll(fd_, bytes)) Fail("write error", errno);
}

void OutputFile::Commit(bool sync) {
    if (direct_) {
        const int fd = fd_;
        // fd_ is cleared before close, so a close that fails and throws is not followed by a
        // second close in the destructor.
        fd_ = -1;
        committed_ = true;
        if (::close(fd) != 0) Fail("write error", errno);
        return;
    }
    // A rename would give the new content to this name only, so a file with several links is
    // rewritten in place.
    if (exists_ && existing_.st_nlink > 1) {
        CopyIntoTarget(sync);
        return;
    }
    if (exists_) {
        // The owner first: a change of owner clears the set-user-ID and set-group-ID bits.
        // Only root may give a file away; anyone may keep a group of their own.
        if (::fchown(fd_, existing_.st_uid, existing_.st_gid) != 0)
            (void)::fchown(fd_, static_cast<uid_t>(-1), existing_.st_gid);
        // The mask keeps the permission, set-ID and sticky bits and drops the file-type bits.
        if (::fchmod(fd_, existing_.st_mode & 07777) != 0) Fail("cannot set its mode", errno);
    } else {
        // The permissions a plain create would give, not mkstemp's owner-only ones.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // umask can only be read by setting it, hence the set and restore above. With a umask of
        // 022 the file gets 0644.
        if (::fchmod(fd_, 0666 & ~mask) != 0) Fail("cannot set its mode", errno);
    }
    // The sync comes before the close and the rename, so the content is on disk before the name
    // points at it.
    if (sync && ::fsync(fd_) != 0) Fail("write error", errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail("write error", errno);
    // rename replaces target_ in one step, so a reader sees either the old file or the whole new
    // one.
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        Fail("cannot rename the temporary file to it", errno);
    // After the rename the temporary name no longer exists, so it is only unlisted, not unlinked.
    UnlistTemporary(slot_);
    slot_ = -1;
    temporary_.clear();
    committed_ = true;
}

// Every name of the file sees the new content only if the file itself is rewritten.
void OutputFile::CopyIntoTarget(bool sync) {
    // O_TRUNC empties the existing file but keeps its inode, so its links, owner and mode stay.
    const int into = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (into < 0) Fail("cannot open it", errno);
    // After the writes the temporary's offset is at its end, so it is rewound before it is read
    // back.
    bool copied = ::lseek(fd_, 0, SEEK_SET) == 0;
    std::vector<char> buffer(1 << 16);
    while (copied) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            copied = n == 0;
            break;
        }
        copied = WriteAll(into, {buffer.data(), static_cast<std::size_t>(n)});
    }
    copied = copied && (!sync || ::fsync(into) == 0);
    // errno is taken before close can change it: a failed copy reports its own error, and a failed
    // close reports close's.
    const int error = errno;
    if (::close(into) != 0 || !copied) Fail("write error", copied ? errno : error);
    // Reached only after the copy succeeded; on a failure, Fail throws above and the destructor
    // removes the temporary.
    RemoveTemporary();
    committed_ = true;
}

} // namespace base
