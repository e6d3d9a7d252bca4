// Where a tool's output goes when the user names a path, the one policy of every tool:
// - a device, a FIFO or a socket is written into directly, as the output comes;
// - a symbolic link is followed, and its target treated by these rules;
// - a new path or a regular file gets the output in a temporary file in the same
//   directory, put in place only by Commit: renamed over the file (its mode, owner and
//   group carried over), or, for a file with more than one link, copied into it so that
//   every link sees the new content.
// Until Commit, an existing file is as it was; without it, no temporary is left behind,
// not even after SIGINT or SIGTERM.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace base {

// A failure to open, write or put the output in place; the message names the path.
class OutputError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Whether the output to path is written into directly (a device, a FIFO or a socket,
// through any symbolic links), so that what is written before a failure stays there.
bool IsDirectOutput(const std::string& path);

class OutputFile {
public:
    explicit OutputFile(std::string path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool Direct() const { return direct_; }
    int Descriptor() const { return fd_; }
    void Write(std::string_view bytes);
    // Puts the output in place; sync flushes it to the disk first.
    void Commit(bool sync);

private:
    [[noreturn]] void Fail(const std::string& what, int error) const;
    void CopyIntoTarget(bool sync);
    void RemoveTemporary() noexcept;

    std::string path_;   // as the user named it, for messages
    std::string target_; // path_ with its symbolic links followed
    std::string temporary_;
    struct stat existing_ {}; // the regular file that stood at target_
    bool exists_ = false;
    bool direct_ = false;
    bool committed_ = false;
    int fd_ = -1;
    int slot_ = -1; // in the list of temporaries removed on a signal
};

} // namespace base
