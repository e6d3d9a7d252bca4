/*
 * Runs a program as a child with posix_spawn, feeds it input on stdin and collects its stdout and
 * stderr, all within a deadline. Fd owns one descriptor, Pipe builds the pair each stream needs
 * (for stderr, optionally a raw pseudo-terminal), and SpawnSetup owns the spawn settings.
 * RunProgram wires the child's ends in with dup2 actions and closes them in the parent. It then
 * polls the three parent ends in one loop until each is closed, killing the child at the deadline,
 * and reaps it last.
 */
#include "tests/support/run_program.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace testsupport {

namespace {

[[noreturn]] void ThrowErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

class Fd {
public:
    Fd() = default;
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    // Takes ownership of fd, closing any descriptor held before.
    void Reset(int fd) {
        Close();
        fd_ = fd;
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Both ends close on exec; the child gets its end through dup2. As a terminal, the read
// end is a pseudo-terminal's master and the write end its slave, raw so that the bytes
// arrive as written.
struct Pipe {
    Fd readEnd;
    Fd writeEnd;
    // If a step throws, the members already built are destroyed, so any descriptor opened so far
    // is closed.
    explicit Pipe(bool terminal = false) {
        if (!terminal) {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0) ThrowErrno("pipe2");
            readEnd.Reset(fds[0]);
            writeEnd.Reset(fds[1]);
            return;
        }
        readEnd.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (readEnd.Get() < 0 || ::grantpt(readEnd.Get()) != 0 || ::unlockpt(readEnd.Get()) != 0)
            ThrowErrno("posix_openpt");
        char name[128];
        if (::ptsname_r(readEnd.Get(), name, sizeof name) != 0) ThrowErrno("ptsname_r");
        writeEnd.Reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        termios mode{};
        if (writeEnd.Get() < 0 || ::tcgetattr(writeEnd.Get(), &mode) != 0) ThrowErrno(name);
        ::cfmakeraw(&mode);
        if (::tcsetattr(writeEnd.Get(), TCSANOW, &mode) != 0) ThrowErrno("tcsetattr");
    }
};

// Appends what one poll round has for sink; closes the read end at its end (a terminal's
// master reports EIO once the program is gone).
void Drain(const pollfd& ready, Pipe& pipe, std::string& sink) {
    // revents also reports a hangup or error; the read then returns 0 or fails and closes the end,
    // while EINTR leaves it open for the next round. A closed end is -1, which poll ignores.
    if (ready.revents == 0) return;
    char buffer[65536];
    const ssize_t n = ::read(pipe.readEnd.Get(), buffer, sizeof buffer);
    if (n > 0)
        sink.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
        pipe.readEnd.Close();
}

// Spawn's file actions and attributes, destroyed whatever happens.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

} // namespace

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                         std::string_view input, const RunOptions& options) {
    Pipe in, out, err(options.stderrTerminal);
    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, in.readEnd.Get(), STDIN_FILENO);
    // The file is opened without O_CREAT, so it must already exist. out's pipe then has no writer,
    // and its read end reaches end of file at the first read.
    if (options.stdoutPath != nullptr)
        posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, options.stdoutPath,
                                         O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&setup.actions, out.writeEnd.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, err.writeEnd.Get(), STDERR_FILENO);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // The child starts with SIGPIPE at its default action whatever this process has set, so
    // writing to a closed pipe ends it.
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF);

    // argv[0] is the file name only: "/usr/bin/tr" gives "tr".
    const std::string name = std::filesystem::path(path).filename();
    std::vector<char*> argv{const_cast<char*>(name.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (spawned != 0) throw std::system_error(spawned, std::generic_category(), "posix_spawn");
    // The parent drops its copies of the child's ends. Each read end then sees end of file once
    // the child exits, and the child sees end of input when in.writeEnd closes.
    in.readEnd.Close();
    out.writeEnd.Close();
    err.writeEnd.Close();

    // Feed and drain at once: either side may fill its pipe first.
    ProgramResult result;
    // Non-blocking, so input larger than the pipe is written in parts between drains. The loop
    // cannot stall while the child waits on a full stdout.
    if (::fcntl(in.writeEnd.Get(), F_SETFL, O_NONBLOCK) != 0) ThrowErrno("fcntl");
    if (input.empty()) in.writeEnd.Close();
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options.deadlineMs);
    bool killed = false;
    while (in.writeEnd.Get() >= 0 || out.readEnd.Get() >= 0 || err.readEnd.Get() >= 0) {
        // -1 is poll's no limit. It stays -1 once the child is killed, so the loop then waits for
        // the dead child's pipes to close.
        int timeoutMs = -1;
        if (!killed) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                ::kill(pid, SIGKILL); // its ends of the pipes close with it
                killed = true;
                in.writeEnd.Close();
            } else {
                timeoutMs = static_cast<int>(left.count());
            }
        }
        std::array<pollfd, 3> fds{{{in.writeEnd.Get(), POLLOUT, 0},
                                   {out.readEnd.Get(), POLLIN, 0},
                                   {err.readEnd.Get(), POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0) {
            if (errno == EINTR) continue;
            ThrowErrno("poll");
        }
        if (fds[0].revents != 0) {
            const ssize_t n = ::write(in.writeEnd.Get(), input.data(), input.size());
            if (n >= 0)
                input.remove_prefix(static_cast<std::size_t>(n));
            else if (errno != EAGAIN && errno != EINTR)
                input = {}; // EPIPE: the program is done reading
            if (input.empty()) in.writeEnd.Close();
        }
        Drain(fds[1], out, result.out);
        Drain(fds[2], err, result.err);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) ThrowErrno("waitpid");
    // A normal exit gives its code, and death by a signal gives 128 plus its number, so the
    // SIGKILL at the deadline gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace testsupport
