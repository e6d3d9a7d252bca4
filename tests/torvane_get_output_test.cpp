// torvane-get -o through the output-path policy: whatever stands at the path keeps
// being what it is.
#include "tests/support/loopback_server.h"
#include "tests/support/run_program.h"
#include "tests/support/testsupport.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace testsupport;
namespace fs = std::filesystem;

const std::string kBody = "<P>page</P>\n";

std::string Reply(std::size_t length) {
    return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
           std::to_string(length) + "\r\n\r\n" + kBody;
}

ProgramResult GetInto(const fs::path& path, const std::string& reply) {
    LoopbackServer server({ReadRequest(), Send(reply), Close()});
    return RunProgram(TORVANE_GET, {"-q", "-o", path.string(),
                                    "http://127.0.0.1:" + std::to_string(server.Port()) + "/"});
}

mode_t KindOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_mode & S_IFMT;
}

TEST(TorvaneGetOutput, ADeviceNodeStaysADevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a device node";
    const TempDir dir;
    const fs::path null = dir.Path() / "null";
    ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    const ProgramResult r = GetInto(null, Reply(kBody.size()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(KindOf(null), S_IFCHR);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 1);
}

TEST(TorvaneGetOutput, LinksAreFollowedAndKept) {
    const TempDir dir;
    const std::string target = dir.Write("target", "old");
    fs::create_symlink("target", dir.Path() / "soft");
    fs::create_hard_link(target, dir.Path() / "hard");
    for (const char* name : {"soft", "hard"}) {
        SCOPED_TRACE(name);
        dir.Write("target", "old");
        const ProgramResult r = GetInto(dir.Path() / name, Reply(kBody.size()));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(target), kBody);
        EXPECT_EQ(KindOf(dir.Path() / "soft"), S_IFLNK);
        EXPECT_EQ(ReadFile(dir.Path() / "hard"), kBody);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 3);
    }
}

// A FIFO gets what arrived even when the reply was cut short, as standard output does;
// a file is then left as it was.
TEST(TorvaneGetOutput, AFifoGetsWhatArrived) {
    const TempDir dir;
    const fs::path fifo = dir.Path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string read;
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        char buffer[4096];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            read.append(buffer, static_cast<std::size_t>(n));
        if (fd >= 0) ::close(fd);
    });
    const ProgramResult r = GetInto(fifo, Reply(100));
    // Had the program never opened the FIFO, the reader would wait for a writer forever.
    if (const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
    reader.join();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "torvane-get: 127.0.0.1: the reply ended after 12 of the 100 body bytes announced\n");
    EXPECT_EQ(read, kBody);
    EXPECT_EQ(KindOf(fifo), S_IFIFO);
}

} // namespace
