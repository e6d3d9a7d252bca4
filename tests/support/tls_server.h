// The TLS server of tests/support/tls_server.py as a child process on 127.0.0.1, for the
// socket and fetch tests. It serves one connection and says what it saw, one line at a
// time; its own alarm bounds its life, and the destructor stops and reaps it in any case.
// The certificates it shows come from TlsCertificates.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace testsupport {

// The throw-away certificates of tests/support/make_tls_certs.sh (its comment names
// them), made in a temporary folder that the destructor removes.
class TlsCertificates {
public:
    TlsCertificates();
    ~TlsCertificates();
    TlsCertificates(const TlsCertificates&) = delete;
    TlsCertificates& operator=(const TlsCertificates&) = delete;

    // Empty when they were made; otherwise what failed.
    const std::string& Error() const { return error_; }
    // The path of a file in the folder: "ca.pem", "good.key", or one of the test's own.
    std::string File(const std::string& name) const;

private:
    std::string dir_;
    std::string error_;
};

class TlsServer {
public:
    // Starts the script with these arguments (see its help) and waits, at most deadlineMs,
    // until it listens; throws std::runtime_error when it does not.
    explicit TlsServer(const std::vector<std::string>& args, int deadlineMs = 10000);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    int Port() const { return port_; }
    // The first line it has printed so far that starts with prefix; empty when none. Its
    // lines arrive on the event loop, which they wake.
    std::string Line(const std::string& prefix) const;
    // Everything it has printed, for failure messages.
    const std::string& Output() const { return output_; }

private:
    void ReadOutput();
    void Stop();

    int pid_ = -1;
    int out_ = -1;
    int port_ = 0;
    std::string output_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace testsupport
