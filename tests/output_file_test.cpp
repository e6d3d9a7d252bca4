// The output-path policy: what stands at the path decides how the output reaches it.
#include "base/output_file.h"
#include "tests/support/testsupport.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace testsupport;
namespace fs = std::filesystem;

// Uses lstat, so a symbolic link reports itself rather than its target. A failed call records a
// non-fatal failure and returns the zeroed struct, so later checks fail instead of crashing.
struct stat StatOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Counts the directory's entries; directory_iterator skips "." and "..". Tests compare this count
// before and after a write to show that no temporary file was left beside the output.
std::size_t EntriesIn(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

bool IsRoot() {
    return ::geteuid() == 0;
}

// Reads everything written into a FIFO or a listening socket, on a thread of its own.
class Drain {
public:
    // The open callback runs on the drain thread because opening a FIFO for reading blocks until a
    // writer opens it, and accept blocks until a client connects. Reading stops at end of file,
    // which comes only when the writer closes. If open fails, the thread ends and the result stays
    // empty.
    explicit Drain(std::function<int()> open) {
        thread_ = std::thread([this, open = std::move(open)] {
            const int fd = open();
            if (fd < 0) return;
            char buffer[4096];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                read_.append(buffer, static_cast<std::size_t>(n));
            ::close(fd);
        });
    }
    // Call this at most once. The join waits for the writer to close, and read_ is read only after
    // the join, so the two threads never touch it at the same time.
    std::string Joined() {
        thread_.join();
        return read_;
    }
    // Joins when Joined was never called, because destroying a joinable std::thread calls
    // std::terminate.
    ~Drain() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
    std::string read_;
};

// The committed write that every case expecting the output to arrive goes through.
void WriteThrough(const fs::path& path, const std::string& text) {
    base::OutputFile out(path.string());
    out.Write(text);
    out.Commit(true);
}

// A regular file at the path, or none, gets the output whole and keeps what it was.
TEST(OutputFile, RegularFilesAndLinks) {
    // The umask can only be read by setting it, so it is set to 0 and put back at once. A new file
    // then expects 0666 & ~mask; with a mask of 022 that is 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct Case {
        const char* what;
        std::function<fs::path(const TempDir&)> make; // returns the path written to
        std::string whereContent;                     // the file that then holds "new"
        // The permission bits expected on whereContent afterwards.
        mode_t mode;
    };
    const Case cases[] = {
        {"a new file", [](const TempDir&) { return fs::path("f"); }, "f", 0666 & ~mask},
        {"an existing file keeps its mode",
         [](const TempDir& d) {
             ::chmod(d.Write("f", "old").c_str(), 0640);
             return fs::path("f");
         },
         "f", 0640},
        {"a symbolic link: its target is written, the link stays",
         [](const TempDir& d) {
             d.Write("target", "old");
             // A relative link target resolves against the link's own directory, here the
             // temporary folder.
             fs::create_symlink("target", d.Path() / "link");
             return fs::path("link");
         },
         "target", 0666 & ~mask},
        {"a link that leads nowhere yet makes its target",
         [](const TempDir& d) {
             // The link is made before "sub" exists; the directory is created afterwards, so the
             // target's folder exists but the file does not.
             fs::create_symlink("sub/made", d.Path() / "link");
             fs::create_directory(d.Path() / "sub");
             return fs::path("link");
         },
         "sub/made", 0666 & ~mask},
        {"a chain of links across directories",
         [](const TempDir& d) {
             fs::create_directory(d.Path() / "a");
             d.Write("real", "old");
             // "../real" is taken relative to "a", so it reaches dir/real. Following "two" then
             // takes two hops: two to a/one to real.
             fs::create_symlink("../real", d.Path() / "a" / "one");
             fs::create_symlink("a/one", d.Path() / "two");
             return fs::path("two");
         },
         "real", 0666 & ~mask},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        // make returns a name relative to the temporary folder, which is joined on here.
        const fs::path written = dir.Path() / c.make(dir);
        // Counted after setup, so the files a case makes for itself are not taken for leftovers.
        const std::size_t entries = EntriesIn(dir.Path());
        WriteThrough(written, "new");
        EXPECT_EQ(ReadFile(dir.Path() / c.whereContent), "new");
        // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
        EXPECT_EQ(StatOf(dir.Path() / c.whereContent).st_mode & 07777, c.mode);
        // A new file adds one entry; nothing else is left beside it.
        EXPECT_LE(EntriesIn(dir.Path()), entries + 1);
        // symlink_status does not follow the link, so only the link cases read through it.
        if (fs::is_symlink(fs::symlink_status(written))) {
            EXPECT_EQ(ReadFile(written), "new"); // through the link
        }
    }
}

TEST(OutputFile, AHardLinkedFileIsRewrittenForEveryName) {
    const TempDir dir;
    const std::string one = dir.Write("one", "old");
    fs::create_hard_link(one, dir.Path() / "two");
    // If the file were replaced by a renamed new one, the inode would change and "two" would keep
    // the old text.
    const ino_t inode = StatOf(one).st_ino;
    WriteThrough(one, "new");
    EXPECT_EQ(ReadFile(one), "new");
    EXPECT_EQ(ReadFile(dir.Path() / "two"), "new");
    EXPECT_EQ(StatOf(one).st_ino, inode);
    // Just the two names: no temporary remains.
    EXPECT_EQ(EntriesIn(dir.Path()), 2u);
}

TEST(OutputFile, AnotherUsersFileKeepsItsOwnerAndMode) {
    // Only root can chown a file to another user.
    if (!IsRoot()) GTEST_SKIP() << "only root can make a file of another user's";
    const TempDir dir;
    const std::string file = dir.Write("theirs", "old");
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    WriteThrough(file, "new");
    const struct stat st = StatOf(file);
    EXPECT_EQ(ReadFile(file), "new");
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A device, a FIFO or a socket is written into and stays what it is.
TEST(OutputFile, DevicesFifosAndSocketsAreWrittenInto) {
    if (IsRoot()) {
        const TempDir dir;
        const fs::path null = dir.Path() / "null";
        // Making a character device node needs root, hence the branch.
        ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        EXPECT_TRUE(base::IsDirectOutput(null.string()));
        WriteThrough(null, "gone");
        EXPECT_TRUE(S_ISCHR(StatOf(null).st_mode));
        // Only the device node is in the folder afterwards.
        EXPECT_EQ(EntriesIn(dir.Path()), 1u);
    } else {
        std::puts("not root: no device node made, the FIFO and the socket only");
    }
    {
        const TempDir dir;
        const fs::path fifo = dir.Path() / "fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // The output path is a link to the FIFO, so IsDirectOutput must judge what the link leads
        // to.
        fs::create_symlink("fifo", dir.Path() / "link");
        EXPECT_TRUE(base::IsDirectOutput((dir.Path() / "link").string()));
        // The drain blocks in open on its own thread until the OutputFile opens the write end.
        Drain drain([&] { return ::open(fifo.c_str(), O_RDONLY); });
        {
            // The inner scope destroys the OutputFile, closing the write end, which gives the
            // drain its end of file.
            base::OutputFile out((dir.Path() / "link").string());
            EXPECT_TRUE(out.Direct());
            out.Write("through ");
            out.Write("the fifo");
            // No commit, as after a failure: what was written stays written.
        }
        EXPECT_EQ(drain.Joined(), "through the fifo");
        EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));
    }
    {
        const TempDir dir;
        const fs::path socketPath = dir.Path() / "sock";
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies the path into sun_path, bounded by that field's size.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 1), 0);
        // accept waits on the drain thread until the OutputFile connects.
        Drain drain([&] { return ::accept(listener, nullptr, nullptr); });
        // The OutputFile goes out of scope inside WriteThrough and closes the connection, so
        // Joined below can return.
        WriteThrough(socketPath, "to the socket");
        EXPECT_EQ(drain.Joined(), "to the socket");
        ::close(listener);
        // The socket file remains a socket after the write.
        EXPECT_TRUE(S_ISSOCK(StatOf(socketPath).st_mode));
    }
}

// Both outputs are destroyed without Commit: one over an existing file, one at an absent path.
TEST(OutputFile, WithoutCommitNothingChangesAndNothingIsLeft) {
    const TempDir dir;
    const std::string old = dir.Write("old", "old");
    {
        base::OutputFile out(old);
        out.Write("half");
    }
    {
        base::OutputFile out((dir.Path() / "new").string());
        out.Write("half");
    }
    EXPECT_EQ(ReadFile(old), "old");
    // Only "old" remains; neither "new" nor any temporary file was made to stay.
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
    // A regular file and a missing path do not count as direct output.
    EXPECT_FALSE(base::IsDirectOutput(old));
    EXPECT_FALSE(base::IsDirectOutput((dir.Path() / "new").string()));
}

TEST(OutputFile, PathsThatCannotTakeOutputSayWhy) {
    const TempDir dir;
    fs::create_directory(dir.Path() / "dir");
    // A link that names itself, so resolving it never ends.
    fs::create_symlink("loop", dir.Path() / "loop");
    const struct {
        std::string path, message;
    } cases[] = {
        {(dir.Path() / "dir").string(), "it is a directory: Is a directory"},
        {(dir.Path() / "absent" / "f").string(),
         "cannot create a temporary file beside it: No such file or directory"},
        {(dir.Path() / "loop").string(),
         "too many symbolic links: Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            base::OutputFile out(c.path);
            // Reached only if the constructor did not throw.
            ADD_FAILURE() << "opened";
        } catch (const base::OutputError& e) {
            // Each message has the form "cannot write '<path>': <reason>: <system error text>".
            EXPECT_EQ(std::string(e.what()), "cannot write '" + c.path + "': " + c.message);
        }
    }
    // Only "dir" and "loop" remain; the failed opens left nothing behind.
    EXPECT_EQ(EntriesIn(dir.Path()), 2u);
}

// A signal while the output is being written leaves the old file and no temporary.
TEST(OutputFile, ASignalLeavesNoTemporary) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const TempDir dir;
        const std::string file = dir.Write("page", "old");
        // The signal is raised in a child process so that it kills the child, not the test.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // raise with the default action ends the child. _exit is reached only if the signal did
        // not, and it skips the test framework's exit handlers.
        if (child == 0) {
            base::OutputFile out(file);
            out.Write("half");
            ::raise(signal);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child must have died of that very signal rather than exited normally.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(ReadFile(file), "old");
        // Only "page" remains: no temporary file.
        EXPECT_EQ(EntriesIn(dir.Path()), 1u);
    }
}

} // namespace
