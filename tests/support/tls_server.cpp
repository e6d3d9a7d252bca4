/*
 * Runs the helpers of the TLS tests as child processes. TlsCertificates makes a temporary folder
 * and fills it by the certificate script, keeping any failure as text rather than throwing.
 * TlsServer spawns the Python server with its standard output on a pipe, reads synchronously until
 * the first line gives the port, then makes the pipe non-blocking and lets a QSocketNotifier feed
 * later output to ReadOutput on the Qt event loop. Stop is shared by the failed constructor and
 * the destructor.
 */
#include "tests/support/tls_server.h"

#include "tests/support/run_program.h"

#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

std::string Failure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

TlsCertificates::TlsCertificates() {
    std::string pattern = (std::filesystem::temp_directory_path() / "torvane-tls-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        error_ = Failure("mkdtemp");
        return;
    }
    dir_ = pattern;
    const ProgramResult made = RunProgram("/bin/sh", {TORVANE_TLS_CERT_SCRIPT, dir_});
    if (made.status != 0) error_ = "the certificates were not made:\n" + made.err;
}

TlsCertificates::~TlsCertificates() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

std::string TlsCertificates::File(const std::string& name) const {
    return (std::filesystem::path(dir_) / name).string();
}

TlsServer::TlsServer(const std::vector<std::string>& args, int deadlineMs) {
    int fds[2];
    // O_CLOEXEC keeps both ends out of other children; the dup2 onto standard output gives the
    // server a copy without that flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(Failure("pipe2"));
    out_ = fds[0];
    std::vector<std::string> all{"python3", TORVANE_TLS_SERVER_SCRIPT};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Ignored signals survive exec, so every signal is reset to its default in the child even if
    // the test process ignores SIGPIPE.
    sigset_t defaults;
    sigfillset(&defaults);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, "python3", &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(out_);
        throw std::runtime_error(std::string("cannot start python3: ") + std::strerror(spawned));
    }
    pid_ = pid;

    // The port comes first; until then no event loop is needed.
    const auto deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
    while (output_.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{out_, POLLIN, 0};
        // A timeout, poll error, end of file or read error all stop the wait; the check below then
        // turns a missing port line into the exception.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[256];
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n <= 0) break;
        output_.append(buffer, static_cast<std::size_t>(n));
    }
    if (output_.rfind("port ", 0) != 0 || output_.find('\n') == std::string::npos) {
        Stop();
        throw std::runtime_error("the TLS server did not start; it printed: " + output_);
    }
    // std::stoi stops at the newline: "port 40123\n" gives 40123.
    port_ = std::stoi(output_.substr(5));
    ::fcntl(out_, F_SETFL, ::fcntl(out_, F_GETFL) | O_NONBLOCK);
    notifier_ = std::make_unique<QSocketNotifier>(out_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { ReadOutput(); });
}

TlsServer::~TlsServer() {
    Stop();
}

void TlsServer::Stop() {
    // The notifier goes before the descriptor is closed, so nothing watches a closed descriptor
    // and the lambda holding this cannot run again.
    notifier_.reset();
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        const auto end = Clock::now() + std::chrono::seconds(3);
        // The server gets three seconds, polled every five milliseconds, to exit on SIGTERM before
        // SIGKILL and a blocking wait reap it.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() >= end) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
    }
    if (out_ >= 0) ::close(out_);
    out_ = -1;
}

void TlsServer::ReadOutput() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n > 0) {
            output_.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        // A negative result here is the non-blocking pipe running dry, which just ends this round.
        if (n == 0) notifier_->setEnabled(false); // it has exited: the pipe stays readable
        return;
    }
}

std::string TlsServer::Line(const std::string& prefix) const {
    for (std::size_t at = 0; at < output_.size();) {
        const std::size_t end = output_.find('\n', at);
        // A trailing partial line is ignored, so a prefix matches only once its line's newline has
        // arrived.
        if (end == std::string::npos) break; // not whole yet
        if (output_.compare(at, prefix.size(), prefix) == 0) return output_.substr(at, end - at);
        at = end + 1;
    }
    return {};
}

} // namespace testsupport
