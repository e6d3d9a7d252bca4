// A scripted TCP server on a loopback address, in a thread of its own, for the socket
// and fetch tests. It serves one connection by its script, and every wait in it is
// bounded: it gives up at its deadline and is stopped and joined by its destructor.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct ServerStep {
    enum Kind {
        ReadRequest, // read until CR LF CR LF has arrived (or the peer closes)
        ReadAll,     // read until the peer closes
        Send,        // send the bytes
        Pause,       // wait this long: to trickle, or to stay silent
        Close,       // close the connection
        Reset,       // close it with a reset (RST)
        Hold,        // keep the connection open, silent, until stopped
        Flood,       // send the bytes again and again until the peer goes or the deadline
    };
    Kind kind;
    std::string bytes;
    int milliseconds = 0;
};

ServerStep ReadRequest();
ServerStep ReadAll();
ServerStep Send(std::string bytes);
ServerStep Pause(int milliseconds);
ServerStep Close();
ServerStep Reset();
ServerStep Hold();
ServerStep Flood(std::string bytes);

class LoopbackServer {
public:
    explicit LoopbackServer(std::vector<ServerStep> script,
                            const std::string& address = "127.0.0.1", int deadlineMs = 10000);
    // One script for each connection in turn, for a client that comes back (a redirection
    // to the same server).
    explicit LoopbackServer(std::vector<std::vector<ServerStep>> scripts,
                            const std::string& address = "127.0.0.1", int deadlineMs = 10000);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const { return port_; }
    // What the client sent, so far, and how many bytes that is.
    std::string Received() const;
    std::size_t ReceivedSize() const;
    // Every script has run to its end (or the client went away before it).
    bool Finished() const { return finished_; }
    bool Accepted() const { return accepted_; }

private:
    void Serve(std::vector<std::vector<ServerStep>> scripts, int deadlineMs);
    // Runs one script on one connection, and closes it.
    void ServeOne(int connection, const std::vector<ServerStep>& script, int deadlineMs);
    bool WaitReadable(int fd, int deadlineMs);

    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<bool> finished_{false};
    std::atomic<bool> accepted_{false};
    mutable std::mutex mutex_;
    std::string received_;
    std::thread thread_;
};

// A loopback port with nothing listening: a connect to it is refused.
int RefusedPort();

// A listener whose backlog is full, so that a connect to it stays in progress until the
// listener goes (for tests of what happens mid-connect).
class StalledListener {
public:
    StalledListener();
    ~StalledListener();
    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;
    int Port() const { return port_; }

private:
    int listener_ = -1;
    std::vector<int> fillers_;
    int port_ = 0;
};

} // namespace testsupport
