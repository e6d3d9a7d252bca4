/*
 * Runs the scripted server of the header on its own thread: Bind picks a free port, the
 * constructor listens and starts Serve, and Serve accepts one connection per script and hands each
 * to ServeOne, which carries out its steps in order. Every wait polls its descriptor together with
 * the read end of the wake_ pipe, and the byte the destructor writes there is never read, so it
 * ends the wait under way and every later one. Client bytes go into received_ under mutex_ for the
 * test thread, and each arrival posts an event that wakes the test's loop.
 */
#include "tests/support/loopback_server.h"

#include <QCoreApplication>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Wakes the test's event loop, so that a wait on the server's progress sees it at once.
void WakeTestLoop() {
    // Called from the server thread; the queued empty lambda runs in the application's thread and
    // only makes its loop return from its wait. With no application object there is nothing to
    // wake.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] {}, Qt::QueuedConnection);
}

int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Clamped at 0 because poll takes a negative timeout as no limit; past the deadline each wait
    // returns at once instead of blocking.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A socket bound to a free port of the address; returns the descriptor and sets port.
int Bind(const std::string& address, int& port) {
    // Zeroed, so the port is 0 and bind picks a free one, which getsockname reads back below.
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        length = sizeof *v6;
    } else {
        throw std::runtime_error("not a numeric address: " + address);
    }
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot bind a loopback socket");
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    port = ntohs(storage.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    return fd;
}

} // namespace

ServerStep ReadRequest() {
    return {ServerStep::ReadRequest, {}, 0};
}
ServerStep ReadAll() {
    return {ServerStep::ReadAll, {}, 0};
}
ServerStep Send(std::string bytes) {
    return {ServerStep::Send, std::move(bytes), 0};
}
ServerStep Pause(int milliseconds) {
    return {ServerStep::Pause, {}, milliseconds};
}
ServerStep Close() {
    return {ServerStep::Close, {}, 0};
}
ServerStep Reset() {
    return {ServerStep::Reset, {}, 0};
}
ServerStep Hold() {
    return {ServerStep::Hold, {}, 0};
}

ServerStep Flood(std::string bytes) {
    return {ServerStep::Flood, std::move(bytes), 0};
}

LoopbackServer::LoopbackServer(std::vector<ServerStep> script, const std::string& address,
                               int deadlineMs)
    : LoopbackServer(std::vector<std::vector<ServerStep>>{std::move(script)}, address, deadlineMs) {
}

LoopbackServer::LoopbackServer(std::vector<std::vector<ServerStep>> scripts,
                               const std::string& address, int deadlineMs) {
    listener_ = Bind(address, port_);
    if (::listen(listener_, 4) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        ::close(listener_);
        throw std::runtime_error("cannot listen on loopback");
    }
    thread_ = std::thread(&LoopbackServer::Serve, this, std::move(scripts), deadlineMs);
}

LoopbackServer::~LoopbackServer() {
    const char stop = 's';
    (void)!::write(wake_[1], &stop, 1);
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::string LoopbackServer::Received() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::size_t LoopbackServer::ReceivedSize() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return received_.size();
}

// Waits for fd to be readable; false at the deadline or when the server is stopped.
bool LoopbackServer::WaitReadable(int fd, int timeoutMs) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) <= 0) return false;
    // A stop wins even when fd is ready too. A hangup or error on fd counts as readable, so the
    // recv that follows sees the end.
    return (fds[1].revents & POLLIN) == 0 && fds[0].revents != 0;
}

void LoopbackServer::Serve(std::vector<std::vector<ServerStep>> scripts, int deadlineMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
    for (const std::vector<ServerStep>& script : scripts) {
        if (!WaitReadable(listener_, RemainingMs(deadline))) break;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) break;
        // accepted_ is set before the first step runs. finished_ is set below however the loop
        // ends: all scripts done, the deadline, a stop or a failed accept.
        accepted_ = true;
        ServeOne(connection, script, RemainingMs(deadline));
    }
    finished_ = true;
    WakeTestLoop();
}

void LoopbackServer::ServeOne(int connection, const std::vector<ServerStep>& script,
                              int deadlineMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
    const std::size_t start = ReceivedSize(); // where this connection's request begins
    auto readSome = [&] {
        if (!WaitReadable(connection, RemainingMs(deadline))) return false;
        char buffer[65536];
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        WakeTestLoop();
        return true;
    };
    for (const ServerStep& step : script) {
        bool go = true;
        switch (step.kind) {
        case ServerStep::ReadRequest:
            // The blank line is looked for in everything this connection has sent, so a request
            // split over several recv calls is found once its last part arrives. If the peer
            // closes first, or the deadline or a stop comes, go turns false and the rest of the
            // script is skipped.
            while (Received().find("\r\n\r\n", start) == std::string::npos && (go = readSome())) {
            }
            break;
        case ServerStep::ReadAll:
            // Ends only when readSome fails, at close, deadline or stop. go stays true, so the
            // script goes on after it.
            while (readSome()) {
            }
            break;
        case ServerStep::Send:
            // send may take only part of the bytes, so the loop resumes at sent. MSG_NOSIGNAL
            // turns a closed peer into an error return instead of SIGPIPE, and that ends the
            // script.
            for (std::size_t sent = 0; sent < step.bytes.size() && go;) {
                const ssize_t n = ::send(connection, step.bytes.data() + sent,
                                         step.bytes.size() - sent, MSG_NOSIGNAL);
                go = n > 0;
                if (go) sent += static_cast<std::size_t>(n);
            }
            break;
        case ServerStep::Pause: {
            pollfd wake{wake_[0], POLLIN, 0};
            // A result of 0 means the time ran out with no stop, so the script goes on. A stop
            // byte makes it 1 and ends the script. Past the deadline the pause lasts 0 ms.
            go = ::poll(&wake, 1, std::min(step.milliseconds, RemainingMs(deadline))) == 0;
            break;
        }
        case ServerStep::Close:
            ::close(connection);
            connection = -1;
            break;
        case ServerStep::Reset: {
            // Linger on with a zero time makes close discard unsent data and send a reset instead
            // of the usual close.
            const linger hard{1, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            ::close(connection);
            connection = -1;
            break;
        }
        case ServerStep::Hold: {
            pollfd wake{wake_[0], POLLIN, 0};
            ::poll(&wake, 1, RemainingMs(deadline));
            break;
        }
        case ServerStep::Flood:
            // Waits for room with the stop pipe beside it, so that a client that stops
            // reading cannot keep the server from being stopped.
            while (go) {
                pollfd fds[2] = {{connection, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
                // Each round waits for room, then sends the bytes once without blocking. It ends
                // at the deadline (poll returns 0), on a stop, or when send fails because the peer
                // is gone.
                go = ::poll(fds, 2, RemainingMs(deadline)) > 0 && fds[1].revents == 0 &&
                     (fds[0].revents & POLLOUT) != 0 &&
                     ::send(connection, step.bytes.data(), step.bytes.size(),
                            MSG_NOSIGNAL | MSG_DONTWAIT) > 0;
            }
            break;
        }
        if (!go || connection < 0) break;
    }
    if (connection >= 0) ::close(connection);
}

// The port was free when Bind took it, and closing the socket gives it up again.
int RefusedPort() {
    int port = 0;
    const int fd = Bind("127.0.0.1", port);
    ::close(fd); // bound and never listening: nothing answers there now
    return port;
}

StalledListener::StalledListener() {
    listener_ = Bind("127.0.0.1", port_);
    ::listen(listener_, 0);
    // Fill the accept queue, so that the kernel leaves further connects unanswered.
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port_));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int k = 0; k < 2; ++k) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        fillers_.push_back(fd);
    }
}

StalledListener::~StalledListener() {
    for (int fd : fillers_)
        ::close(fd);
    ::close(listener_);
}

} // namespace testsupport
